#!/usr/bin/python3
"""Simulated vision service: POST /scenarios/socket_cell on 127.0.0.1:9001.

It checks the multipart body (parts "unique", "capture", "template", the last two JPEG) and answers
where the template lies in the capture, found by template matching (socket_cell.py); a malformed
request gets 400 with {"result": false, "error": "<what is wrong>"}. Tests script other answers and
failures, and read a log of the requests, through the control paths under /_sim/:

  POST /_sim/reply?status=S&delay_ms=D&count=N&close=1
        the body becomes the answer (status S, default 200) to the next N requests (count 0 or
        absent: every request until cleared), sent after D ms (-1: held until /_sim/clear);
        close=1 closes the connection instead of answering. Scripted answers queue up in order.
  POST /_sim/clear      forget the scripted answers and the log; held requests go on at once
  GET  /_sim/log        one JSON object a line per request, oldest first

Needs numpy and Pillow: Debian's python3-numpy and python3-pil, run with /usr/bin/python3.
"""
import argparse
import importlib
import json
import sys
import threading
import time
from urllib.parse import parse_qsl, urlsplit

import http_service
from multipart import FormError, parse_form

PATH = "/scenarios/socket_cell"
MAX_BODY = 64 * 1024 * 1024
REQUIRED = (("numpy", "numpy", "python3-numpy"), ("PIL.Image", "Pillow", "python3-pil"))


def missing_modules():
    """(name, Debian package) of each module this Python cannot import."""
    missing = []
    for module, name, package in REQUIRED:
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append((name, package))
    return missing


class Script:
    def __init__(self, status, body, delay, count, close):
        self.status, self.body, self.delay, self.left, self.close = status, body, delay, count, close


def script_from_query(query, body):
    """A Script from the query of /_sim/reply; ValueError with a clear text when it is wrong."""
    known = {"status": (200, 100, 599), "delay_ms": (0, -1, None), "count": (0, 0, None),
             "close": (0, 0, 1)}
    values = {name: default for name, (default, _, _) in known.items()}
    for name, text in parse_qsl(query, keep_blank_values=True):
        if name not in known:
            raise ValueError(f"unknown parameter {name!r}")
        _, low, high = known[name]
        try:
            value = int(text)
        except ValueError:
            raise ValueError(f"{name} must be a whole number, not {text!r}") from None
        if value < low or (high is not None and value > high):
            raise ValueError(f"{name} {value} is out of range")
        values[name] = value
    delay = values["delay_ms"] / 1000.0 if values["delay_ms"] >= 0 else None
    return Script(values["status"], body, delay, values["count"], bool(values["close"]))


class Service:
    """Scripted answers and the request log, shared by the handler threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = []
        self.log = []
        self.release = threading.Event()

    def add_script(self, script):
        with self.lock:
            self.scripts.append(script)

    def take_script(self):
        """(the scripted answer for the next request or None, the event that cuts its delay)."""
        with self.lock:
            if not self.scripts:
                return None, self.release
            script = self.scripts[0]
            if script.left:
                script.left -= 1
                if not script.left:
                    self.scripts.pop(0)
            return script, self.release

    def clear(self):
        with self.lock:
            self.scripts.clear()
            self.log.clear()
            self.release.set()
            self.release = threading.Event()

    def arrive(self, method, path, headers):
        entry = {"time": round(time.time(), 3), "method": method, "path": path,
                 "content_type": headers.get("Content-Type"),
                 "content_length": headers.get("Content-Length"),
                 "body_length": None, "parts": [], "unique": None, "capture": None,
                 "template": None, "error": None, "state": "pending", "status": None,
                 "answer": None}
        with self.lock:
            self.log.append(entry)
        return entry

    def note(self, entry, **fields):
        with self.lock:
            entry.update(fields)

    def log_text(self):
        with self.lock:
            return "".join(json.dumps(e) + "\n" for e in self.log)


def read_body(headers, rfile):
    """The request body by its Content-Length; ValueError when it cannot be read."""
    if headers.get("Transfer-Encoding"):
        raise ValueError("a body with Transfer-Encoding is not accepted; send Content-Length")
    text = headers.get("Content-Length")
    if text is None:
        raise ValueError("the request has no Content-Length")
    if not text.strip().isdigit():
        raise ValueError(f"Content-Length {text!r} is not a number")
    length = int(text)
    if length > MAX_BODY:
        raise ValueError(f"Content-Length {length} is more than {MAX_BODY} bytes")
    body = rfile.read(length)
    if len(body) != length:
        raise ValueError(f"the body ended after {len(body)} of {length} bytes")
    return body


def make_handler(service, read_request, locate):
    def json_bytes(obj):
        return json.dumps(obj, allow_nan=False).encode()

    class Handler(http_service.Handler):
        def do_GET(self):
            if self.path == "/_sim/log":
                self.send(200, service.log_text().encode(), "text/plain")
                return
            self.serve(None)

        def do_POST(self):
            url = urlsplit(self.path)
            if url.path.startswith("/_sim/"):
                self.control(url)
            else:
                self.serve(url)

        def control(self, url):
            try:
                body = read_body(self.headers, self.rfile)
            except ValueError as e:
                self.close_connection = True
                self.send(400, str(e).encode(), "text/plain")
                return
            if url.path == "/_sim/reply":
                try:
                    service.add_script(script_from_query(url.query, body))
                except ValueError as e:
                    self.send(400, str(e).encode(), "text/plain")
                    return
            elif url.path == "/_sim/clear":
                service.clear()
            else:
                self.send(404, b"unknown control path", "text/plain")
                return
            self.send(200, b"ok", "text/plain")

        def serve(self, url):
            entry = service.arrive(self.command, self.path, self.headers)
            if url is None or url.path != PATH:
                self.finish_with(entry, 404, json_bytes({"result": False, "error":
                                                         f"no such resource: {self.command} {self.path}"}))
                return
            request, error = None, None
            try:
                body = read_body(self.headers, self.rfile)
                service.note(entry, body_length=len(body))
            except ValueError as e:
                self.close_connection = True   # the rest of the stream cannot be trusted
                error = str(e)
            if error is None:
                try:
                    parts = parse_form(self.headers.get("Content-Type"), body)
                    service.note(entry, parts=[{"name": p.name, "filename": p.filename,
                                                "content_type": p.content_type,
                                                "length": len(p.data)} for p in parts])
                    request = read_request(parts)
                    service.note(entry, unique=request.unique,
                                 capture=[request.capture.shape[1], request.capture.shape[0]],
                                 template=[request.template.shape[1], request.template.shape[0]])
                except FormError as e:
                    error = str(e)
            service.note(entry, error=error)

            script, release = service.take_script()
            if script is not None:
                if script.delay != 0:
                    release.wait(script.delay)
                if script.close:
                    self.close_connection = True
                    service.note(entry, state="closed")
                    return
                self.finish_with(entry, script.status, script.body)
            elif error is not None:
                self.finish_with(entry, 400, json_bytes({"result": False, "error": error}))
            else:
                self.finish_with(entry, 200, json_bytes(locate(request.capture, request.template)))

        def finish_with(self, entry, status, body):
            # Noted first: a client that has its answer may read the log at once.
            service.note(entry, state="answered", status=status,
                         answer=body.decode("utf-8", "replace"))
            self.send(status, body)

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=9001,
                        help="port on 127.0.0.1 (default 9001; 0 lets the system choose and prints it)")
    args = parser.parse_args()
    missing = missing_modules()
    if missing:
        print(f"vision_service: {sys.executable} cannot import {' and '.join(n for n, _ in missing)}: "
              f"install {' '.join(p for _, p in missing)} from Debian's packages and start the "
              "service with /usr/bin/python3", file=sys.stderr, flush=True)
        return 2
    from socket_cell import locate, read_request

    return http_service.serve(args.port, make_handler(Service(), read_request, locate))


if __name__ == "__main__":
    sys.exit(main())
