"""MEWTOCOL-COM frames as the PLC sees them: block check codes, request parsing, answers.

Pure functions only; the simulator's I/O lives in plc_sim.py.
"""
from dataclasses import dataclass

CR = b"\r"
STATION = b"01"
# The longest '%' frame the PLC takes or sends, its check code and CR included. A longer answer
# goes out in several frames, each next one when the computer asks for it.
FRAME_LIMIT = 118
MORE = b"&"     # before the CR: another frame of the answer follows

# Error codes the PLC answers with "%01!NN".
ERR_BCC = 40
ERR_FORMAT = 41
ERR_COMMAND = 42
ERR_PROCEDURE = 43     # the next frame of an answer asked for when none is left
ERR_ADDRESS = 61

DIGITS = frozenset("0123456789")
HEX = frozenset("0123456789ABCDEF")

# command -> (area letter, field layout, answer code)
COMMANDS = {
    "RCCR": ("R", "words", "RC"),
    "RCCY": ("Y", "words", "RC"),
    "RCSR": ("R", "bit", "RC"),
    "RCSY": ("Y", "bit", "RC"),
    "RDD": ("D", "registers", "RD"),
    "WCCR": ("R", "words", "WC"),
    "WCCY": ("Y", "words", "WC"),
    "WCSR": ("R", "bit", "WC"),
    "WCSY": ("Y", "bit", "WC"),
    "WDD": ("D", "registers", "WD"),
}


class FrameError(Exception):
    """A request the PLC refuses; code is the two-digit error of its answer."""

    def __init__(self, code, text, command=None):
        super().__init__(text)
        self.code = code
        self.command = command


class NotForUs(Exception):
    """A frame for another station: a PLC on a shared line stays quiet."""


@dataclass(frozen=True)
class Request:
    command: str          # one of COMMANDS
    area: str             # "D" data registers, "R" relays, "Y" outputs
    first: int            # first register or word
    last: int             # last register or word (bit requests: the word again)
    bit: int = None       # bit requests: the bit number
    data: tuple = ()      # writes: unsigned 16-bit values, or (0|1,) for a bit

    @property
    def is_write(self):
        return self.command.startswith("W")

    @property
    def is_bit(self):
        return self.bit is not None


def bcc(data):
    """Block check code: XOR of all bytes, as two upper-case hex digits."""
    x = 0
    for b in data:
        x ^= b
    return b"%02X" % x


def seal(body, stars, more=False):
    """Appends the check code (or "**"), "&" when another frame follows, and the CR."""
    return body + (b"**" if stars else bcc(body)) + (MORE if more else b"") + CR


def unseal(frame):
    """A sealed frame's (body, check code, whether another frame follows)."""
    more = frame.endswith(MORE + CR)
    end = len(frame) - (2 if more else 1)
    return frame[:end - 2], frame[end - 2:end], more


def encode_word(value):
    """16-bit value as four hex digits, low byte first."""
    value &= 0xFFFF
    return "%02X%02X" % (value & 0xFF, value >> 8)


def decode_word(field):
    """Four upper-case hex digits, low byte first, to an unsigned 16-bit value."""
    if len(field) != 4 or not set(field) <= HEX:
        raise FrameError(ERR_FORMAT, "bad word field %r" % field)
    return int(field[2:4] + field[0:2], 16)


def _number(field, what, command):
    if not field or not set(field) <= DIGITS:
        raise FrameError(ERR_FORMAT, "bad %s field %r" % (what, field), command)
    return int(field)


def _parse_fields(command, layout, area, fields):
    write = command.startswith("W")
    if layout == "bit":
        if len(fields) < 4 or fields[3] not in HEX:
            raise FrameError(ERR_FORMAT, "bad bit address %r" % fields[:4], command)
        word = _number(fields[:3], "word", command)
        bit = int(fields[3], 16)
        rest = fields[4:]
        if not write:
            if rest:
                raise FrameError(ERR_FORMAT, "trailing data %r" % rest, command)
            return Request(command, area, word, word, bit)
        if rest not in ("0", "1"):
            raise FrameError(ERR_FORMAT, "bit data must be 0 or 1, not %r" % rest, command)
        return Request(command, area, word, word, bit, (int(rest),))
    width = 5 if layout == "registers" else 4
    if len(fields) < 2 * width:
        raise FrameError(ERR_FORMAT, "address fields too short: %r" % fields, command)
    first = _number(fields[:width], "first", command)
    last = _number(fields[width:2 * width], "last", command)
    if last < first:
        raise FrameError(ERR_ADDRESS, "last %d before first %d" % (last, first), command)
    rest = fields[2 * width:]
    if not write:
        if rest:
            raise FrameError(ERR_FORMAT, "trailing data %r" % rest, command)
        return Request(command, area, first, last)
    count = last - first + 1
    if len(rest) != 4 * count:
        raise FrameError(ERR_FORMAT, "%d data digits for %d words" % (len(rest), count), command)
    try:
        data = tuple(decode_word(rest[4 * i:4 * i + 4]) for i in range(count))
    except FrameError as e:
        raise FrameError(ERR_FORMAT, str(e), command) from None
    return Request(command, area, first, last, None, data)


def parse_request(frame):
    """Parses one request frame (bytes, CR included). Raises FrameError or NotForUs."""
    if not frame.endswith(CR):
        raise FrameError(ERR_FORMAT, "no CR at the end")
    if len(frame) < 7 or frame[:1] != b"%" or frame[3:4] != b"#":
        raise FrameError(ERR_FORMAT, "bad header")
    if frame[1:3] != STATION:
        raise NotForUs(frame[1:3].decode("latin-1"))
    if len(frame) > FRAME_LIMIT:
        raise FrameError(ERR_FORMAT, "frame of %d characters, more than %d" % (len(frame), FRAME_LIMIT))
    check = frame[-3:-1]
    if check != b"**" and check != bcc(frame[:-3]):
        raise FrameError(ERR_BCC, "block check code %r, expected %r"
                         % (check.decode("latin-1"), bcc(frame[:-3]).decode()))
    body = frame[4:-3].decode("latin-1")
    for command in sorted(COMMANDS, key=len, reverse=True):
        if body.startswith(command):
            area, layout, _ = COMMANDS[command]
            return _parse_fields(command, layout, area, body[len(command):])
    raise FrameError(ERR_COMMAND, "command not supported: %r" % body[:4])


def asks_next_frame(frame):
    """Whether the frame asks for the next frame of an answer: "%01", the check code of "%01"
    (or "**"), "&" and CR. Raises NotForUs for another station's, FrameError for a wrong code."""
    if len(frame) != 7 or frame[:1] != b"%" or not frame.endswith(MORE + CR):
        return False
    if frame[1:3] != STATION:
        raise NotForUs(frame[1:3].decode("latin-1"))
    check = frame[3:5]
    if check != b"**" and check != bcc(frame[:3]):
        raise FrameError(ERR_BCC, "block check code %r, expected %r"
                         % (check.decode("latin-1"), bcc(frame[:3]).decode()))
    return True


def split_answer(head, data, stars):
    """An answer's frames, each within FRAME_LIMIT: head and data in one when they fit; else
    head + data + check code + "&" + CR first, then "%01" + data + check code + CR, with "&"
    before the CR while more follow. The data is cut where a frame is full."""
    frames = []
    while True:
        room = FRAME_LIMIT - len(head) - len(b"**") - len(CR)
        if len(data) <= room:
            return frames + [seal(head + data, stars)]
        room -= len(MORE)
        frames.append(seal(head + data[:room], stars, more=True))
        head, data = b"%01", data[room:]


def positive_answer(request, data, stars):
    """The frames of "%01$" + answer code + data."""
    code = COMMANDS[request.command][2]
    return split_answer(b"%01$" + code.encode(), data.encode(), stars)


def error_answer(code, stars):
    return seal(b"%%01!%02d" % code, stars)
