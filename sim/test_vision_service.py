"""Tests of the simulated vision service: the matcher against a brute-force match, the offset
convention, the multipart checks, and the service over HTTP with its scripted answers and log.
Run in this folder with Debian's Python: /usr/bin/python3 -m unittest -v test_vision_service"""
import http.client
import io
import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import unittest

import numpy as np
from PIL import Image

import http_service
import vision_service
from multipart import FormError, parse_form
from socket_cell import NO_MATCH, answer, locate, read_request
from template_match import best_match, sqdiff_normed

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "vision_service.py")
BOUND = 30.0   # seconds; generous for a loaded machine


def brute_force(image, templ):
    """The score map by its definition, one window at a time."""
    image, templ = np.asarray(image, float), np.asarray(templ, float)
    (H, W), (h, w) = image.shape, templ.shape
    out = np.empty((H - h + 1, W - w + 1))
    templ_energy = (templ ** 2).sum()
    for y in range(H - h + 1):
        for x in range(W - w + 1):
            win = image[y:y + h, x:x + w]
            num = ((win - templ) ** 2).sum()
            den = np.sqrt((win ** 2).sum() * templ_energy)
            out[y, x] = min(num / den, 1.0) if den > 0 else 1.0
    return out


def texture(rng, h, w):
    """A grey texture with detail at several scales, as a uint8 array (survives JPEG well)."""
    coarse = Image.fromarray(rng.integers(0, 256, (h // 8 + 2, w // 8 + 2), dtype=np.uint8))
    fine = rng.integers(-20, 21, (h, w))
    base = np.asarray(coarse.resize((w, h), Image.BILINEAR), dtype=int)
    return np.clip(base + fine, 0, 255).astype(np.uint8)


def jpeg(array):
    out = io.BytesIO()
    Image.fromarray(np.asarray(array, dtype=np.uint8)).save(out, "JPEG")
    return out.getvalue()


def client_body(capture, template, unique=b"id", boundary=b"margin"):
    """The body exactly as the program's client builds it."""
    b = b"--" + boundary + b"\r\n"
    return (b + b'Content-Disposition: form-data; name="unique"\r\n\r\n' + unique + b"\r\n"
            + b + b'Content-Disposition: form-data; name="capture"; filename="capture.jpg"\r\n'
            + b"Content-Type: image/jpeg\r\n\r\n" + capture + b"\r\n"
            + b + b'Content-Disposition: form-data; name="template"; filename="template.jpg"\r\n'
            + b"Content-Type: image/jpeg\r\n\r\n" + template + b"\r\n"
            + b"--" + boundary + b"--\r\n")


CLIENT_TYPE = "multipart/form-data; boundary=margin"


def part(name, data, content_type=b"image/jpeg", filename=None):
    head = b'Content-Disposition: form-data; name="' + name + b'"'
    if filename:
        head += b'; filename="' + filename + b'"'
    if content_type:
        head += b"\r\nContent-Type: " + content_type
    return b"--margin\r\n" + head + b"\r\n\r\n" + data + b"\r\n"


class MatcherTest(unittest.TestCase):
    def test_map_equals_brute_force(self):
        rng = np.random.default_rng(7)
        # image size, template size, where the template is cut (x, y), noise added to it
        cases = [((23, 31), (5, 7), (11, 4), 0),
                 ((29, 37), (6, 13), (20, 17), 3),     # prime sizes: the FFT pads them
                 ((40, 18), (9, 4), (0, 0), 5),        # corner cut
                 ((16, 16), (16, 16), (0, 0), 2),      # template as large as the image
                 ((30, 33), (7, 8), (25, 22), 0)]      # last possible position
        for (H, W), (h, w), (x, y), noise in cases:
            with self.subTest(image=(H, W), templ=(h, w), at=(x, y)):
                image = rng.integers(0, 256, (H, W)).astype(float)
                templ = image[y:y + h, x:x + w] + rng.integers(-noise, noise + 1, (h, w))
                got = sqdiff_normed(image, templ)
                np.testing.assert_allclose(got, brute_force(image, templ), rtol=0, atol=1e-9)
                score, bx, by = best_match(image, templ)
                self.assertEqual((bx, by), (x, y))
                self.assertAlmostEqual(score, brute_force(image, templ)[y, x], delta=1e-9)

    def test_dark_windows_and_far_windows_score_one(self):
        rng = np.random.default_rng(8)
        image = rng.integers(1, 256, (20, 24)).astype(float)
        image[:, :9] = 0                         # windows of zero energy
        image[15:, 12:] = 255                    # windows far brighter than the template
        templ = np.full((4, 5), 3.0)
        got = sqdiff_normed(image, templ)
        np.testing.assert_allclose(got, brute_force(image, templ), rtol=0, atol=1e-9)
        self.assertTrue((got[:, :5] == 1.0).all())
        self.assertTrue((got <= 1.0).all() and (got >= 0.0).all())

    def test_nothing_to_find(self):
        rng = np.random.default_rng(9)
        image = texture(rng, 40, 50).astype(float)
        for name, templ in [("larger than the capture", image[:, :10].repeat(2, axis=0)),
                            ("black", np.zeros((6, 6))),
                            ("far brighter than anything", np.full((6, 6), 1e6))]:
            with self.subTest(name):
                self.assertEqual(locate(image, templ), NO_MATCH)


class OffsetTest(unittest.TestCase):
    """Offset = matched template's centre - capture's centre, pixels, x right, y down."""

    def test_offset_of_a_cut(self):
        rng = np.random.default_rng(11)
        capture = texture(rng, 90, 120).astype(float)    # centre (60, 45)
        # cut at (x, y), size (w, h), expected offset
        cases = [((40, 30), (40, 30), (0.0, 0.0)),
                 ((70, 50), (20, 16), (20.0, 13.0)),
                 ((3, 2), (21, 15), (-46.5, -35.5)),
                 ((99, 0), (21, 90), (49.5, 0.0))]
        for (x, y), (w, h), want in cases:
            with self.subTest(at=(x, y), size=(w, h)):
                reply = locate(capture, capture[y:y + h, x:x + w])
                self.assertEqual((reply["offset"]["x"], reply["offset"]["y"]), want)
                self.assertIs(reply["result"], True)
                self.assertLess(reply["quality"], 1e-9)
                self.assertEqual(reply["angle"], 0.0)

    def test_offset_is_half_the_head_error_in_counts(self):
        # The camera renders 2 PLC counts a pixel: with the head 14 counts right of the socket and
        # 8 counts towards the rear (down in the image), the socket shows 7 px right, 4 px down.
        rng = np.random.default_rng(12)
        scene = texture(rng, 300, 300).astype(float)
        on_socket = scene[50:250, 50:250]                 # socket at the frame's centre
        templ = on_socket[80:120, 80:120]
        off_by = scene[50 - 4:250 - 4, 50 - 7:250 - 7]    # what the camera sees from the head
        reply = locate(off_by, templ)
        self.assertEqual((reply["offset"]["x"], reply["offset"]["y"]), (7.0, 4.0))
        self.assertEqual((int(reply["offset"]["x"] * 25 * 0.08), int(reply["offset"]["y"] * 25 * 0.08)),
                         (14, 8))

    def test_result_follows_quality(self):
        rng = np.random.default_rng(13)
        capture = texture(rng, 60, 60).astype(float)
        cut = capture[10:30, 20:40]
        checks = np.indices((20, 20)).sum(axis=0) // 2 % 2 * 255.0    # 2-px black and white checks
        for name, templ, want in [("the cut", cut, True), ("checks", checks, False)]:
            with self.subTest(name):
                reply = locate(capture, templ)
                self.assertIs(reply["result"], want)
                self.assertIs(reply["result"], reply["quality"] <= 0.25)
        # the bound itself is accepted
        for score, want in [(0.25, True), (0.2500001, False)]:
            with self.subTest(score=score):
                self.assertIs(answer(score, 0, 0, (20, 20), (60, 60))["result"], want)


class FormTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rng = np.random.default_rng(21)
        cls.capture = jpeg(texture(rng, 64, 80))
        cls.template = jpeg(texture(rng, 16, 24))

    def test_reads_the_client_body(self):
        parts = parse_form(CLIENT_TYPE, client_body(self.capture, self.template))
        self.assertEqual([(p.name, p.filename, p.content_type, len(p.data)) for p in parts],
                         [("unique", None, None, 2),
                          ("capture", "capture.jpg", "image/jpeg", len(self.capture)),
                          ("template", "template.jpg", "image/jpeg", len(self.template))])
        request = read_request(parts)
        self.assertEqual(request.unique, "id")
        self.assertEqual(request.capture.shape, (64, 80))
        self.assertEqual(request.template.shape, (16, 24))

    def test_accepts_what_the_form_rules_allow(self):
        body = client_body(self.capture, self.template, boundary=b"a b")
        for content_type, text in [('multipart/form-data; boundary="a b"', body),
                                   ('Multipart/Form-Data; charset=utf-8; BOUNDARY="a b"',
                                    b"preamble\r\n" + body + b"epilogue")]:
            with self.subTest(content_type):
                self.assertEqual([p.name for p in parse_form(content_type, text)],
                                 ["unique", "capture", "template"])

    def test_malformed_bodies(self):
        good = client_body(self.capture, self.template)
        unique = part(b"unique", b"id", content_type=None)
        capture = part(b"capture", self.capture, filename=b"capture.jpg")
        template = part(b"template", self.template, filename=b"template.jpg")
        png = io.BytesIO()
        Image.new("L", (8, 8)).save(png, "PNG")
        end = b"--margin--\r\n"
        cases = [
            ("no Content-Type", None, good, "no Content-Type"),
            ("not a form", "application/json", good, "not multipart/form-data"),
            ("no boundary", "multipart/form-data", good, "names no boundary"),
            ("another boundary", "multipart/form-data; boundary=edge", good, "does not contain the boundary"),
            ("cut short", CLIENT_TYPE, good[:-40], "does not end with the closing boundary"),
            ("junk after a boundary", CLIENT_TYPE, good.replace(b"--margin\r\n", b"--marginX\r\n", 1),
             "not followed by CR LF"),
            ("no disposition", CLIENT_TYPE, b"--margin\r\nContent-Type: text/plain\r\n\r\nid\r\n" + end,
             "no Content-Disposition"),
            ("no headers", CLIENT_TYPE, b"--margin\r\n\r\nid\r\n" + end, "no headers"),
            ("template missing", CLIENT_TYPE, unique + capture + end, 'no part "template"'),
            ("capture twice", CLIENT_TYPE, unique + capture + capture + template + end,
             'part "capture" appears twice'),
            ("an unknown part", CLIENT_TYPE, unique + capture + template + part(b"extra", b"x") + end,
             'unexpected part "extra"'),
            ("capture as PNG type", CLIENT_TYPE,
             unique + part(b"capture", self.capture, b"image/png") + template + end, "not image/jpeg"),
            ("template without type", CLIENT_TYPE,
             unique + capture + part(b"template", self.template, None) + end, "not image/jpeg"),
            ("PNG content", CLIENT_TYPE, unique + part(b"capture", png.getvalue()) + template + end,
             "holds a PNG image, not a JPEG"),
            ("truncated JPEG", CLIENT_TYPE,
             unique + part(b"capture", self.capture[:len(self.capture) // 2]) + template + end,
             'part "capture" is not a readable JPEG'),
            ("not an image", CLIENT_TYPE, unique + capture + part(b"template", b"hello") + end,
             'part "template" is not a readable JPEG'),
            ("empty capture", CLIENT_TYPE, unique + part(b"capture", b"") + template + end,
             'part "capture" is empty'),
            ("unique not UTF-8", CLIENT_TYPE, part(b"unique", b"\xff\xfe", None) + capture + template + end,
             "not UTF-8"),
        ]
        for name, content_type, body, phrase in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(FormError, phrase):
                    read_request(parse_form(content_type, body))


def read_lines(stream, lines):
    for line in stream:
        lines.put(line.rstrip("\n"))
    lines.put(None)


class ServiceTest(unittest.TestCase):
    """The service on a port the system chooses."""

    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen([sys.executable, "-B", SERVICE, "--port", "0"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(cls.proc.stdout, lines), daemon=True).start()
        try:
            first, second = lines.get(timeout=BOUND), lines.get(timeout=BOUND)
        except queue.Empty:
            first = second = None
        if first is None or not first.startswith("port: ") or second != "ready":
            cls.tearDownClass()
            raise RuntimeError(f"the service did not start: {first!r} {second!r} "
                               f"{cls.proc.stderr.read()!r}")
        cls.port = int(first[len("port: "):])
        rng = np.random.default_rng(31)
        cls.frame = texture(rng, 1024, 1024)
        cls.capture = jpeg(cls.frame)
        cls.template = jpeg(cls.frame[300:400, 600:700])    # centre (650, 350)
        cls.body = client_body(cls.capture, cls.template)

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.terminate()
            cls.proc.wait(BOUND)
        cls.proc.stdout.close()
        cls.proc.stderr.close()

    def setUp(self):
        self.assertEqual(self.request("POST", "/_sim/clear"), (200, b"ok"))

    def request(self, method, path, body=b"", content_type=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=BOUND)
        try:
            headers = {"Content-Type": content_type} if content_type else {}
            conn.request(method, path, body=body, headers=headers)
            reply = conn.getresponse()
            return reply.status, reply.read()
        finally:
            conn.close()

    def post(self, body=None, content_type=CLIENT_TYPE):
        return self.request("POST", "/scenarios/socket_cell", self.body if body is None else body,
                            content_type)

    def script(self, query, body=b""):
        self.assertEqual(self.request("POST", "/_sim/reply?" + query, body), (200, b"ok"))

    def log(self):
        status, text = self.request("GET", "/_sim/log")
        self.assertEqual(status, 200)
        return [json.loads(line) for line in text.decode().splitlines()]

    def wait_for_log(self, test):
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            entries = self.log()
            if test(entries):
                return entries
            time.sleep(0.02)
        self.fail("the log never showed the expected requests")

    def raw(self, data, shut_write=False):
        """Sends bytes on a socket of its own and returns all that comes back."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=BOUND) as s:
            s.sendall(data)
            if shut_write:
                s.shutdown(socket.SHUT_WR)
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return reply
                reply += chunk
                if b"\r\n\r\n" in reply:
                    head, _, rest = reply.partition(b"\r\n\r\n")
                    length = [int(l.split(b":")[1]) for l in head.split(b"\r\n")
                              if l.lower().startswith(b"content-length:")]
                    if length and len(rest) >= length[0]:
                        return reply

    def test_answers_where_the_template_lies(self):
        status, text = self.post()
        self.assertEqual(status, 200)
        reply = json.loads(text)
        self.assertEqual(sorted(reply), ["angle", "offset", "quality", "result"])
        self.assertEqual(reply["offset"], {"x": 138.0, "y": -162.0})   # 650 - 512, 350 - 512
        self.assertIs(reply["result"], True)
        self.assertIsInstance(reply["quality"], float)
        self.assertLess(reply["quality"], 0.05)
        self.assertEqual(reply["angle"], 0.0)

    def test_malformed_request_gets_400_with_the_reason(self):
        status, text = self.post(content_type="multipart/form-data; boundary=edge")
        self.assertEqual(status, 400)
        reply = json.loads(text)
        self.assertIs(reply["result"], False)
        self.assertIn("does not contain the boundary", reply["error"])

    def test_body_must_come_with_its_length(self):
        head = (b"POST /scenarios/socket_cell HTTP/1.1\r\nHost: x\r\n"
                b"Content-Type: multipart/form-data; boundary=margin\r\n")
        for name, data, shut, phrase in [
                ("no length", head + b"\r\n" + self.body, False, b"no Content-Length"),
                ("short body", head + b"Content-Length: 20\r\n\r\n0123456789", True,
                 b"the body ended after 10 of 20 bytes"),
                ("chunked", head + b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", False,
                 b"Transfer-Encoding is not accepted")]:
            with self.subTest(name):
                reply = self.raw(data, shut)
                self.assertTrue(reply.startswith(b"HTTP/1.1 400 "), reply[:100])
                self.assertIn(b"\r\nConnection: close\r\n", reply)
                self.assertIn(phrase, reply)

    def test_log_tells_each_request(self):
        before = time.time()
        self.post()
        self.post(body=self.body[:-40])
        after = time.time()
        good, bad = self.log()
        self.assertTrue(before - 1 <= good["time"] <= after + 1)
        self.assertEqual((good["method"], good["path"], good["content_type"], good["content_length"]),
                         ("POST", "/scenarios/socket_cell", CLIENT_TYPE, str(len(self.body))))
        self.assertEqual(good["body_length"], len(self.body))
        self.assertEqual(good["parts"],
                         [{"name": "unique", "filename": None, "content_type": None, "length": 2},
                          {"name": "capture", "filename": "capture.jpg", "content_type": "image/jpeg",
                           "length": len(self.capture)},
                          {"name": "template", "filename": "template.jpg", "content_type": "image/jpeg",
                           "length": len(self.template)}])
        self.assertEqual((good["unique"], good["capture"], good["template"]), ("id", [1024, 1024], [100, 100]))
        self.assertEqual((good["state"], good["status"], good["error"]), ("answered", 200, None))
        self.assertEqual(json.loads(good["answer"])["offset"], {"x": 138.0, "y": -162.0})
        self.assertEqual((bad["state"], bad["status"]), ("answered", 400))
        self.assertIn("closing boundary", bad["error"])
        self.assertEqual(self.request("POST", "/_sim/clear"), (200, b"ok"))
        self.assertEqual(self.log(), [])

    def test_scripted_answers_in_order_then_the_match(self):
        self.script("status=500&count=1", b'{"result": true}')
        self.script("count=2", b"not json")
        self.script("status=200&count=1", b"")
        answers = [self.post() for _ in range(5)]
        self.assertEqual(answers[:4], [(500, b'{"result": true}'), (200, b"not json"),
                                       (200, b"not json"), (200, b"")])
        self.assertEqual(answers[4][0], 200)
        self.assertEqual(json.loads(answers[4][1])["offset"], {"x": 138.0, "y": -162.0})
        # a malformed request gets the scripted answer too, and the log still names its fault
        self.script("count=1", b"scripted")
        self.assertEqual(self.post(body=b"junk"), (200, b"scripted"))
        self.assertIn("does not contain the boundary", self.log()[-1]["error"])

    def test_script_without_count_holds_until_clear(self):
        self.script("status=503", b"busy")
        self.assertEqual([self.post() for _ in range(3)], [(503, b"busy")] * 3)
        self.request("POST", "/_sim/clear")
        self.assertEqual(self.post()[0], 200)

    def test_close_ends_the_connection_without_an_answer(self):
        self.script("close=1&count=1")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionResetError)):
            self.post()
        self.assertEqual(self.log()[0]["state"], "closed")
        self.assertEqual(self.post()[0], 200)

    def test_delay_holds_the_answer(self):
        self.script("delay_ms=300&count=1", b"late")
        start = time.monotonic()
        self.assertEqual(self.post(), (200, b"late"))
        self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_held_request_goes_on_at_clear(self):
        self.script("delay_ms=-1&status=500", b"held")
        result = []
        worker = threading.Thread(target=lambda: result.append(self.post()))
        worker.start()
        entries = self.wait_for_log(lambda e: len(e) == 1 and e[0]["capture"] is not None)
        self.assertEqual(entries[0]["state"], "pending")
        self.assertTrue(worker.is_alive())
        self.request("POST", "/_sim/clear")
        worker.join(BOUND)
        self.assertEqual(result, [(500, b"held")])

    def test_control_refuses_what_it_does_not_know(self):
        for query, phrase in [("delay=5", b"unknown parameter 'delay'"),
                              ("status=abc", b"status must be a whole number"),
                              ("status=42", b"status 42 is out of range"),
                              ("count=-1", b"count -1 is out of range"),
                              ("delay_ms=-2", b"delay_ms -2 is out of range"),
                              ("close=2", b"close 2 is out of range")]:
            with self.subTest(query):
                status, text = self.request("POST", "/_sim/reply?" + query)
                self.assertEqual(status, 400)
                self.assertIn(phrase, text)
        self.assertEqual(self.request("POST", "/_sim/replay")[0], 404)
        self.assertEqual(self.post()[0], 200)      # nothing was scripted

    def test_other_resources_are_not_found(self):
        for method, path in [("GET", "/scenarios/socket_cell"), ("POST", "/scenarios/other")]:
            with self.subTest(method=method, path=path):
                self.assertEqual(self.request(method, path, self.body, CLIENT_TYPE)[0], 404)
        self.assertEqual([(e["method"], e["path"], e["status"]) for e in self.log()],
                         [("GET", "/scenarios/socket_cell", 404), ("POST", "/scenarios/other", 404)])

    def test_taken_port_is_named_in_one_line(self):
        other = subprocess.run([sys.executable, "-B", SERVICE, "--port", str(self.port)],
                               capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(other.returncode, 1)
        self.assertEqual(other.stdout, "")
        self.assertEqual(len(other.stderr.splitlines()), 1)
        self.assertIn(f"cannot listen on 127.0.0.1:{self.port}", other.stderr)


class AnswerOrderTest(unittest.TestCase):
    """The service in this process, its sending slowed down: a client that has its answer must
    find the request noted as answered, however late the service's thread runs after sending."""

    def setUp(self):
        self.service = vision_service.Service()
        handler = vision_service.make_handler(self.service, read_request, locate)

        class SlowToFinish(handler):
            def send(self, *args, **kwargs):
                super().send(*args, **kwargs)
                self.wfile.flush()
                time.sleep(0.5)     # the thread preempted right after its answer left

        self.server = http_service.Server(("127.0.0.1", 0), SlowToFinish)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(BOUND)

    def test_answer_is_noted_before_it_is_sent(self):
        body = b"--margin--\r\n"
        for query in ["", "status=503&count=1"]:
            with self.subTest(query=query):
                if query:
                    self.service.add_script(vision_service.script_from_query(query, b"busy"))
                conn = http.client.HTTPConnection("127.0.0.1", self.server.server_address[1], timeout=BOUND)
                try:
                    conn.request("POST", "/scenarios/socket_cell", body=body,
                                 headers={"Content-Type": CLIENT_TYPE})
                    reply = conn.getresponse()
                    reply.read()
                finally:
                    conn.close()
                entry = json.loads(self.service.log_text().splitlines()[-1])
                self.assertEqual((entry["state"], entry["status"]), ("answered", reply.status))


class StartTest(unittest.TestCase):
    def test_missing_modules_are_named_in_one_line(self):
        # -S leaves out the site folders, where Debian keeps numpy and Pillow.
        run = subprocess.run([sys.executable, "-S", "-B", SERVICE, "--port", "0"],
                             capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")
        self.assertEqual(len(run.stderr.splitlines()), 1)
        for word in ("numpy", "Pillow", "python3-numpy python3-pil", "/usr/bin/python3"):
            self.assertIn(word, run.stderr)


if __name__ == "__main__":
    unittest.main()
