#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the tests.

    http_server.py start|stop --env DIR    start waits until it listens; stop succeeds if none runs

The server listens on three free ports of 127.0.0.1, and on one of [::1] where the machine has
an IPv6 loopback:
    http             plain HTTP
    https            HTTPS with DIR/pki/tls-server-chain.crt and tls-server.key (under our root)
    https_untrusted  HTTPS with DIR/pki/untrusted-server.crt and .key (self-signed)
    http_ipv6        plain HTTP on [::1] (left out without an IPv6 loopback)
It writes DIR/servers/http.ports ("name=PORT" lines) once all of them listen, DIR/servers/http.pid,
and logs to DIR/servers/http.log. It stops by itself once no request came for 30 minutes.

Every route takes any method; HEAD answers with the headers only. HTTP/1.1 keep-alive works.
    /files/<name>    the bytes of DIR/www/<name> (404 if missing, 403 if outside DIR/www)
    /status/<code>   that status, body "status <code>" (no body for 204 and 304)
    /nolength        200, body "no length here", no Content-Length, "Connection: close"
    /empty           200, Content-Length: 0
    /short           200, Content-Length: 100, then 10 bytes and the connection closes
    /echo[/...]      200, text/plain: "<METHOD> <path>", the request headers as "Name: value"
                     lines in the order received, an empty line, then the request body
    /bytes/<n>       n bytes, byte i being i % 251
    /claims-huge     200, Content-Length: 107374182400, then 1024 bytes and the connection closes
    /slow/<s>        200 and a short body after s seconds (at most 10): for time-outs
    /drip/<n>        200, Content-Length n, then the n bytes of /bytes/<n> two a second: a
                     server that never stalls yet never finishes
    /redirect/<k>    302 to /redirect/<k-1>; /redirect/0 answers 200 "arrived after redirects"
    /loop            302 back to /loop
    /redirect-to?u   302 to the address u (percent-encoded): to another port or scheme
    /slow-hop/<ms>/<k>/<tag>
                     after ms milliseconds (at most 10000), 302 to /slow-hop/<ms>/<k-1>/<tag>;
                     k = 0 answers 200 "last hop". Each hop is noted under the tag as it arrives
    /hops-seen/<tag> 200, the k of each slow hop that arrived under the tag, space-separated
    /changing/<name> as /files/<name> for the first GET of that path, and as /files/<name>.later
                     for every later one: a server that answers the same address again with
                     other bytes
"""

import argparse
import contextlib
import http.server
import mimetypes
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

LIFETIME_SECONDS = 30 * 60
# How long start and stop wait for the server to listen or to end: the tests' deadline of a
# minute (tests/support/WaitDeadline.h), reached only on a real fault even on a loaded machine.
WAIT_DEADLINE_SECONDS = 60
PATTERN = bytes(i % 251 for i in range(251 * 261))  # whole periods, about 64 KiB
TLS_FILES = {"https": ("tls-server-chain.crt", "tls-server.key"),
             "https_untrusted": ("untrusted-server.crt", "untrusted-server.key")}


class IdleClock:
    """How long the server has gone without a request. A server a test run left behind stops
    once idle for LIFETIME_SECONDS; one that a long run still uses keeps serving."""

    def __init__(self):
        self._last = time.monotonic()

    def reset(self):
        self._last = time.monotonic()

    def wait_for_stop(self):
        """The SIGTERM or SIGINT taken (they must be blocked), or None once idle for long."""
        while True:
            left = self._last + LIFETIME_SECONDS - time.monotonic()
            if left <= 0:
                return None
            got = signal.sigtimedwait({signal.SIGTERM, signal.SIGINT}, left)
            if got is not None:
                return got


IDLE_CLOCK = IdleClock()


class HopLog:
    """The slow hops that arrived, by tag: what a client's redirect chain reached."""

    def __init__(self):
        self._lock = threading.Lock()
        self._seen = {}

    def note(self, tag, hop):
        with self._lock:
            self._seen.setdefault(tag, []).append(hop)

    def seen(self, tag):
        with self._lock:
            return list(self._seen.get(tag, []))


HOP_LOG = HopLog()


class ServedOnce:
    """The paths of /changing/ already answered once."""

    def __init__(self):
        self._lock = threading.Lock()
        self._served = set()

    def again(self, path):
        """True when the path was answered before; notes it as answered."""
        with self._lock:
            seen = path in self._served
            self._served.add(path)
            return seen


SERVED_ONCE = ServedOnce()


class InUseHandler(http.server.BaseHTTPRequestHandler):
    """Resets the idle clock with each request read, keep-alive ones included."""

    def parse_request(self):
        IDLE_CLOCK.reset()
        return super().parse_request()


class Handler(InUseHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # idle keep-alive connections and stalled clients are dropped after this

    def __getattr__(self, name):
        # BaseHTTPRequestHandler looks up do_<METHOD>; every method goes to the same router.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.do_handshake()

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s %s\n" % (time.strftime("%X"), self.server.name, fmt % args))

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            parts = []
            while size := int(self.rfile.readline().split(b";")[0].strip(), 16):
                parts.append(self.rfile.read(size))
                self.rfile.readline()
            while self.rfile.readline().strip():  # trailers
                pass
            return b"".join(parts)
        length = int(self.headers.get("Content-Length", "0"))
        if length < 0:
            raise ValueError("negative Content-Length")
        return self.rfile.read(length)

    def start(self, code, length=None, ctype="text/plain", close=False):
        self.send_response(code)
        if ctype:
            self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def write(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)

    def reply(self, code, body=b""):  # a 204 carries no Content-Length
        self.start(code, None if code == 204 else len(body), "text/plain" if body else None)
        self.write(body)

    def write_pattern(self, n):
        for done in range(0, n if self.command != "HEAD" else 0, len(PATTERN)):
            self.wfile.write(PATTERN[:min(len(PATTERN), n - done)])

    def route(self):
        try:
            body = self.read_body()
        except ValueError:
            self.start(400, 0, None, close=True)
            return
        path = urllib.parse.urlsplit(self.path).path
        name, _, rest = path[1:].partition("/")
        if name == "files" and rest:
            self.route_files(urllib.parse.unquote(rest))
        elif name == "changing" and rest:
            later = self.command != "HEAD" and SERVED_ONCE.again(path)
            self.route_files(urllib.parse.unquote(rest) + (".later" if later else ""))
        elif name == "status" and rest:
            self.route_status(rest)
        elif path == "/nolength":
            self.start(200, None, close=True)
            self.write(b"no length here")
        elif path == "/empty":
            self.reply(200)
        elif name == "echo":
            self.route_echo(body)
        elif name == "bytes" and rest and rest.isdigit():
            self.start(200, int(rest), "application/octet-stream")
            self.write_pattern(int(rest))
        elif name == "slow" and rest.isdigit():
            time.sleep(min(int(rest), 10))
            self.reply(200, b"late\n")
        elif name == "drip" and rest.isdigit():
            self.route_drip(int(rest))
        elif name == "redirect" and rest.isdigit():
            target = "/redirect/%d" % (int(rest) - 1) if int(rest) > 0 else None
            if target:
                self.redirect(target)
            else:
                self.reply(200, b"arrived after redirects\n")
        elif name == "slow-hop":
            self.route_slow_hop(rest.split("/"))
        elif name == "hops-seen" and rest:
            self.reply(200, " ".join(str(hop) for hop in HOP_LOG.seen(rest)).encode())
        elif path == "/loop":
            self.redirect("/loop")
        elif path == "/redirect-to":
            self.redirect(urllib.parse.unquote(urllib.parse.urlsplit(self.path).query))
        elif path in ("/short", "/claims-huge"):  # claim more than is sent, then hang up
            claimed, sent = (100, 10) if path == "/short" else (100 * 1024 ** 3, 1024)
            self.start(200, claimed, "application/octet-stream")
            self.write_pattern(sent)
            self.close_connection = True
        else:
            self.reply(404, b"no such route\n")

    def redirect(self, location):
        body = b"moved\n"
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.write(body)

    def route_slow_hop(self, parts):
        if len(parts) != 3 or not parts[0].isdigit() or not parts[1].isdigit() or not parts[2]:
            self.reply(400, b"slow-hop/<ms>/<k>/<tag>\n")
            return
        ms, hop, tag = int(parts[0]), int(parts[1]), parts[2]
        HOP_LOG.note(tag, hop)
        time.sleep(min(ms, 10000) / 1000)
        if hop > 0:
            self.redirect("/slow-hop/%d/%d/%s" % (ms, hop - 1, tag))
        else:
            self.reply(200, b"last hop\n")

    def route_drip(self, n):
        self.start(200, n, "application/octet-stream")
        if self.command == "HEAD":
            return
        data = bytes(i % 251 for i in range(n))
        for done in range(0, n, 2):
            self.wfile.write(data[done:done + 2])
            self.wfile.flush()
            time.sleep(1)

    def route_files(self, rel):
        www = os.path.realpath(self.server.www)
        try:
            target = os.path.realpath(os.path.join(www, rel))
        except ValueError:  # an embedded NUL
            self.reply(400, b"bad file name\n")
            return
        if os.path.commonpath([www, target]) != www or target == www:
            self.reply(403, b"outside the www folder\n")
            return
        if not os.path.isfile(target):
            self.reply(404, b"no such file\n")
            return
        ctype = mimetypes.guess_type(target)[0] or "application/octet-stream"
        with open(target, "rb") as f:
            self.start(200, os.fstat(f.fileno()).st_size, ctype)
            if self.command != "HEAD":
                shutil.copyfileobj(f, self.wfile)

    def route_status(self, text):
        if not text.isdigit() or not 200 <= int(text) <= 599:
            self.reply(400, b"status must be 200..599\n")
            return
        code = int(text)  # 204 and 304 have no body
        self.reply(code, b"" if code in (204, 304) else b"status %d" % code)

    def route_echo(self, body):
        lines = ["%s %s" % (self.command, self.path)]
        lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
        text = ("\n".join(lines) + "\n\n").encode("latin-1", "replace") + body
        self.reply(200, text)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, www, context=None, host="127.0.0.1"):
        self.name, self.www, self.context = name, www, context
        if ":" in host:
            self.address_family = socket.AF_INET6
        super().__init__((host, 0), Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.context:
            # The handshake runs in the request's thread (Handler.setup), not in the accept loop.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        err = sys.exc_info()[1]
        sys.stderr.write("%s %s %s: %r\n" % (time.strftime("%X"), self.name, client_address, err))


def tls_context(pki, cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(pki, cert), os.path.join(pki, key))
    return ctx


def paths(env):
    d = os.path.join(env, "servers")
    return d, os.path.join(d, "http.ports"), os.path.join(d, "http.pid")


def write_atomic(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def remove(*files):
    for f in files:
        with contextlib.suppress(FileNotFoundError):
            os.remove(f)


def serve(env):
    _, ports_file, pid_file = paths(env)
    pki, www = os.path.join(env, "pki"), os.path.join(env, "www")
    os.makedirs(www, exist_ok=True)
    # SIGTERM and SIGINT are taken by sigtimedwait below; the server threads inherit the mask.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    servers = [Server("http", www)]
    servers += [Server(name, www, tls_context(pki, *files)) for name, files in TLS_FILES.items()]
    try:
        servers.append(Server("http_ipv6", www, host="::1"))
    except OSError as e:
        sys.stderr.write("no IPv6 loopback listener: %r\n" % e)
    for s in servers:
        threading.Thread(target=s.serve_forever, name=s.name, daemon=True).start()
    ports = "".join("%s=%d\n" % (s.name, s.server_address[1]) for s in servers)
    write_atomic(ports_file, ports)
    sys.stderr.write("listening: %s\n" % ports.replace("\n", " "))  # stderr is line-buffered
    got = IDLE_CLOCK.wait_for_stop()
    sys.stderr.write("stopping: %s\n" % ("signal %d" % got.si_signo if got else "idle too long"))
    for s in servers:
        s.shutdown()
        s.server_close()
    if read_pid(pid_file) == os.getpid():
        remove(pid_file, ports_file)
    return 0


def read_pid(pid_file):  # None if there is no readable pid file
    with contextlib.suppress(OSError, ValueError), open(pid_file) as f:
        return int(f.read())


def is_server_process(pid, script, *words):
    """True while pid runs `script serve` with each of words among its arguments."""
    # A zombie counts as gone: once start has exited, the server is not our child to reap.
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return (state != "Z" and b"serve" in args and all(w.encode() in args for w in words)
            and any(a.endswith(script.encode()) for a in args))


def stop_process(pid_file, is_ours, *files):
    """Ends the server the pid file names, when it is ours, and removes the pid file and files."""
    pid = read_pid(pid_file)
    if pid and is_ours(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + WAIT_DEADLINE_SECONDS
        while is_ours(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if is_ours(pid):
            os.kill(pid, signal.SIGKILL)
    remove(pid_file, *files)
    return 0


def launch(argv, log_path, pid_file, ready_file):
    """Starts a server in a session of its own and waits until it writes ready_file: 0, else 1
    with the reason on standard error (the caller then stops what may still run)."""
    with open(log_path, "ab") as log:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, close_fds=True)
    write_atomic(pid_file, "%d\n" % proc.pid)
    deadline = time.monotonic() + WAIT_DEADLINE_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(ready_file):
            return 0
        if proc.poll() is not None:
            sys.stderr.write("server exited with %d; see %s\n" % (proc.returncode, log_path))
            remove(pid_file)
            return 1
        time.sleep(0.05)
    sys.stderr.write("server did not listen in %d s; see %s\n" % (WAIT_DEADLINE_SECONDS, log_path))
    return 1


def is_our_server(pid, env):
    return is_server_process(pid, "http_server.py", env)


def stop(env):
    _, ports_file, pid_file = paths(env)
    return stop_process(pid_file, lambda pid: is_our_server(pid, env), ports_file)


def start(env):
    sdir, ports_file, pid_file = paths(env)
    os.makedirs(sdir, exist_ok=True)
    stop(env)  # a leftover from an earlier run would leave a stale ports file
    missing = [f for files in TLS_FILES.values() for f in files
               if not os.path.isfile(os.path.join(env, "pki", f))]
    if missing:
        sys.stderr.write("missing %s; run tests/pki/make-test-pki.sh first\n" % ", ".join(missing))
        return 1
    argv = [sys.executable, os.path.abspath(__file__), "serve", "--env", env]
    if launch(argv, os.path.join(sdir, "http.log"), pid_file, ports_file) != 0:
        stop(env)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description="Loopback HTTP/HTTPS server for the tests.")
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--env", required=True, help="test environment folder")
    args = parser.parse_args()
    return {"start": start, "stop": stop, "serve": serve}[args.command](os.path.abspath(args.env))


if __name__ == "__main__":
    sys.exit(main())
