"""The four programmer sites as the PLC sees them: requests raised in the command words,
completed by the program's status word, counted into the pass and fail counters.

A request sets RW0025 + i = 1 | mask << 4 (site i: A1 = 0 .. B2 = 3). A status word written to
RW0021 + i with bits 8-11 set while the request is pending completes it: every programmed socket
k counts a pass (bit 12 + k set) into DD12070 + 8i + 2k or else a fail into the next register,
and adds one to the job count DD12067. After site_ms the PLC clears the request bit and bits 8-15
of the status word; in automatic mode the next request follows after the gap.
"""
import time

NAMES = ("A1", "A2", "B1", "B2")
STATUS_WORD = 21      # RW0021 + i
COMMAND_WORD = 25     # RW0025 + i
PASS_COUNTER = 12070  # DD12070 + 8i + 2k, fail the next register
JOB_COUNT = 12067


def site_index(name):
    name = name.upper()
    if name not in NAMES:
        raise ValueError("no such site: " + name)
    return NAMES.index(name)


class Sites:
    def __init__(self, regs, schedule, clock=time.monotonic):
        self.regs = regs
        self.schedule = schedule
        self.clock = clock
        self.started = clock()
        self.site_ms = 300
        self._auto = {}        # site -> [mask, requests still to raise, gap ms]
        self._completing = set()
        self.history = {i: [] for i in range(len(NAMES))}

    # -- requests -----------------------------------------------------------------------------
    def request(self, i, mask):
        self.regs.set_word("R", COMMAND_WORD + i, 1 | (mask & 0xF) << 4)

    def automatic(self, i, mask, count, gap_ms):
        """count requests for mask, one after another; count 0 ends an automatic run."""
        if count <= 0:
            self._auto.pop(i, None)
            return
        self._auto[i] = [mask, count, gap_ms]
        if not self.regs.word("R", COMMAND_WORD + i) & 1:
            self._next(i)

    def _next(self, i):
        job = self._auto.get(i)
        if not job or self.regs.word("R", COMMAND_WORD + i) & 1:
            return
        mask, left, _ = job
        self.request(i, mask)
        job[1] = left - 1
        if job[1] <= 0:
            del self._auto[i]

    # -- the program's answer -----------------------------------------------------------------
    def status_written(self, i, value):
        command = self.regs.word("R", COMMAND_WORD + i)
        programmed = (value >> 8) & 0xF
        if not command & 1 or not programmed or i in self._completing:
            return
        passed = (value >> 12) & 0xF
        for k in range(4):
            if programmed >> k & 1:
                n = PASS_COUNTER + 8 * i + 2 * k + (0 if passed >> k & 1 else 1)
                self.regs.set_dd(n, self.regs.dd(n) + 1)
        self.regs.set_dd(JOB_COUNT, self.regs.dd(JOB_COUNT) + bin(programmed).count("1"))
        self.history[i].append((command, value, int((self.clock() - self.started) * 1000)))
        self._completing.add(i)
        self.schedule(self.site_ms / 1000.0, lambda: self._finish(i))

    def _finish(self, i):
        self._completing.discard(i)
        command = COMMAND_WORD + i
        self.regs.set_word("R", command, self.regs.word("R", command) & ~1)
        status = STATUS_WORD + i
        self.regs.set_word("R", status, self.regs.word("R", status) & 0x00FF)
        job = self._auto.get(i)
        if job:
            self.schedule(job[2] / 1000.0, lambda: self._next(i))
