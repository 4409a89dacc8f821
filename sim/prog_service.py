#!/usr/bin/env python3
"""Simulated programming service: the four device resources on 127.0.0.1:8080.

By default it behaves like a healthy service: a run is accepted ("pass"), the site reports
status 1 for --run-ms and then 0, and every socket passes. Tests script other answers through
the control paths under /_sim/:

  POST /_sim/reply?path=P&status=S&delay_ms=D   the body becomes the answer to GET P (path and
                                                query exactly as requested); S defaults to 200
       optional: &size=N                        answer N bytes of "x" instead, made while they are
                                                sent (any N, without holding them in memory)
       optional: &location=URL                  answer with that Location header (a redirect
                                                when S is 3xx)
  POST /_sim/clear                              forget every scripted answer and the log
  GET  /_sim/log                                the requested paths, one a line, oldest first
  GET  /_sim/sent                               bytes of the last made body written before it
                                                was complete or the client hung up

Standard library only.
"""
import argparse
import json
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

import http_service

PREFIX = "/api/v1/json/device/"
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


class Service:
    def __init__(self, run_ms):
        self.run_ms = run_ms
        self.lock = threading.Lock()
        self.scripted = {}   # path -> Answer
        self.log = []
        self.sent = 0        # bytes of the last made body that reached the client
        self.running_until = {}  # site -> monotonic time

    def answer(self, path):
        """The Answer to a GET of path: scripted first, then the default behaviour."""
        with self.lock:
            self.log.append(path)
            if path in self.scripted:
                return self.scripted[path]
        return Answer(*self.default_answer(path))

    def default_answer(self, path):
        if not path.startswith(PREFIX):
            return 404, b"not found"
        rest = urlsplit(path[len(PREFIX):])
        parts = rest.path.split("/")
        if parts == ["conf"]:
            return 200, json.dumps({"name": "VedaRid", "mode": "S4"}).encode()
        if len(parts) == 3 and parts[1] == "run":
            with self.lock:
                self.running_until[parts[0]] = time.monotonic() + self.run_ms / 1000.0
            return 200, b"pass"
        if len(parts) == 2 and parts[1] == "status":
            with self.lock:
                running = time.monotonic() < self.running_until.get(parts[0], 0)
            return 200, json.dumps({"status": 1 if running else 0}).encode()
        if len(parts) == 2 and parts[1] == "opinfo":
            return 200, json.dumps({"S1": 0, "S2": 0, "S3": 0, "S4": 0}).encode()
        return 404, b"not found"


def make_handler(service):
    class Handler(http_service.Handler):
        def do_GET(self):
            if self.path == "/_sim/log":
                with service.lock:
                    text = "".join(p + "\n" for p in service.log)
                self.send(200, text.encode(), "text/plain")
                return
            if self.path == "/_sim/sent":
                with service.lock:
                    text = str(service.sent)
                self.send(200, text.encode(), "text/plain")
                return
            answer = service.answer(self.path)
            if answer.delay:
                time.sleep(answer.delay)
            if answer.size is None:
                self.send(answer.status, answer.body, location=answer.location)
            else:
                self.send_made(answer.status, answer.size)

        def send_made(self, status, size):
            """Sends size bytes made chunk by chunk; counts what was written."""
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * CHUNK
            sent = 0
            try:
                while sent < size:
                    n = min(CHUNK, size - sent)
                    self.wfile.write(chunk[:n])
                    sent += n
            except OSError:
                self.close_connection = True
            with service.lock:
                service.sent = sent

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            if url.path == "/_sim/reply":
                path = query.get("path", [""])[0]
                status = int(query.get("status", ["200"])[0])
                delay = int(query.get("delay_ms", ["0"])[0]) / 1000.0
                size = int(query["size"][0]) if "size" in query else None
                location = query.get("location", [None])[0]
                with service.lock:
                    service.scripted[path] = Answer(status, body, delay, size, location)
                self.send(200, b"ok", "text/plain")
            elif url.path == "/_sim/clear":
                with service.lock:
                    service.scripted.clear()
                    service.log.clear()
                    service.sent = 0
                self.send(200, b"ok", "text/plain")
            else:
                self.send(404, b"unknown control path", "text/plain")

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--run-ms", type=int, default=3000,
                        help="how long a site reports status 1 after a run (default 3000)")
    args = parser.parse_args()
    return http_service.serve(args.port, make_handler(Service(args.run_ms)))


if __name__ == "__main__":
    sys.exit(main())
