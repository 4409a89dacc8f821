"""The PLC's side of one exchange: a request frame in, the answer's pieces out. No I/O here."""
import collections
import random
import time

import faults
from machine import Machine
from mewtocol import (ERR_PROCEDURE, FrameError, NotForUs, asks_next_frame, error_answer,
                      parse_request, positive_answer)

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
        # The frames of a split answer not yet asked for, with its request's command and request
        # (the modes that hit the request hit each of its frames): (command, req, [frame, ...]).
        self.rest = None

    def clear_log(self):
        self.log.clear()
        self.log_ms.clear()
        self.log_origin = time.monotonic()

    def answer(self, frame):
        """Logs and serves one frame (CR included); returns [(seconds to wait, bytes), ...]."""
        self.log.append(frame)
        self.log_ms.append(int((time.monotonic() - self.log_origin) * 1000))
        try:
            if asks_next_frame(frame):
                return self._next_frame()
        except NotForUs:
            return []
        except FrameError as e:
            # A garbled ask for the next frame leaves the answer's rest for the next ask.
            return faults.shape(error_answer(e.code, self.stars), self.modes.lookup(None, None), self.rng)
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
            return []          # as if the frame never arrived
        # Any other request drops what was left of the earlier answer, as the PLC does.
        self.rest = None
        instead = self._instead(mode)
        if instead is not None:
            return instead     # refused: nothing is carried out
        if refusal is None:
            try:
                frames = positive_answer(req, self.machine.execute(req), self.stars)
            except FrameError as e:
                frames = [error_answer(e.code, self.stars)]
        else:
            frames = [error_answer(refusal, self.stars)]
        rest = frames[1:]
        if mode is not None and mode[0] == "endless" and not rest and frames[0].startswith(b"%01$"):
            rest = [faults.as_next_frame(frames[0])]
        self._keep_rest(command, req, rest)
        return faults.shape(frames[0], mode, self.rng)

    def _instead(self, mode):
        """What goes out in place of the answer under "silent" (nothing: as if the frame never
        arrived) or "error"; None under any other mode."""
        if mode is not None and mode[0] == "silent":
            return []
        if mode is not None and mode[0] == "error":
            return [(0.0, error_answer(mode[1], self.stars))]
        return None

    def _keep_rest(self, command, req, frames):
        self.rest = (command, req, frames) if frames else None

    def _next_frame(self):
        """The next frame of a split answer, bent by the modes that hit its request."""
        if self.rest is None:
            return faults.shape(error_answer(ERR_PROCEDURE, self.stars), self.modes.lookup(None, None),
                                self.rng)
        command, req, frames = self.rest
        mode = self.modes.lookup_next(command, req)
        instead = self._instead(mode)
        if instead is not None:
            return instead     # the frame stays there to be asked for
        # "endless": the last frame is there to be asked for again, and again.
        endless = mode is not None and mode[0] == "endless"
        self._keep_rest(command, req, frames if endless and len(frames) == 1 else frames[1:])
        return faults.shape(frames[0], mode, self.rng)
