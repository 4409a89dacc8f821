"""Tests of the simulated programming service's scripted answers: made bodies, redirects and the
count of a made body's bytes. Run in this folder: python3 -m unittest -v test_prog_service"""
import http.client
import socket
import threading
import time
import unittest
from urllib.parse import quote

from http_service import Server
from prog_service import Service, make_handler


class ProgServiceTest(unittest.TestCase):
    def setUp(self):
        # An ephemeral port: these tests never meet the real service's port.
        self.server = Server(("127.0.0.1", 0), make_handler(Service(3000)))
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)

    def request(self, method, target, body=b""):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        conn.request(method, target, body)
        reply = conn.getresponse()
        data = reply.read()
        headers = dict(reply.getheaders())
        conn.close()
        return reply.status, headers, data

    def script(self, path, extra="", body=b""):
        status, _, data = self.request("POST", "/_sim/reply?path=" + quote(path, safe="") + extra, body)
        self.assertEqual((status, data), (200, b"ok"))

    def sent(self):
        return int(self.request("GET", "/_sim/sent")[2])

    def test_made_body_has_the_size_asked_for(self):
        self.script("/big", "&size=200000")
        status, headers, data = self.request("GET", "/big")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Length"], "200000")
        self.assertEqual(data, b"x" * 200000)
        self.assertEqual(self.sent(), 200000)

    def test_redirect_carries_the_location(self):
        self.script("/loop", "&status=302&location=/loop")
        status, headers, _ = self.request("GET", "/loop")
        self.assertEqual((status, headers["Location"]), (302, "/loop"))

    def test_hang_up_stops_a_made_body(self):
        size = 1 << 34  # far beyond what any buffer between the two ends holds
        self.script("/huge", "&size=%d" % size)
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            s.sendall(b"GET /huge HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(s.recv(4096))
        deadline = time.monotonic() + 10
        while self.sent() == 0 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertGreater(self.sent(), 0)
        self.assertLess(self.sent(), size)

    def test_clear_forgets_the_count(self):
        self.script("/small", "&size=10")
        self.request("GET", "/small")
        self.request("POST", "/_sim/clear")
        self.assertEqual(self.sent(), 0)


if __name__ == "__main__":
    unittest.main()
