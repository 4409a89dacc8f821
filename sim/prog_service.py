#!/usr/bin/env python3
"""Simulated programming service: the four device resources on 127.0.0.1:8080.

By default it behaves like a healthy service: a run is accepted ("pass"), the site reports
status 1 for --run-ms and then 0, and every socket passes (or, with --fail-rate, each socket
fails with that probability). Tests script other answers through the control paths under /_sim/:

  POST /_sim/reply?path=P&status=S&delay_ms=D   the body becomes the answer to GET P (path and
                                                query exactly as requested); S defaults to 200
       optional: &size=N                        answer N bytes of "x" instead, made while they are
                                                sent (any N, without holding them in memory)
       optional: &location=URL                  answer with that Location header (a redirect
                                                when S is 3xx)
  POST /_sim/sequence?path=P                    the body is a JSON list of [status, body, delay_ms]:
                                                one answer per request to P, the last one repeating
  POST /_sim/site?site=A1&results=0,1,0,0&run_ms=N&accept=TEXT
                                                the site's behaviour (each field optional): the
                                                results of its next accepted runs, how long it runs
                                                (-1: until changed), and the run reply ("pass"
                                                accepts; any other text refuses the run)
  POST /_sim/clear                              forget every scripted answer, site and the log
  GET  /_sim/log                                the requested paths, one a line, oldest first
  GET  /_sim/log?times=1                        the same, each line "MS PATH" (ms since the clear)
  GET  /_sim/peak                               the most device requests ever in flight at once
  GET  /_sim/sent                               bytes of the last made body written before it
                                                was complete or the client hung up

opinfo answers the results of the site's last accepted run ("S1".."Sn"), all passed before any.
Standard library only.
"""
import argparse
import json
import random
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

import http_service

PREFIX = "/api/v1/json/device/"
ALL_PASSED = [0, 0, 0, 0]
CHUNK = 64 * 1024


class Answer:
    """One answer to a GET: a status, a body (or the size of one made as it is sent), a delay
    and, for redirects, a location."""

    def __init__(self, status, body=b"", delay=0.0, size=None, location=None):
        self.status = status
        self.body = body
        self.delay = delay
        self.size = size
        self.location = location


class Site:
    def __init__(self, run_ms):
        self.run_ms = run_ms
        self.results = None      # None: the service's default (all pass, or the fail rate)
        self.accept = "pass"
        self.running_until = 0.0
        self.forever = False
        self.last = list(ALL_PASSED)


class Service:
    def __init__(self, run_ms, fail_rate=0.0, rng=None):
        self.run_ms = run_ms
        self.fail_rate = fail_rate
        self.rng = rng or random.Random()
        self.lock = threading.Lock()
        self.scripted = {}   # path -> Answer
        self.sequences = {}  # path -> [Answer, ...]
        self.sites = {}
        self.log = []        # (ms since the clear, path)
        self.started = time.monotonic()
        self.in_flight = 0
        self.peak = 0
        self.sent = 0        # bytes of the last made body that reached the client

    def site(self, name):
        if name not in self.sites:
            self.sites[name] = Site(self.run_ms)
        return self.sites[name]

    def clear(self):
        with self.lock:
            self.scripted.clear()
            self.sequences.clear()
            self.sites.clear()
            self.log.clear()
            self.started = time.monotonic()
            self.peak = self.in_flight
            self.sent = 0

    def begin(self):
        with self.lock:
            self.in_flight += 1
            self.peak = max(self.peak, self.in_flight)

    def end(self):
        with self.lock:
            self.in_flight -= 1

    def answer(self, path):
        """The Answer to a GET of path: scripted first, then the default."""
        with self.lock:
            self.log.append((int((time.monotonic() - self.started) * 1000), path))
            if path in self.sequences:
                queue = self.sequences[path]
                return queue.pop(0) if len(queue) > 1 else queue[0]
            if path in self.scripted:
                return self.scripted[path]
            return Answer(*self.default_answer(path))

    def default_answer(self, path):
        """Called with the lock held."""
        if not path.startswith(PREFIX):
            return 404, b"not found"
        rest = urlsplit(path[len(PREFIX):])
        parts = rest.path.split("/")
        if parts == ["conf"]:
            return 200, json.dumps({"name": "VedaRid", "mode": "S4"}).encode()
        if len(parts) < 2:
            return 404, b"not found"
        site = self.site(parts[0])
        if len(parts) == 3 and parts[1] == "run":
            if site.accept == "pass":
                site.forever = site.run_ms < 0
                site.running_until = time.monotonic() + max(site.run_ms, 0) / 1000.0
                site.last = list(site.results) if site.results is not None else self.drawn()
            return 200, site.accept.encode()
        if len(parts) == 2 and parts[1] == "status":
            running = site.forever or time.monotonic() < site.running_until
            return 200, json.dumps({"status": 1 if running else 0}).encode()
        if len(parts) == 2 and parts[1] == "opinfo":
            info = {"S%d" % (k + 1): v for k, v in enumerate(site.last)}
            return 200, json.dumps(info).encode()
        return 404, b"not found"

    def drawn(self):
        return [1 if self.rng.random() < self.fail_rate else 0 for _ in ALL_PASSED]

    def configure_site(self, query):
        name = query.get("site", [""])[0]
        if not name:
            raise ValueError("site is missing")
        with self.lock:
            site = self.site(name)
            if "results" in query:
                text = query["results"][0]
                site.results = [int(v) for v in text.split(",")] if text else []
            if "run_ms" in query:
                site.run_ms = int(query["run_ms"][0])
                if site.run_ms >= 0:
                    # A site told to run for ever stops when given a time again.
                    if site.forever:
                        site.running_until = time.monotonic() + site.run_ms / 1000.0
                    site.forever = False
            if "accept" in query:
                site.accept = query["accept"][0]

    def set_sequence(self, path, body):
        steps = json.loads(body.decode() or "[]")
        if not isinstance(steps, list) or not steps:
            raise ValueError("a sequence is a non-empty JSON list")
        queue = []
        for step in steps:
            status, text, delay_ms = step
            queue.append(Answer(int(status), str(text).encode(), int(delay_ms) / 1000.0))
        with self.lock:
            self.sequences[path] = queue


def make_handler(service):
    class Handler(http_service.Handler):
        def do_GET(self):
            url = urlsplit(self.path)
            if url.path == "/_sim/log":
                times = parse_qs(url.query).get("times", ["0"])[0] == "1"
                with service.lock:
                    text = "".join(("%d %s\n" % (ms, p)) if times else p + "\n" for ms, p in service.log)
                self.send(200, text.encode(), "text/plain")
                return
            if url.path == "/_sim/peak":
                with service.lock:
                    self.send(200, str(service.peak).encode(), "text/plain")
                return
            if url.path == "/_sim/sent":
                with service.lock:
                    self.send(200, str(service.sent).encode(), "text/plain")
                return
            service.begin()
            try:
                answer = service.answer(self.path)
                if answer.delay:
                    time.sleep(answer.delay)
                try:
                    if answer.size is None:
                        self.send(answer.status, answer.body, location=answer.location)
                    else:
                        self.send_made(answer.status, answer.size)
                except OSError:
                    self.close_connection = True  # the client gave up (its time-out, a cap, or the program quit)
            finally:
                service.end()

        def send_made(self, status, size):
            """Sends size bytes made chunk by chunk; counts what was written. A chunk is counted
            before its write (a client that has read it may ask for the count at once) and taken
            back when the write fails."""
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * CHUNK
            sent = 0
            with service.lock:
                service.sent = 0
            while sent < size:
                n = min(CHUNK, size - sent)
                with service.lock:
                    service.sent = sent + n
                try:
                    self.wfile.write(chunk[:n])
                except OSError:
                    with service.lock:
                        service.sent = sent
                    raise
                sent += n

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            url = urlsplit(self.path)
            query = parse_qs(url.query, keep_blank_values=True)
            try:
                if url.path == "/_sim/reply":
                    path = query.get("path", [""])[0]
                    status = int(query.get("status", ["200"])[0])
                    delay = int(query.get("delay_ms", ["0"])[0]) / 1000.0
                    size = int(query["size"][0]) if "size" in query else None
                    location = query.get("location", [None])[0]
                    with service.lock:
                        service.scripted[path] = Answer(status, body, delay, size, location)
                elif url.path == "/_sim/sequence":
                    service.set_sequence(query.get("path", [""])[0], body)
                elif url.path == "/_sim/site":
                    service.configure_site(query)
                elif url.path == "/_sim/clear":
                    service.clear()
                else:
                    self.send(404, b"unknown control path", "text/plain")
                    return
            except (ValueError, TypeError) as e:
                self.send(400, ("bad control request: %s" % e).encode(), "text/plain")
                return
            self.send(200, b"ok", "text/plain")

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--run-ms", type=int, default=3000,
                        help="how long a site reports status 1 after a run (default 3000)")
    parser.add_argument("--fail-rate", type=float, default=0.0,
                        help="chance that a socket fails a run, for sites without set results")
    args = parser.parse_args()
    return http_service.serve(args.port, make_handler(Service(args.run_ms, args.fail_rate)))

if __name__ == "__main__":
    sys.exit(main())
