#!/usr/bin/env python3
"""A delegated OCSP responder on 127.0.0.1 for the walk through the program.

    walk_ocsp_responder.py PORT_FILE INDEX CA RSIGNER RKEY

Listens on a free port of 127.0.0.1 and writes it to PORT_FILE once it listens. Each POSTed
request is answered by `openssl ocsp -index INDEX -CA CA -rsigner RSIGNER -rkey RKEY`, the index
read again for every request (so a responder whose index says "V" of a revoked certificate
answers "good"). It stops on SIGTERM, or by itself once no request came for 30 minutes.
"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading

IDLE_SECONDS = 30 * 60


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.server.idle.set()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        index, ca, rsigner, rkey = self.server.answerer
        with tempfile.TemporaryDirectory() as folder:
            request, answer = os.path.join(folder, "request"), os.path.join(folder, "answer")
            with open(request, "wb") as out:
                out.write(body)
            subprocess.run(["openssl", "ocsp", "-index", index, "-CA", ca, "-rsigner", rsigner,
                            "-rkey", rkey, "-reqin", request, "-respout", answer, "-nmin", "60"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, OPENSSL_CONF="/dev/null"))
            with open(answer, "rb") as data:
                reply = data.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/ocsp-response")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, fmt, *args):
        sys.stderr.write("%s\n" % (fmt % args))


def main():
    port_file, answerer = sys.argv[1], tuple(sys.argv[2:6])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.answerer = answerer
    server.idle = threading.Event()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + ".new", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".new", port_file)
    while server.idle.wait(IDLE_SECONDS):
        server.idle.clear()


if __name__ == "__main__":
    main()
