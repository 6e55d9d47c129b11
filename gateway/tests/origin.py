#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The origin server of the gateway's end-to-end test and benchmark.

usage: origin.py TABLE PORT_FILE [LIFETIME [PORT]]

Serves on 127.0.0.1, on PORT (default: a free port) written to PORT_FILE
once it listens.
Each line of TABLE is PATH|STATUS|CONTENT-TYPE|FILE|FLAGS (FLAGS: a comma
list of "gzip": compressed when the request accepts gzip, and with
"always" also when it does not; "nolength": no
Content-Length, the end of the body is the end of the connection;
"chunked": Transfer-Encoding: chunked, in chunks of 16 KB; "slow": the
body trickles out in 20 pieces over 4 seconds; "nostore": Cache-Control:
no-store).  A query
string is ignored; any other path is 404.  Stops by itself after LIFETIME
seconds (default 900).  With TARNWICK_ORIGIN_LOG=FILE in the environment,
every request's line and headers are appended to FILE as they came, an
empty line after each.
"""
import gzip
import http.server
import os
import sys
import threading
import time


def load(table):
    pages = {}
    base = os.path.dirname(os.path.abspath(table))
    with open(table, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            path, status, ctype, name, flags = [p.strip() for p in line.split("|")]
            with open(os.path.join(base, name), "rb") as page:
                body = page.read()
            pages[path] = (int(status), ctype, body, set(flags.split(",")))
    return pages


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body leave at once

    def do_GET(self):
        log = os.environ.get("TARNWICK_ORIGIN_LOG")
        if log:
            with self.server.log_lock, open(log, "a", encoding="latin-1") as f:
                f.write(self.requestline + "\n" + str(self.headers))
        page = self.server.pages.get(self.path.split("?", 1)[0])
        if page is None:
            status, ctype, body, flags = 404, "text/plain", b"no such page\n", set()
        else:
            status, ctype, body, flags = page
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if "gzip" in flags:
            self.send_header("Vary", "Accept-Encoding")
            if "gzip" in self.headers.get("Accept-Encoding", "") or "always" in flags:
                body = gzip.compress(body, mtime=0)
                self.send_header("Content-Encoding", "gzip")
        if "nostore" in flags:
            self.send_header("Cache-Control", "no-store")
        if "nolength" in flags:
            self.send_header("Connection", "close")
            self.close_connection = True
        elif "chunked" in flags:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if "slow" in flags:
            step = max(1, (len(body) + 19) // 20)
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(0.2)
        elif "chunked" in flags:
            for at in range(0, len(body), 16384):
                piece = body[at:at + 16384]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)

    def handle_one_request(self):
        # A client (Squid) that has its answer may close before the body ends.
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_HEAD(self):
        self.do_GET()

    def log_message(self, *args):
        pass


def main():
    table, port_file = sys.argv[1], sys.argv[2]
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 900
    port = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else 0
    class Server(http.server.ThreadingHTTPServer):
        request_queue_size = 256  # a load's connections wait, not their SYNs
    server = Server(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.pages = load(table)
    server.log_lock = threading.Lock()
    threading.Timer(lifetime, lambda: os._exit(0)).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
