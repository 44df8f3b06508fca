# A local HTTPS server that stands in for the mod sites in tests. It makes its
# own certificate authority, serves the answers written in its folder's
# routes.json on 127.0.0.1 (HTTPS, and plain HTTP on a second port), logs every
# request to requests.jsonl before answering, and ends when its standard input
# closes (the test that started it is gone).
#
# Usage: python3 mod_site_server.py FOLDER
# First line on standard output: {"https": PORT, "http": PORT, "ca": PATH}.
#
# A route (routes.json maps a request target, path and query, or the path
# alone, to one):
#   status        the status code (200)
#   headers       [[name, value], ...] sent in this order
#   body_file     a file whose bytes are the body, or
#   body_size     a body of this many bytes of body_pattern (hex, "00")
#   length        "auto" (the body's length), "none" (no length: the body
#                 ends when the connection closes), "chunked", or any other
#                 text, sent as the Content-Length as it stands (a lie)
#   send_only     close the connection after this many body bytes
#   stall_after   stop after this many body bytes for stall_seconds
#   chunk         bytes per write (65536); delay_ms: a pause before each write
import datetime
import ipaddress
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

FOLDER = sys.argv[1]
ROUTES = os.path.join(FOLDER, "routes.json")
LOG = os.path.join(FOLDER, "requests.jsonl")
LOG_LOCK = threading.Lock()
MAX_REQUEST_BODY = 64 << 20


def make_certificates():
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=2)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "mod site test authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(start).not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                       crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                                                        x509.DNSName("localhost")]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    ca_path = os.path.join(FOLDER, "ca.pem")
    cert_path = os.path.join(FOLDER, "server.pem")
    key_path = os.path.join(FOLDER, "server.key")
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return ca_path, cert_path, key_path


def load_routes():
    try:
        with open(ROUTES, "rb") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Body:
    """The bytes of a route's body, served in pieces without holding a large one whole."""

    def __init__(self, route):
        self.data = None
        self.size = 0
        if "body_file" in route:
            with open(os.path.join(FOLDER, route["body_file"]), "rb") as f:
                self.data = f.read()
            self.size = len(self.data)
        elif "body_size" in route:
            self.size = int(route["body_size"])
            pattern = bytes.fromhex(route.get("body_pattern", "00")) or b"\0"
            self.period = len(pattern)
            # One block holds every piece up to a MiB at any phase of the pattern.
            self.block = memoryview(pattern * (2 + (1 << 20) // len(pattern)))

    def piece(self, start, length):
        if self.data is not None:
            return self.data[start:start + length]
        out = bytearray()
        while len(out) < length:
            take = min(length - len(out), 1 << 20)
            offset = (start + len(out)) % self.period
            if take == length:
                return self.block[offset:offset + take]
            out += self.block[offset:offset + take]
        return bytes(out)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def do_HEAD(self):
        self.answer()

    def record(self, body):
        entry = {"method": self.command, "target": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.hex(), "tls": isinstance(self.connection, ssl.SSLSocket)}
        with LOG_LOCK, open(LOG, "a") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()

    def answer(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(min(length, MAX_REQUEST_BODY)) if length > 0 else b""
        self.record(body)
        routes = load_routes()
        route = routes.get(self.path) or routes.get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404}
        content = Body(route)
        mode = route.get("length", "auto")
        self.close_connection = True
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        if mode == "auto":
            self.send_header("Content-Length", str(content.size))
        elif mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif mode != "none":
            self.send_header("Content-Length", mode)
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD":
            return
        self.send_body(route, content, mode == "chunked")

    def send_body(self, route, content, chunked):
        limit = min(content.size, int(route.get("send_only", content.size)))
        stall_after = route.get("stall_after")
        stall_seconds = float(route.get("stall_seconds", 0))
        step = max(1, int(route.get("chunk", 65536)))
        delay = float(route.get("delay_ms", 0)) / 1000.0
        sent = 0
        try:
            while sent < limit:
                take = min(step, limit - sent)
                if stall_after is not None and sent < stall_after:
                    take = min(take, stall_after - sent)
                if delay:
                    time.sleep(delay)
                piece = content.piece(sent, take)
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                sent += take
                if stall_after is not None and sent == stall_after:
                    time.sleep(stall_seconds)
            if chunked and limit == content.size:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client
        # that never finishes it holds up no other.
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (OSError, ssl.SSLError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    os.makedirs(FOLDER, exist_ok=True)
    ca_path, cert_path, key_path = make_certificates()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    secure = Server(context)
    plain = Server(None)
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"https": secure.server_address[1], "http": plain.server_address[1], "ca": ca_path}),
          flush=True)
    sys.stdin.buffer.read()
    os._exit(0)


main()
