#!/usr/bin/env python3
"""Simulated PLC: MEWTOCOL-COM on a pseudo-terminal it opens itself, steered over a Unix socket.

Prints "pty: PATH", "control: PATH" and "ready", then serves until SIGTERM, SIGINT or "quit".
"""
import argparse
import heapq
import itertools
import json
import os
import select
import signal
import socket
import sys
import time
import tty

from control import Control
from orphan import exit_with_parent
from responder import Responder
from wire import Babbler, FrameSplitter, Writer


class Stop(Exception):
    pass


class Scheduler:
    """Timers on the perf_counter clock, run by the main loop."""

    def __init__(self):
        self._heap = []
        self._order = itertools.count()

    def at(self, when, callback):
        heapq.heappush(self._heap, (when, next(self._order), callback))

    def schedule(self, seconds, callback):
        self.at(time.perf_counter() + seconds, callback)

    def timeout(self):
        if not self._heap:
            return None
        return max(0.0, self._heap[0][0] - time.perf_counter())

    def run_due(self):
        while self._heap and self._heap[0][0] <= time.perf_counter():
            heapq.heappop(self._heap)[2]()


class ControlServer:
    def __init__(self, path, control):
        self.path = path
        self.control = control
        if os.path.exists(path):
            os.unlink(path)     # a socket left behind by a killed run
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(8)
        self.clients = {}

    def sockets(self):
        return [self.sock] + list(self.clients)

    def readable(self, s):
        if s is self.sock:
            conn, _ = self.sock.accept()
            conn.settimeout(5.0)
            self.clients[conn] = bytearray()
            return
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if not data:
            self._drop(s)
            return
        buf = self.clients[s]
        buf += data
        while b"\n" in buf:
            line, _, rest = bytes(buf).partition(b"\n")
            buf[:] = rest
            replies = self.control.handle(line.decode("utf-8", "replace").strip())
            try:
                s.sendall(("\n".join(replies) + "\n").encode())
            except OSError as e:
                print("plc_sim: control reply failed: %s" % e, file=sys.stderr, flush=True)
                self._drop(s)
                return
            if self.control.quit_asked:
                raise Stop()

    def _drop(self, s):
        self.clients.pop(s, None)
        s.close()

    def close(self):
        for s in list(self.clients):
            self._drop(s)
        self.sock.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Simulated PLC speaking MEWTOCOL-COM on a pty.")
    p.add_argument("--control", required=True, help="Unix socket path of the control channel")
    p.add_argument("--stars", action="store_true", help='answer with "**" as the check code')
    p.add_argument("--pace", action="store_true", help="time bytes as a 9600-baud 8N1 line")
    p.add_argument("--move-ms", type=int, default=300, help="axis move time (ms)")
    p.add_argument("--op-ms", type=int, default=500, help="pick/place/probe/home time (ms)")
    p.add_argument("--state", help='JSON of initial values, {"DD00500": 12, ...}')
    p.add_argument("--job", type=int, default=0,
                   help="a production job: each site asks for N runs of all four sockets, one after another")
    p.add_argument("--realtime", action="store_true",
                   help="serve at a real-time priority where the system allows it: a PLC answers "
                        "whatever load the PC carries, and so does the simulator (the tests use it)")
    args = p.parse_args(argv)
    if args.move_ms < 0 or args.op_ms < 0 or args.job < 0:
        p.error("times cannot be negative")
    return args


def load_state(path, registers):
    with open(path, encoding="utf-8") as f:
        values = json.load(f)
    if not isinstance(values, dict):
        raise ValueError("the state file must hold one JSON object")
    for name, value in values.items():
        if not isinstance(value, int):
            raise ValueError("%s: %r is not a whole number" % (name, value))
        registers.set_name(name, value)


def open_pty():
    """Opens the pair; the slave stays open here so the pty outlives the program's close."""
    master, slave = os.openpty()
    tty.setraw(slave)   # no echo, no CR/LF translation
    return master, slave, os.ttyname(slave)


def serve(master, writer, server, responder, scheduler):
    writer.start()
    splitter = FrameSplitter()

    while True:
        ready, _, _ = select.select([master] + server.sockets(), [], [], scheduler.timeout())
        for fd in ready:
            if fd == master:
                data = os.read(master, 4096)
                # Served at once; the writer holds a paced answer back until the
                # request would have fully arrived (its own sleep is more precise than select).
                for at, frame in splitter.feed(data, time.perf_counter(), responder.pace):
                    writer.send(at, responder.answer(frame), responder.pace)
            else:
                server.readable(fd)
        scheduler.run_due()


def raise_priority():
    """Real-time scheduling for this thread and the threads it starts; a lower nice value where
    that is refused. Says in one line when neither is allowed."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
        return
    except (AttributeError, OSError):
        pass
    try:
        os.nice(-10)
    except OSError as e:
        print("plc_sim: cannot raise its priority (%s); a loaded machine may delay its answers" % e,
              file=sys.stderr, flush=True)


def main(argv=None):
    args = parse_args(argv)
    if args.realtime:
        raise_priority()
    scheduler = Scheduler()
    responder = Responder(scheduler.schedule)
    responder.stars = args.stars
    responder.pace = args.pace
    responder.machine.move_ms = args.move_ms
    responder.machine.op_ms = args.op_ms
    if args.state:
        try:
            load_state(args.state, responder.machine.regs)
        except (OSError, ValueError) as e:
            print("plc_sim: cannot load state %s: %s" % (args.state, e), file=sys.stderr)
            return 2

    # 5 s apart: longer than a site loop's poll period, so that each site is seen idle between
    # runs and the refresh reads its counters (it skips a site whose request is raised).
    for site in range(4):
        responder.machine.sites.automatic(site, 0xF, args.job, 5000)

    # One stop unwinds; a later one (the parent's watch, or a group signal) ends the process
    # outright, wherever it lands. The handler stays installed: putting the default back from
    # inside it left a moment where a signal already caught was reported as an error.
    stopping = []

    def stop(signum, frame):
        if stopping:
            os._exit(128 + signum)
        stopping.append(signum)
        raise Stop()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    exit_with_parent()

    master, slave, pty_path = open_pty()
    babbler = Babbler(master, lambda: responder.pace)
    babbler.start()
    writer = Writer(master)
    server = ControlServer(args.control, Control(responder, babbler, writer))
    try:
        try:
            print("pty: " + pty_path)
            print("control: " + args.control)
            print("ready", flush=True)
            serve(master, writer, server, responder, scheduler)
        finally:
            # Once unwinding, a signal ends the process instead of raising in the clean-up.
            stopping.append(0)
            server.close()
            os.close(slave)
            os.close(master)
    except Stop:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
