"""Failure modes: which requests they hit, and how they bend the answer."""
import string

from mewtocol import COMMANDS, CR, MORE, bcc, seal, unseal
from plc_state import parse_name

# mode -> whether it takes an argument
MODES = {"silent": False, "late": True, "pieces": True, "error": True,
         "garbage": False, "drop": False, "badbcc": False, "noisy_late": True,
         "junk_after": True, "noisy_split": True, "other_late": True, "wide_late": True,
         "endless": False}
# The target of the asks for an answer's next frame only.
NEXT_FRAMES = "&"
# junk_after: how often its noise lines follow each other.
JUNK_STEP_S = 0.02
# noisy_split: the pause between the late answer's "%01" and its rest.
SPLIT_GAP_S = 0.03
# No "%" in garbage, so it can never pass for an answer.
GARBAGE_CHARS = "".join(c for c in string.ascii_letters + string.digits + string.punctuation + " "
                        if c != "%")


def noise(rng, n):
    """n random printable bytes without "%": never the start of an answer."""
    return "".join(rng.choice(GARBAGE_CHARS) for _ in range(n)).encode()


def _touches(target, req):
    """Whether a request reaches the register, word or bit that a target name stands for."""
    area, n, bit = target
    if req is None or req.area != area or not req.first <= n <= req.last:
        return False
    return bit is None or not req.is_bit or req.bit == bit


class Modes:
    def __init__(self):
        self._by_name = {}       # parsed register/bit name -> (mode, arg)
        self._by_command = {}    # command or "*" -> (mode, arg)

    def set(self, target, mode, arg=None):
        """Sets (or with mode "none" clears) a target's mode. ValueError with a text on a bad call."""
        mode = mode.lower()
        if mode != "none" and mode not in MODES:
            raise ValueError("unknown mode: " + mode)
        value = None
        if mode != "none":
            value = (mode, self._argument(mode, arg))
        elif arg is not None:
            raise ValueError("mode none takes no argument")
        target = target.upper()
        if target in ("*", NEXT_FRAMES) or target in COMMANDS:
            table, key = self._by_command, target
        else:
            table, key = self._by_name, parse_name(target)
        if value is None:
            table.pop(key, None)
        else:
            table[key] = value

    @staticmethod
    def _argument(mode, arg):
        if not MODES[mode]:
            if arg is not None:
                raise ValueError("mode %s takes no argument" % mode)
            return None
        if arg is None or not arg.isdigit():
            raise ValueError("mode %s needs a whole number" % mode)
        if mode == "error" and len(arg) != 2:
            raise ValueError("mode error needs a two-digit code")
        return int(arg)

    def clear(self):
        self._by_name.clear()
        self._by_command.clear()

    def lookup_next(self, command, req):
        """The mode for an ask for the next frame of the answer to a request: "&" first, then
        as for the request."""
        return self._by_command.get(NEXT_FRAMES) or self.lookup(command, req)

    def lookup(self, command, req):
        """The mode for a request: a register or bit name first, then its command, then "*"."""
        for target, mode in self._by_name.items():
            if _touches(target, req):
                return mode
        if command in self._by_command:
            return self._by_command[command]
        return self._by_command.get("*")


def wrong_bcc(answer):
    """The same frame with a real-looking check code that is wrong."""
    body, _, more = unseal(answer)
    right = int(bcc(body), 16)
    return body + b"%02X" % (right ^ 0x5A) + (MORE if more else b"") + CR


def _stars(answer):
    return unseal(answer)[1] == b"**"


def other_command(answer):
    """A whole frame, sealed as the answer is, that answers another command: a write's answer
    in place of a read's, a read's in place of a write's."""
    body = b"%01$RD0000" if answer[4:5] == b"W" else b"%01$WD"
    return seal(body, _stars(answer))


def widened(answer):
    """The same frame, sealed, with one register's data more than was asked for."""
    body, _, more = unseal(answer)
    return seal(body + b"0000", _stars(answer), more)


def saying_more(answer):
    """The same frame, sealed as it is, saying that another frame follows."""
    body, _, _ = unseal(answer)
    return seal(body, _stars(answer), more=True)


def as_next_frame(answer):
    """A positive answer's data as a next frame would carry it: "%01" + data, sealed as it is."""
    body, _, more = unseal(answer)
    return seal(b"%01" + body[len(b"%01$RD"):], _stars(answer), more)


def shape(answer, mode, rng):
    """How an answer goes out under a mode: a list of (seconds to wait first, bytes).

    mode is None or (name, argument). "silent" and "error" are handled before this (the request
    is lost or refused, so it is not carried out).
    """
    if mode is None:
        return [(0.0, answer)]
    name, arg = mode
    if name == "late":
        return [(arg / 1000.0, answer)]
    if name == "pieces":
        a, b = len(answer) // 3, 2 * len(answer) // 3
        gap = arg / 1000.0
        return [(0.0, answer[:a]), (gap, answer[a:b]), (gap, answer[b:])]
    if name == "garbage":
        return [(0.0, noise(rng, rng.randint(6, 20)) + CR)]
    if name == "noisy_late":
        return [(0.0, noise(rng, rng.randint(6, 20)) + CR), (arg / 1000.0, answer)]
    if name == "junk_after":
        lines = [(0.0, answer + noise(rng, rng.randint(6, 20)) + CR)]
        lines += [(JUNK_STEP_S, noise(rng, rng.randint(6, 20)) + CR)
                  for _ in range(int(arg / 1000.0 / JUNK_STEP_S))]
        return lines
    if name == "noisy_split":
        return [(0.0, noise(rng, rng.randint(6, 20)) + CR), (arg / 1000.0, answer[:3]),
                (SPLIT_GAP_S, answer[3:])]
    if name == "other_late":
        return [(0.0, other_command(answer)), (arg / 1000.0, answer)]
    if name == "wide_late":
        return [(0.0, widened(answer)), (arg / 1000.0, answer)]
    if name == "drop":
        return [(0.0, answer[:max(1, len(answer) // 2)])]
    if name == "badbcc":
        return [(0.0, wrong_bcc(answer))]
    if name == "endless":
        # An error answer ends the answer all the same.
        return [(0.0, answer if answer.startswith(b"%01!") else saying_more(answer))]
    return [(0.0, answer)]
