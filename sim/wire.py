"""The serial line: cutting the byte stream into frames, and timing bytes as a 9600-baud 8N1 line."""
import os
import queue
import random
import select
import sys
import threading
import time

from faults import noise

BYTE_SECONDS = 10 / 9600.0    # start bit, 8 data bits, stop bit
MAX_FRAME = 4096              # far above the longest request the map allows


def sleep_until(deadline):
    """Sleeps to a perf_counter deadline: coarse sleep, then a short spin for precision."""
    while True:
        left = deadline - time.perf_counter()
        if left <= 0:
            return
        if left > 0.0003:
            time.sleep(left - 0.0002)


class FrameSplitter:
    """Accumulates input, yields frames from "%" up to CR; bytes before a "%" are line noise.

    With pacing, a frame counts as received no earlier than its bytes need on the wire.
    """

    def __init__(self):
        self._buf = bytearray()
        self._wire_free = 0.0    # when the last byte taken so far has fully arrived

    def feed(self, data, now, paced):
        """Returns [(time the frame counts as received, frame bytes with CR)]."""
        frames = []
        start = max(now, self._wire_free)
        for i, b in enumerate(data):
            self._buf.append(b)
            if b == 13:
                at = start + (i + 1) * BYTE_SECONDS if paced else now
                frame = self._buf
                self._buf = bytearray()
                cut = frame.rfind(b"%")
                if cut >= 0:
                    frames.append((at, bytes(frame[cut:])))
        if len(self._buf) > MAX_FRAME:
            # Noise without CR must not grow without end: keep only a frame's start, if any.
            cut = self._buf.rfind(b"%")
            keep = cut >= 0 and len(self._buf) - cut <= MAX_FRAME
            self._buf = self._buf[cut:] if keep else bytearray()
        self._wire_free = start + len(data) * BYTE_SECONDS if paced else now
        return frames


class Writer(threading.Thread):
    """Writes answers to the pty in order, each piece after its wait, bytes paced when asked."""

    def __init__(self, fd):
        super().__init__(daemon=True, name="pty writer")
        self.fd = fd
        self.jobs = queue.Queue()
        self._lock = threading.Lock()
        self._unsent = 0

    def send(self, received_at, pieces, paced):
        """Called by one thread only. An answer due now on an idle line goes out at once, from
        this thread: a thread hand-off less keeps the answer quick on a loaded machine."""
        if not pieces:
            return
        with self._lock:
            at_once = self._unsent == 0 and not paced and all(wait == 0 for wait, _ in pieces)
            if not at_once:
                self._unsent += 1
        if at_once:
            for _, data in pieces:
                self._write_all(data)
            return
        self.jobs.put((received_at, pieces, paced))

    def unsent(self):
        """Answers not yet written to the end (a late one, or one held back behind it)."""
        with self._lock:
            return self._unsent

    def run(self):
        line_free = 0.0
        while True:
            received_at, pieces, paced = self.jobs.get()
            t = max(received_at, line_free)
            for wait, data in pieces:
                t = max(t + wait, time.perf_counter())
                t = self._write(data, t, paced)
            line_free = t
            with self._lock:
                self._unsent -= 1

    def _write(self, data, t, paced):
        """Writes data starting at t; returns when the line is free again."""
        if not paced:
            sleep_until(t)
            self._write_all(data)
            return time.perf_counter()
        # Byte k has fully arrived at t + (k+1) byte times; catch up in one write if late.
        sent = 0
        while sent < len(data):
            due = t + (sent + 1) * BYTE_SECONDS
            sleep_until(due)
            late = int((time.perf_counter() - t) / BYTE_SECONDS)
            upto = min(len(data), max(sent + 1, late))
            self._write_all(data[sent:upto])
            sent = upto
        return t + len(data) * BYTE_SECONDS

    def _write_all(self, data):
        try:
            while data:
                data = data[os.write(self.fd, data):]
        except OSError as e:
            print("plc_sim: pty write failed: %s" % e, file=sys.stderr, flush=True)


class Babbler(threading.Thread):
    """Line noise nobody asked for: lines of random printable bytes (never a "%") sent while on,
    as fast as the other end takes them, or at 9600 baud with pacing. Counts what it sent.

    In bursts, short lines come for a while, then the line is quiet for about as long as asked
    (half to one and a half times): noise that falls into answers now and then."""

    CHUNK = 256
    BURST_LINE = 40     # the longest line of a burst, its CR included

    def __init__(self, fd, paced, rng=None):
        super().__init__(daemon=True, name="babbler")
        self.fd = fd
        self.paced = paced          # callable: whether to pace the noise now
        self.sent = 0               # bytes written to the line so far
        self._on = threading.Event()
        self._writing = threading.Lock()    # held over each write, so "off" can wait it out
        self._rng = rng or random.Random()
        self._bursts = None         # (seconds on, seconds quiet), or None for steady noise
        self._burst_end = 0.0

    @property
    def on(self):
        return self._on.is_set()

    def set_on(self, on):
        """Switches the noise; once off, no more of it is written (unless a write is stuck on a
        line that nobody reads: it is waited for a second at most)."""
        if on:
            self._bursts = None
            self._on.set()
            return
        self._on.clear()
        if self._writing.acquire(timeout=1.0):
            self._writing.release()

    def set_bursts(self, on_ms, off_ms):
        """Switches the noise on, in bursts of on_ms with about off_ms of quiet between them."""
        self._bursts = (on_ms / 1000.0, off_ms / 1000.0)
        self._burst_end = time.perf_counter() + self._bursts[0]
        self._on.set()

    @property
    def bursts(self):
        return self._bursts

    def _line(self):
        """The next line of noise; in bursts, after the quiet that ends a burst."""
        bursts = self._bursts
        if bursts is None:
            return noise(self._rng, self.CHUNK - 1) + b"\r"
        if time.perf_counter() >= self._burst_end:
            time.sleep(self._rng.uniform(bursts[1] / 2, bursts[1] * 1.5))
            self._burst_end = time.perf_counter() + bursts[0]
        return noise(self._rng, self._rng.randint(0, self.BURST_LINE - 1)) + b"\r"

    def run(self):
        while True:
            self._on.wait()
            # A full line (nobody reading) must not block the thread: "off" stays prompt.
            if not select.select([], [self.fd], [], 0.05)[1]:
                continue
            line = self._line()
            with self._writing:
                if not self._on.is_set():
                    continue
                try:
                    n = os.write(self.fd, line)
                except OSError as e:
                    print("plc_sim: babble write failed: %s" % e, file=sys.stderr, flush=True)
                    time.sleep(0.05)
                    continue
            self.sent += n
            if self.paced():
                time.sleep(n * BYTE_SECONDS)
