#!/usr/bin/env python3
"""A loopback HTTP server for the download tests.

Serves the files of the folder given as argument under /file/NAME and a few
fixed answers: /redirect (302 to /file/pic.bmp), /missing (404 with a page),
/short (announces 5000 bytes, sends 100, closes), /slow (announces 10 MB,
sends 1 KB every 50 ms, for at most 20 s), /nolength (no Content-Length),
/echo (the request's line and headers as text), and the hostile ones, each
ended after at most 20 s: /endless (no Content-Length, 64 KB after 64 KB),
/large (announces and sends 200,000 bytes), /silent (reads the request and
answers nothing), /trickle (announces 1000 bytes, sends one a second);
/typed/TYPE/NAME (the
file NAME sent with the URL-decoded Content-Type TYPE). A request line with an
absolute address (a proxy request) is answered like /echo. Prints the port
on the first line, then serves until killed or for at most 300 seconds.
With a certificate and key file as second and third argument it speaks
HTTPS.
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
TYPES = {".bmp": "image/bmp", ".jpg": "image/jpeg", ".png": "image/png", ".tif": "image/tiff"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, ctype="application/octet-stream", length=True):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def echo(self):
        text = self.requestline + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items())
        self.send_body(200, text.encode(), "text/plain")

    def do_GET(self):
        p = self.path
        if p.startswith("http://"):
            return self.echo()
        if p.startswith("/file/"):
            name = os.path.basename(p[6:])
            try:
                with open(os.path.join(ROOT, name), "rb") as f:
                    data = f.read()
            except OSError:
                return self.send_body(404, b"<html>not here</html>", "text/html")
            return self.send_body(200, data, TYPES.get(os.path.splitext(name)[1].lower(), "application/octet-stream"))
        if p.startswith("/typed/"):
            ctype, _, name = p[7:].rpartition("/")
            try:
                with open(os.path.join(ROOT, os.path.basename(name)), "rb") as f:
                    data = f.read()
            except OSError:
                return self.send_body(404, b"<html>not here</html>", "text/html")
            return self.send_body(200, data, urllib.parse.unquote(ctype))
        if p == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/file/pic.bmp")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if p == "/missing":
            return self.send_body(404, b"<html><body>Not Found</body></html>", "text/html")
        if p == "/echo":
            return self.echo()
        if p == "/short":
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(b"B" * 100)
            self.wfile.flush()
            self.close_connection = True
            return
        if p == "/slow":
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Content-Length", str(10 * 1024 * 1024))
            self.end_headers()
            end = time.time() + 20
            try:
                while time.time() < end:
                    self.wfile.write(b"S" * 1024)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        if p == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Connection", "close")
            self.end_headers()
            end = time.time() + 20
            try:
                while time.time() < end:
                    self.wfile.write(b"E" * 65536)
            except OSError:
                pass
            self.close_connection = True
            return
        if p == "/large":
            return self.send_body(200, b"L" * 200000, "image/bmp")
        if p == "/silent":
            end = time.time() + 20
            while time.time() < end:
                time.sleep(0.1)
            self.close_connection = True
            return
        if p == "/trickle":
            self.send_response(200)
            self.send_header("Content-Type", "image/bmp")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            end = time.time() + 20
            try:
                while time.time() < end:
                    self.wfile.write(b"T")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
            return
        if p == "/nolength":
            self.protocol_version = "HTTP/1.0"
            with open(os.path.join(ROOT, "pic.bmp"), "rb") as f:
                data = f.read()
            self.send_body(200, data, "image/bmp", length=False)
            self.close_connection = True
            return
        self.send_body(404, b"unknown", "text/plain")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 3:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(300, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
