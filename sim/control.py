"""The control channel's line protocol: one request line in, its reply lines out."""
import inspect

from machine import OPERATIONS
from plc_state import parse_name, to_signed, to_unsigned
from responder import show_frame
from sites import site_index

PROBES = {"probe_tray": 12010, "probe_socket": 12011}


def _number(text):
    try:
        return int(text)
    except ValueError:
        raise ValueError("not a number: " + text) from None


def _on_off(text):
    if text not in ("on", "off"):
        raise ValueError("expected on or off, not " + text)
    return text == "on"


def _milliseconds(text):
    ms = _number(text)
    if ms < 0:
        raise ValueError("a time cannot be negative")
    return ms


class Control:
    def __init__(self, responder, babbler=None, writer=None):
        self.r = responder
        self.babbler = babbler
        self.writer = writer     # the pty's writer; None where no line is served
        self.quit_asked = False

    def handle(self, line):
        """Reply lines for one request line; sets quit_asked on "quit"."""
        words = line.split()
        if not words:
            return ["err empty request"]
        name, args = words[0].lower(), words[1:]
        handler = getattr(self, "_cmd_" + name, None)
        if handler is None:
            return ["err unknown command: " + words[0]]
        try:
            inspect.signature(handler).bind(*args)
        except TypeError:
            return ["err wrong number of arguments for " + name]
        try:
            return handler(*args)
        except ValueError as e:
            return ["err " + str(e)]

    def _cmd_get(self, name):
        machine = self.r.machine
        if name.lower() in PROBES:
            return ["ok %d" % to_signed(machine.probe_heights[PROBES[name.lower()]])]
        return ["ok %d" % machine.regs.get_name(name)]

    def _cmd_set(self, name, value):
        machine = self.r.machine
        if name.lower() in PROBES:
            machine.probe_heights[PROBES[name.lower()]] = to_unsigned(_number(value))
        else:
            machine.regs.set_name(name, _number(value))
        return ["ok"]

    def _cmd_ended(self, name):
        area, word, bit = parse_name(name)
        if area != "R" or (word, bit) not in OPERATIONS:
            raise ValueError("not the request bit of a sequence: " + name)
        return ["ok %d" % self.r.machine.ended[(word, bit)]]

    def _cmd_mode(self, target, mode, arg=None):
        self.r.modes.set(target, mode, arg)
        return ["ok"]

    def _cmd_clear(self):
        self.r.modes.clear()
        self.babbler.set_on(False)
        return ["ok"]

    def _cmd_babble(self, how, on_ms=None, off_ms=None):
        if how == "bursts" and off_ms is not None:
            self.babbler.set_bursts(_milliseconds(on_ms), _milliseconds(off_ms))
            return ["ok"]
        if on_ms is not None:
            raise ValueError("babble on | off | bursts ON_MS OFF_MS")
        self.babbler.set_on(_on_off(how))
        return ["ok"]

    def _cmd_babbled(self):
        return ["ok %d" % self.babbler.sent]

    def _cmd_log(self, what=None):
        if what == "clear":
            self.r.clear_log()
            return ["ok"]
        if what == "times":
            return ["ok %d" % len(self.r.log)] + ["%d %s" % (ms, show_frame(f))
                                                  for ms, f in zip(self.r.log_ms, self.r.log)]
        if what is not None:
            raise ValueError("log takes nothing, times or clear")
        return ["ok %d" % len(self.r.log)] + [show_frame(f) for f in self.r.log]

    def _cmd_site(self, name, what, *args):
        sites = self.r.machine.sites
        i = site_index(name)
        if what == "request" and len(args) == 1:
            sites.request(i, _number(args[0]))
            return ["ok"]
        if what == "auto" and len(args) in (2, 3):
            gap = _milliseconds(args[2]) if len(args) == 3 else 0
            sites.automatic(i, _number(args[0]), _number(args[1]), gap)
            return ["ok"]
        if what == "history" and not args:
            rows = sites.history[i]
            return ["ok %d" % len(rows)] + ["%d %d %d" % row for row in rows]
        raise ValueError("site NAME request MASK | auto MASK N [GAP_MS] | history")

    def _cmd_site_ms(self, ms):
        self.r.machine.sites.site_ms = _milliseconds(ms)
        return ["ok"]

    def _cmd_unsent(self):
        if self.writer is None:
            raise ValueError("no line is served")
        return ["ok %d" % self.writer.unsent()]

    def _cmd_stars(self, on):
        self.r.stars = _on_off(on)
        return ["ok"]

    def _cmd_pace(self, on):
        self.r.pace = _on_off(on)
        return ["ok"]

    def _cmd_fail(self, on):
        self.r.machine.fail = _on_off(on)
        return ["ok"]

    def _cmd_move_ms(self, ms):
        self.r.machine.move_ms = _milliseconds(ms)
        return ["ok"]

    def _cmd_op_ms(self, ms):
        self.r.machine.op_ms = _milliseconds(ms)
        return ["ok"]

    def _cmd_quit(self):
        self.quit_asked = True
        return ["ok"]
