#!/usr/bin/env python3
"""Simulated programming service: the four device resources on 127.0.0.1:8080.

By default it behaves like a healthy service: a run is accepted ("pass"), the site reports
status 1 for --run-ms and then 0, and every socket passes. Tests script other answers through
the control paths under /_sim/:

  POST /_sim/reply?path=P&status=S&delay_ms=D   the body becomes the answer to GET P (path and
                                                query exactly as requested); S defaults to 200
  POST /_sim/clear                              forget every scripted answer and the log
  GET  /_sim/log                                the requested paths, one a line, oldest first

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


class Service:
    def __init__(self, run_ms):
        self.run_ms = run_ms
        self.lock = threading.Lock()
        self.scripted = {}   # path -> (status, body bytes, delay seconds)
        self.log = []
        self.running_until = {}  # site -> monotonic time

    def answer(self, path):
        """(status, body) for a GET of path: scripted first, then the default behaviour."""
        with self.lock:
            self.log.append(path)
            if path in self.scripted:
                return self.scripted[path]
        return self.default_answer(path) + (0.0,)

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
            status, body, delay = service.answer(self.path)
            if delay:
                time.sleep(delay)
            self.send(status, body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            url = urlsplit(self.path)
            query = parse_qs(url.query)
            if url.path == "/_sim/reply":
                path = query.get("path", [""])[0]
                status = int(query.get("status", ["200"])[0])
                delay = int(query.get("delay_ms", ["0"])[0]) / 1000.0
                with service.lock:
                    service.scripted[path] = (status, body, delay)
                self.send(200, b"ok", "text/plain")
            elif url.path == "/_sim/clear":
                with service.lock:
                    service.scripted.clear()
                    service.log.clear()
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
