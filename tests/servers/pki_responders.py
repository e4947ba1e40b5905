#!/usr/bin/env python3
"""Loopback OCSP and time-stamp responders for the tests, answering with the openssl command.

    pki_responders.py start|stop NAME --env DIR   start waits until it listens

NAME only names the files, so that each ctest fixture has its own server: it listens on a free
port of 127.0.0.1, writes DIR/servers/NAME.port, DIR/servers/NAME.pid and logs to
DIR/servers/NAME.log. It stops by itself once no request came for 30 minutes. Every answer has
a Content-Length.
The same routes are served over HTTPS (DIR/pki/tls-server-chain.crt, under the test root) on a
second port, written to DIR/servers/NAME.https.port, and over plain HTTP on a free port of [::1],
written to DIR/servers/NAME.ipv6.port (left out where the machine has no IPv6 loopback).

    POST /ocsp               `openssl ocsp` answers from DIR/pki/ca/index.txt, signed by the
                             delegated responder ocsp.crt (id-kp-OCSPSigning)
    POST /ocsp/issuer        the same, signed by the issuer (intermediate.crt) itself
    POST /ocsp/foreign       the same, signed by tsa.crt: issued by the issuer, not for OCSP
    POST /ocsp/unauthorized  an OCSPResponse with responseStatus unauthorized (6) only
    POST /ocsp/keep/<tag>    as /ocsp, and the answer is kept under the tag
    POST /ocsp/replay/<tag>  the answer kept under the tag, whatever was asked now (tests that
                             run at once use tags of their own)
    POST /tsa/<tag>          `openssl ts -reply -config DIR/pki/tsa.cnf` for the query
    POST /tsa/other-nonce/<tag>  a token for the same imprint but another nonce
    POST /tsa/status/<n>/<tag>   a TimeStampResp with PKIStatus n and no token
    POST /tsa/other-data/<tag>   a granted token over another imprint (and another nonce)
    POST /tsa/untrusted/<tag>    `openssl ts -reply -config DIR/pki/tsa-untrusted.cnf`: a granted
                             token of an authority under a root no test store holds
    POST /tsa/attribute/<n>/<tag>  as /tsa, with an attribute certificate about the authority
                             (by the intermediate) first in the token's certificates, stored
                             as v1AttrCert (n = 1) or v2AttrCert (n = 2)
    POST /tsa/signer/<name>/<tag>  as /tsa, the token's TSTInfo signed again (CMS, no ESS
                             attribute) by DIR/pki/<name>.crt, one of the tsa-* authorities
                             `openssl ts -reply` refuses to sign with
    POST /tsa/at/<seconds>/<tag>  as /tsa, the token dated at that POSIX time instead of now:
                             its genTime and signing time, with the message digest and the
                             signature made again by tsa.key (for data that expired since)
    GET  /headers/<tag>      the headers of the last POST under <tag>, "Name: value" lines
    GET  /tsa-query/<tag>    the last time-stamp query posted under <tag>, as received
    GET  /tsa-reply/<tag>    the last time-stamp answer sent under <tag>
    any  /garbage            200, a body that is not DER
    any  /error              500, a body that is not DER
    any  /crl/<ca>.crl       DIR/pki/crl-<ca>.crl.der (<ca> root or intermediate): the CRL
                             addresses the test certificates name, for a test that maps their
                             port-less loopback addresses onto this server's port
    any  /files/<name>       the bytes of DIR/www/<name>, as the HTTP server serves them (404 if
                             missing, 403 outside DIR/www): CRLs and crafted answers
    POST /authority/<name>/<ca>/ocsp  `openssl ocsp` answers from DIR/authorities/<name>/<ca>/
                             index.txt, signed by that CA itself (ca.crt, ca.key): the responders
                             of a test's own PKI (tests/pki/make-shared-root-pki.sh)
    POST /authority/<name>/tsa/<tag>  `openssl ts -reply -config DIR/authorities/<name>/tsa.cnf`:
                             that PKI's time-stamp authority
    POST /authority/<name>/tsa/at/<seconds>/<tag>  the same, dated at that POSIX time as /tsa/at/
                             dates it (signed again by that PKI's tsa.key)
"""

import argparse
import hashlib
import http.server
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from http_server import (IDLE_CLOCK, InUseHandler, is_server_process, launch, read_pid, remove,
                         stop_process, write_atomic)

LOCK = threading.Lock()  # openssl ts -reply counts its serial in one file
HEADERS = {}
KEPT_OCSP = {}
TSA_QUERIES = {}
TSA_REPLIES = {}
CRL_FILES = {"root.crl": "crl-root.crl.der", "intermediate.crl": "crl-intermediate.crl.der"}


def run(args, data=None):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=True).stdout


class Handler(InUseHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (time.strftime("%X"), fmt % args))

    def answer(self, code, body, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts[0] == "headers" and len(parts) == 2:
            self.answer(200, HEADERS.get(parts[1], "").encode(), "text/plain")
        elif parts[0] in ("tsa-query", "tsa-reply") and len(parts) == 2:
            kept = TSA_QUERIES if parts[0] == "tsa-query" else TSA_REPLIES
            self.answer(200, kept.get(parts[1], b""), "application/octet-stream")
        else:
            self.route(b"")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.route(body)

    def route(self, body):
        pki = self.server.pki
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "ocsp":
                signer = {"": "ocsp", "issuer": "intermediate", "foreign": "tsa"}
                mode = parts[1] if len(parts) > 1 else ""
                if mode == "unauthorized":
                    self.answer(200, bytes.fromhex("30030a0106"), "application/ocsp-response")
                    return
                if mode == "replay":
                    self.answer(200, KEPT_OCSP.get(parts[2], b""), "application/ocsp-response")
                    return
                if mode == "keep":
                    answer = self.ocsp(pki, signer[""], body)
                    KEPT_OCSP[parts[2]] = answer
                else:
                    answer = self.ocsp(pki, signer[mode], body)
                self.answer(200, answer, "application/ocsp-response")
            elif parts[0] == "tsa":
                HEADERS[parts[-1]] = "".join("%s: %s\n" % kv for kv in self.headers.items())
                TSA_QUERIES[parts[-1]] = body
                if parts[1] == "status":
                    status = int(parts[2])
                    self.answer(200, bytes([0x30, 5, 0x30, 3, 2, 1, status]),
                                "application/timestamp-reply")
                    return
                query = body
                if parts[1] == "other-nonce":
                    imprint = body[body.index(b"\x04\x14") + 2:][:20]
                    query = run(["openssl", "ts", "-query", "-sha1", "-digest", imprint.hex(),
                                 "-cert"])
                elif parts[1] == "other-data":
                    query = run(["openssl", "ts", "-query", "-sha1", "-data", "/dev/null",
                                 "-cert"])
                config = "tsa-untrusted.cnf" if parts[1] == "untrusted" else "tsa.cnf"
                reply = self.stamp(pki, query, config)
                if parts[1] == "signer" and len(parts) == 4:
                    reply = self.signed_again(pki, parts[2], reply)
                elif parts[1] == "at" and len(parts) == 4:
                    reply = dated_reply(pki, reply, int(parts[2]))
                elif parts[1] == "attribute" and len(parts) == 4:
                    reply = self.with_attribute_certificate(pki, parts[2], reply)
                TSA_REPLIES[parts[-1]] = reply
                self.answer(200, reply, "application/timestamp-reply")
            elif parts[0] == "crl" and len(parts) == 2 and parts[1] in CRL_FILES:
                with open(os.path.join(pki, CRL_FILES[parts[1]]), "rb") as f:
                    self.answer(200, f.read(), "application/pkix-crl")
            elif parts[0] == "files" and len(parts) == 2:
                self.serve_file(parts[1])
            elif parts[0] == "authority" and len(parts) == 4:
                self.authority(parts[1], parts[2], parts[3], body)
            elif parts[0] == "authority" and len(parts) == 6 and parts[2:4] == ["tsa", "at"]:
                self.authority(parts[1], "tsa", parts[5], body, int(parts[4]))
            elif parts[0] == "garbage":
                self.answer(200, b"this is not DER at all", "text/plain")
            elif parts[0] == "error":
                self.answer(500, b"responder failed", "text/plain")
            else:
                self.answer(404, b"no such route", "text/plain")
        except (subprocess.CalledProcessError, ValueError, KeyError, IndexError) as e:
            sys.stderr.write("failed: %r %s\n" % (e, getattr(e, "stderr", b"")))
            self.answer(400, b"bad request", "text/plain")

    def serve_file(self, name):
        www = os.path.realpath(os.path.join(os.path.dirname(self.server.pki), "www"))
        target = os.path.realpath(os.path.join(www, name))
        if os.path.commonpath([www, target]) != www or target == www:
            self.answer(403, b"outside the www folder", "text/plain")
        elif not os.path.isfile(target):
            self.answer(404, b"no such file", "text/plain")
        else:
            with open(target, "rb") as f:
                self.answer(200, f.read())

    def authority(self, name, part, last, body, when=None):
        names = re.compile(r"[A-Za-z0-9][A-Za-z0-9_-]*")
        if not names.fullmatch(name) or not names.fullmatch(part) or not names.fullmatch(last):
            raise ValueError("no such authority route: %r" % self.path)
        folder = os.path.join(os.path.dirname(self.server.pki), "authorities", name)
        if part == "tsa":
            HEADERS[last] = "".join("%s: %s\n" % kv for kv in self.headers.items())
            TSA_QUERIES[last] = body
            reply = self.stamp(folder, body)
            if when is not None:
                reply = dated_reply(folder, reply, when)
            TSA_REPLIES[last] = reply
            self.answer(200, reply, "application/timestamp-reply")
        elif last == "ocsp":
            ca = os.path.join(folder, part)
            self.answer(200, self.ocsp_of(os.path.join(ca, "index.txt"), os.path.join(ca, "ca.crt"),
                                          os.path.join(ca, "ca.crt"), os.path.join(ca, "ca.key"), body),
                        "application/ocsp-response")
        else:
            raise ValueError("no such authority route: %r" % self.path)

    @staticmethod
    def ocsp(pki, signer, request):
        return Handler.ocsp_of(os.path.join(pki, "ca", "index.txt"),
                               os.path.join(pki, "intermediate.crt"),
                               os.path.join(pki, signer + ".crt"), os.path.join(pki, signer + ".key"),
                               request)

    @staticmethod
    def ocsp_of(index, ca, signer_cert, signer_key, request):
        with tempfile.TemporaryDirectory() as tmp:
            req, resp = os.path.join(tmp, "req.der"), os.path.join(tmp, "resp.der")
            with open(req, "wb") as f:
                f.write(request)
            run(["openssl", "ocsp", "-index", index, "-CA", ca, "-rsigner", signer_cert,
                 "-rkey", signer_key, "-reqin", req, "-respout", resp, "-nmin", "60"])
            with open(resp, "rb") as f:
                return f.read()

    @staticmethod
    def stamp(pki, query, config="tsa.cnf"):
        with tempfile.TemporaryDirectory() as tmp, LOCK:
            q, r = os.path.join(tmp, "q.tsq"), os.path.join(tmp, "r.tsr")
            with open(q, "wb") as f:
                f.write(query)
            run(["openssl", "ts", "-reply", "-config", os.path.join(pki, config),
                 "-queryfile", q, "-out", r])
            with open(r, "rb") as f:
                return f.read()


    @staticmethod
    def signed_again(pki, name, reply):
        if not re.fullmatch(r"tsa-[a-z-]+", name):
            raise ValueError("no such authority: %r" % name)
        crt, key = (os.path.join(pki, name + ext) for ext in (".crt", ".key"))
        with tempfile.TemporaryDirectory() as tmp:
            r, token, info, signed = (os.path.join(tmp, f) for f in
                                      ("r.tsr", "token.der", "tstinfo.der", "signed.der"))
            with open(r, "wb") as f:
                f.write(reply)
            run(["openssl", "ts", "-reply", "-in", r, "-token_out", "-out", token])
            run(["openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER",
                 "-in", token, "-out", info])
            run(["openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap",
                 "-econtent_type", "id-smime-ct-TSTInfo", "-in", info, "-signer", crt,
                 "-inkey", key, "-certfile", os.path.join(pki, "intermediate.crt"),
                 "-outform", "DER", "-out", signed])
            with open(signed, "rb") as f:
                # TimeStampResp: PKIStatusInfo granted, then the token.
                return der_sequence(bytes([0x30, 3, 2, 1, 0]) + f.read())


    @staticmethod
    def with_attribute_certificate(pki, choice, reply):
        if choice not in ("1", "2"):
            raise ValueError("no such certificate choice: %r" % choice)
        tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                            "attribute_certificate.py")
        with tempfile.TemporaryDirectory() as tmp:
            r, token, out = (os.path.join(tmp, f) for f in ("r.tsr", "token.der", "out.der"))
            with open(r, "wb") as f:
                f.write(reply)
            run(["openssl", "ts", "-reply", "-in", r, "-token_out", "-out", token])
            run(["/usr/bin/python3", tool, token, os.path.join(pki, "tsa.crt"),
                 os.path.join(pki, "intermediate.crt"), os.path.join(pki, "intermediate.key"),
                 choice, "first", out])
            with open(out, "rb") as f:
                return der_sequence(bytes([0x30, 3, 2, 1, 0]) + f.read())


# Object identifiers as their DER encodings (tag and length included).
OID_MESSAGE_DIGEST = bytes.fromhex("06092a864886f70d010904")
OID_SIGNING_TIME = bytes.fromhex("06092a864886f70d010905")
DIGESTS = {bytes.fromhex("06052b0e03021a"): "sha1",
           bytes.fromhex("0609608648016503040201"): "sha256",
           bytes.fromhex("0609608648016503040203"): "sha512"}


def der_children(data, start, end):
    """The (start, content start, end) of each DER element between start and end."""
    found = []
    while start < end:
        length, at = data[start + 1], start + 2
        if length & 0x80:
            count = length & 0x7F
            length, at = int.from_bytes(data[at:at + count], "big"), at + count
        found.append((start, at, at + length))
        start = at + length
    return found


def der_inside(data, element):
    """The children of a constructed element given as (start, content start, end)."""
    return der_children(data, element[1], element[2])


def dated_reply(pki, reply, when):
    """The reply with its token dated at `when`. Every change keeps each element's length, so
    only the changed bytes are written: the genTime's and signing time's digits, the message
    digest over the changed TSTInfo, and the signature over the changed signed attributes."""
    data = bytearray(reply)
    token = der_inside(data, der_children(data, 0, len(data))[0])[1]
    signed_data = der_inside(data, der_inside(data, der_inside(data, token)[1])[0])
    content = der_inside(data, der_inside(data, der_inside(data, signed_data[2])[1])[0])[0]
    moment = time.gmtime(when)
    gen_time = der_inside(data, content)[4]
    data[gen_time[1]:gen_time[1] + 14] = time.strftime("%Y%m%d%H%M%S", moment).encode()
    signer_info = der_inside(data, signed_data[-1])[0]
    parts = der_inside(data, signer_info)
    digest = DIGESTS[bytes(data[parts[2][1]:parts[2][1] + data[parts[2][1] + 1] + 2])]
    attributes = parts[3]
    for attribute in der_inside(data, attributes):
        oid, values = der_inside(data, attribute)
        value = der_inside(data, values)[0]
        kind = bytes(data[oid[0]:oid[2]])
        if kind == OID_MESSAGE_DIGEST:
            data[value[1]:value[2]] = hashlib.new(digest, bytes(data[content[0]:content[2]])).digest()
        elif kind == OID_SIGNING_TIME:
            data[value[1]:value[1] + 12] = time.strftime("%y%m%d%H%M%S", moment).encode()
    # The signature is over the attributes as a SET, not as the [0] they are stored under.
    to_sign = b"\x31" + bytes(data[attributes[0] + 1:attributes[2]])
    signature = run(["openssl", "dgst", "-" + digest, "-sign", os.path.join(pki, "tsa.key")],
                    to_sign)
    value = parts[5]
    if len(signature) != value[2] - value[1]:
        raise ValueError("the signature changed its length")
    data[value[1]:value[2]] = signature
    return bytes(data)


def der_sequence(content):
    n = len(content)
    length = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + \
        n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\x30" + length + content


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, pki, host="127.0.0.1"):
        self.pki = pki
        if ":" in host:
            self.address_family = socket.AF_INET6
        super().__init__((host, 0), Handler)


def paths(env, name):
    sdir = os.path.join(env, "servers")
    return sdir, os.path.join(sdir, name + ".port"), os.path.join(sdir, name + ".pid")


def serve(env, name):
    _, port_file, pid_file = paths(env, name)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    pki = os.path.join(env, "pki")
    server = Server(pki)
    # The same routes over HTTPS, with the TLS server certificate under the test root.
    secure = Server(pki)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(pki, "tls-server-chain.crt"),
                            os.path.join(pki, "tls-server.key"))
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    https_port_file = os.path.join(os.path.dirname(port_file), name + ".https.port")
    ipv6_port_file = os.path.join(os.path.dirname(port_file), name + ".ipv6.port")
    listeners = [server, secure]
    try:
        listeners.append(Server(pki, host="::1"))
    except OSError as e:
        sys.stderr.write("no IPv6 loopback listener: %r\n" % e)
    for listener in listeners:
        threading.Thread(target=listener.serve_forever, daemon=True).start()
    # The plain port file comes last: its presence tells the starter all of them listen.
    write_atomic(https_port_file, "%d\n" % secure.server_address[1])
    if len(listeners) > 2:
        write_atomic(ipv6_port_file, "%d\n" % listeners[2].server_address[1])
    write_atomic(port_file, "%d\n" % server.server_address[1])
    got = IDLE_CLOCK.wait_for_stop()
    sys.stderr.write("stopping: %s\n" % ("signal %d" % got.si_signo if got else "idle too long"))
    for listener in listeners:
        listener.shutdown()
        listener.server_close()
    if read_pid(pid_file) == os.getpid():
        remove(pid_file, port_file, https_port_file, ipv6_port_file)
    return 0


def is_our_server(pid, env, name):
    return is_server_process(pid, "pki_responders.py", name, env)


def stop(env, name):
    _, port_file, pid_file = paths(env, name)
    sdir = os.path.dirname(port_file)
    return stop_process(pid_file, lambda pid: is_our_server(pid, env, name), port_file,
                        os.path.join(sdir, name + ".https.port"), os.path.join(sdir, name + ".ipv6.port"))


def start(env, name):
    sdir, port_file, pid_file = paths(env, name)
    os.makedirs(sdir, exist_ok=True)
    stop(env, name)
    if not os.path.isfile(os.path.join(env, "pki", "tsa.cnf")):
        sys.stderr.write("no test PKI; run tests/pki/make-test-pki.sh first\n")
        return 1
    argv = [sys.executable, os.path.abspath(__file__), "serve", name, "--env", env]
    if launch(argv, os.path.join(sdir, name + ".log"), pid_file, port_file) != 0:
        stop(env, name)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description="Loopback OCSP and time-stamp responders.")
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("name", choices=["ocsp", "tsa"])
    parser.add_argument("--env", required=True, help="test environment folder")
    args = parser.parse_args()
    return {"start": start, "stop": stop, "serve": serve}[args.command](
        os.path.abspath(args.env), args.name)


if __name__ == "__main__":
    sys.exit(main())
