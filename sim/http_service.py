"""What the simulated HTTP services share: a quiet handler with one way to answer, and listening."""
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from orphan import exit_with_parent


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="application/json", location=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if location is not None:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-answer (as one refusing a large body does) is no error.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def serve(port, handler):
    """Listens on 127.0.0.1:port and serves until interrupted: prints "port: N" first when port is 0
    (the system chose it), then "ready". A taken port is one line on stderr and exit code 1."""
    try:
        server = Server(("127.0.0.1", port), handler)
    except OSError as e:
        print(f"cannot listen on 127.0.0.1:{port}: {e.strerror} "
              "(another program holds the port: a scripts/run left open, or an orphaned service)",
              file=sys.stderr, flush=True)
        return 1
    exit_with_parent()
    if port == 0:
        print(f"port: {server.server_address[1]}", flush=True)
    print("ready", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
