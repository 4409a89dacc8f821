"""The PLC's side of one exchange: a request frame in, the answer's pieces out. No I/O here."""
import collections
import random
import time

import faults
from machine import Machine
from mewtocol import FrameError, NotForUs, error_answer, parse_request, positive_answer

LOG_LIMIT = 100000   # frames kept for "log"; a long run must not grow without end


def show_frame(frame):
    """A frame as one printable line: CR as "\\r", other control bytes as "\\xNN"."""
    out = []
    for b in frame:
        if b == 13:
            out.append("\\r")
        elif 32 <= b < 127:
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return "".join(out)


class Responder:
    def __init__(self, schedule, rng=None):
        self.machine = Machine(schedule)
        self.modes = faults.Modes()
        self.stars = False
        self.pace = False
        self.log = collections.deque(maxlen=LOG_LIMIT)
        self.log_ms = collections.deque(maxlen=LOG_LIMIT)   # when each frame came, ms since the clear
        self.log_origin = time.monotonic()
        self.rng = rng or random.Random()

    def clear_log(self):
        self.log.clear()
        self.log_ms.clear()
        self.log_origin = time.monotonic()

    def answer(self, frame):
        """Logs and serves one frame (CR included); returns [(seconds to wait, bytes), ...]."""
        self.log.append(frame)
        self.log_ms.append(int((time.monotonic() - self.log_origin) * 1000))
        try:
            req = parse_request(frame)
            command = req.command
        except NotForUs:
            return []
        except FrameError as e:
            req, command, refusal = None, e.command, e.code
        else:
            refusal = None
        mode = self.modes.lookup(command, req)
        if mode is not None and mode[0] == "silent":
            return []          # as if the frame never arrived: nothing is carried out
        if mode is not None and mode[0] == "error":
            return [(0.0, error_answer(mode[1], self.stars))]
        if refusal is None:
            try:
                answer = positive_answer(req, self.machine.execute(req), self.stars)
            except FrameError as e:
                answer = error_answer(e.code, self.stars)
        else:
            answer = error_answer(refusal, self.stars)
        return faults.shape(answer, mode, self.rng)
