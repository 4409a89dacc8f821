"""The machine behind the PLC: carries out requests on the registers, moves the axes, runs the
pick, place, probe and home sequences.

Time passes through a scheduler, schedule(seconds, callback), so tests can drive it by hand.
"""
from mewtocol import ERR_ADDRESS, FrameError, encode_word
from plc_state import Registers, dd_range_ok, word_range_ok
from sites import STATUS_WORD as SITE_STATUS_WORD, Sites

STATUS_WORD = 10          # RW0010
MOVING_BIT = 0
FAILED_BIT = 1
POSITIONS = range(500, 508)   # DD00500..DD00507: X, Y, clamp, nozzle
SYSTEM_WORD = 20          # RW0020
CLEAR_BIT = 1
RESET_BIT = 2
# (relay word, bit) of each operation request
OPERATIONS = {
    (1, 0): "probe tray height",
    (1, 1): "probe socket height",
    (2, 0): "pick from tray",
    (2, 1): "pick from socket",
    (3, 0): "place to tray",
    (3, 1): "place to socket",
    (50, 0): "home",
}
PROBE_TARGETS = {(1, 0): 12010, (1, 1): 12011}


class Machine:
    def __init__(self, schedule, registers=None):
        self.schedule = schedule
        self.regs = registers or Registers()
        self.move_ms = 300
        self.op_ms = 500
        self.fail = False
        self.probe_heights = {12010: 1234, 12011: 1250}
        self.ended = {key: 0 for key in OPERATIONS}   # sequences run to their end, failed or not
        self._running = {}        # (word, bit) -> generation of the running operation
        self._moves = 0           # axis moves under way
        self._generation = 0      # a reset bumps it; older endings do nothing
        self.sites = Sites(self.regs, schedule)

    # -- requests -----------------------------------------------------------------------------
    def execute(self, req):
        """Carries out one parsed request; returns the answer's data ("" for writes)."""
        self._check_address(req)
        if req.area == "D":
            return self._registers(req)
        if req.is_bit:
            return self._bit(req)
        return self._words(req)

    @staticmethod
    def _check_address(req):
        ok = dd_range_ok(req.first, req.last) if req.area == "D" else \
            word_range_ok(req.area, req.first, req.last)
        if not ok:
            raise FrameError(ERR_ADDRESS, "address out of range: %s %d..%d"
                             % (req.command, req.first, req.last), req.command)

    def _registers(self, req):
        span = range(req.first, req.last + 1)
        if not req.is_write:
            return "".join(encode_word(self.regs.dd(n)) for n in span)
        for n, value in zip(span, req.data):
            self.regs.set_dd(n, value)
        if any(n in POSITIONS for n in span):
            self._move()
        return ""

    def _words(self, req):
        span = range(req.first, req.last + 1)
        if not req.is_write:
            return "".join(encode_word(self.regs.word(req.area, n)) for n in span)
        for n, value in zip(span, req.data):
            self.regs.set_word(req.area, n, value)
            if req.area == "R" and SITE_STATUS_WORD <= n < SITE_STATUS_WORD + 4:
                self.sites.status_written(n - SITE_STATUS_WORD, value)
        return ""

    def _bit(self, req):
        if not req.is_write:
            return str(self.regs.bit(req.area, req.first, req.bit))
        on = req.data[0]
        self.regs.set_bit(req.area, req.first, req.bit, on)
        if req.area == "R" and on:
            self._relay_set(req.first, req.bit)
        return ""

    # -- the machine's answers to relay requests ----------------------------------------------
    def _relay_set(self, word, bit):
        key = (word, bit)
        if key in OPERATIONS and key not in self._running:
            self._start_operation(key)
        elif key == (SYSTEM_WORD, CLEAR_BIT):
            self.regs.set_bit("R", STATUS_WORD, FAILED_BIT, 0)
            self.regs.set_bit("R", SYSTEM_WORD, CLEAR_BIT, 0)
        elif key == (SYSTEM_WORD, RESET_BIT):
            self._reset()

    def _reset(self):
        """Aborts moves and operations: their request bits and the status bits go down."""
        self._generation += 1
        for word, bit in self._running:
            self.regs.set_bit("R", word, bit, 0)
        self._running.clear()
        self._moves = 0
        self.regs.set_bit("R", STATUS_WORD, MOVING_BIT, 0)
        self.regs.set_bit("R", STATUS_WORD, FAILED_BIT, 0)
        self.regs.set_bit("R", SYSTEM_WORD, RESET_BIT, 0)

    def _move(self):
        self._moves += 1
        self._busy()
        self.schedule(self.move_ms / 1000.0, self._ender(self._end_move))

    def _end_move(self):
        self._moves -= 1
        self._idle_if_done()

    def _start_operation(self, key):
        self._running[key] = self._generation
        self._busy()
        self.schedule(self.op_ms / 1000.0, self._ender(lambda: self._end_operation(key)))

    def _end_operation(self, key):
        del self._running[key]
        self.ended[key] += 1
        word, bit = key
        self.regs.set_bit("R", word, bit, 0)
        if self.fail:
            self.regs.set_bit("R", STATUS_WORD, FAILED_BIT, 1)
        elif key in PROBE_TARGETS:
            register = PROBE_TARGETS[key]
            self.regs.set_dd(register, self.probe_heights[register])
        self._idle_if_done()

    def _ender(self, end):
        generation = self._generation

        def run():
            if generation == self._generation:
                end()
        return run

    def _busy(self):
        self.regs.set_bit("R", STATUS_WORD, MOVING_BIT, 1)

    def _idle_if_done(self):
        if self._moves == 0 and not self._running:
            self.regs.set_bit("R", STATUS_WORD, MOVING_BIT, 0)
