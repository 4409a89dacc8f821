"""The PLC's memory: data registers, relay words and output words, and their names."""
import re

DD_BLOCKS = ((500, 599), (12000, 12199))
WORD_COUNT = {"R": 100, "Y": 10}

_DD = re.compile(r"DD(\d{5})")
_WORD = re.compile(r"([RY])W(\d{4})")
_BIT = re.compile(r"([RY])S(\d{3})_([0-9A-F]|1[0-5])")


def dd_range_ok(first, last):
    return any(lo <= first <= last <= hi for lo, hi in DD_BLOCKS)


def word_range_ok(area, first, last):
    return 0 <= first <= last < WORD_COUNT[area]


def parse_name(name):
    """"DD00500" -> ("D", 500, None), "RW0010" -> ("R", 10, None), "RS010_5" -> ("R", 10, 5).

    Raises ValueError for a name outside the PLC's map.
    """
    name = name.upper()
    m = _DD.fullmatch(name)
    if m:
        n = int(m.group(1))
        if not dd_range_ok(n, n):
            raise ValueError("no such data register: " + name)
        return ("D", n, None)
    m = _WORD.fullmatch(name) or _BIT.fullmatch(name)
    if not m:
        raise ValueError("unknown name: " + name)
    area, word = m.group(1), int(m.group(2))
    if not word_range_ok(area, word, word):
        raise ValueError("no such word: " + name)
    bit = None
    if m.re is _BIT:
        bit = int(m.group(3), 16) if len(m.group(3)) == 1 else int(m.group(3))
    return (area, word, bit)


def to_signed(value):
    value &= 0xFFFF
    return value - 0x10000 if value & 0x8000 else value


def to_unsigned(value):
    """Signed or unsigned 16-bit value to its 16 bits; ValueError outside -32768..65535."""
    if not -0x8000 <= value <= 0xFFFF:
        raise ValueError("value %d is not 16-bit" % value)
    return value & 0xFFFF


class Registers:
    """Unsigned 16-bit cells; callers check addresses first (dd_range_ok, word_range_ok)."""

    def __init__(self):
        self._dd = {}
        self._words = {area: [0] * count for area, count in WORD_COUNT.items()}

    def dd(self, n):
        return self._dd.get(n, 0)

    def set_dd(self, n, value):
        self._dd[n] = value & 0xFFFF

    def word(self, area, n):
        return self._words[area][n]

    def set_word(self, area, n, value):
        self._words[area][n] = value & 0xFFFF

    def bit(self, area, n, bit):
        return (self._words[area][n] >> bit) & 1

    def set_bit(self, area, n, bit, on):
        if on:
            self._words[area][n] |= 1 << bit
        else:
            self._words[area][n] &= ~(1 << bit) & 0xFFFF

    # By name, for the control channel and the start-up state.
    def get_name(self, name):
        area, n, bit = parse_name(name)
        if bit is not None:
            return self.bit(area, n, bit)
        return to_signed(self.dd(n) if area == "D" else self.word(area, n))

    def set_name(self, name, value):
        area, n, bit = parse_name(name)
        if bit is not None:
            if value not in (0, 1):
                raise ValueError("a bit is 0 or 1, not %d" % value)
            self.set_bit(area, n, bit, value)
        elif area == "D":
            self.set_dd(n, to_unsigned(value))
        else:
            self.set_word(area, n, to_unsigned(value))
