#!/usr/bin/env python3
"""A page server for the browser test, on a free port of 127.0.0.1 (of [::1] when a third argument
"ipv6" is given): serves the files of a folder and stores the body of each POST to
/result/<name> as <name> in the output folder. It prints the
port on its first line, then one line "result <name>" per stored result and one line "note <text>"
per page served and per POST to /note, the page's account of its steps, and "note posted <path>"
as any other POST arrives. /redirect-to?u answers
302 to the address u (percent-encoded), as a page's server that sends its visitors elsewhere.
A file served once is answered from "<file>.later" from then on when that file exists, as a
server that answers a second request for the same address with other bytes. A page asked for with
"sandbox=1" in its query is served with the header "Content-Security-Policy: sandbox allow-scripts":
the browser gives that document an opaque origin while its address stays this server's."""
import http.server
import pathlib
import socket
import sys
import threading
import urllib.parse


def main():
    root = pathlib.Path(sys.argv[1])
    output = pathlib.Path(sys.argv[2])
    lock = threading.Lock()
    served = set()

    def say(line):
        # Requests are served on threads of their own; a line is written whole or not at all.
        with lock:
            sys.stdout.write(line + '\n')
            sys.stdout.flush()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(root), **kwargs)

        def do_GET(self):
            say('note served ' + self.path.split('?', 1)[0])
            if self.redirected():
                return
            self.answer_later_bytes()
            super().do_GET()

        def end_headers(self):
            if 'sandbox=1' in self.path.partition('?')[2].split('&'):
                self.send_header('Content-Security-Policy', 'sandbox allow-scripts')
            super().end_headers()

        def answer_later_bytes(self):
            path = self.path.split('?', 1)[0]
            with lock:
                again = path in served
                served.add(path)
            if again and (root / (path.lstrip('/') + '.later')).is_file():
                self.path = path + '.later'


        def redirected(self):
            path, _, query = self.path.partition('?')
            if path != '/redirect-to':
                return False
            self.send_response(302)
            self.send_header('Location', urllib.parse.unquote(query))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return True

        def do_POST(self):
            if self.path != '/note':
                say('note posted ' + self.path.split('?', 1)[0])
            length = int(self.headers.get('Content-Length', '0'))
            if self.redirected():
                self.rfile.read(length)
                return
            if self.path == '/note':
                text = self.rfile.read(length).decode('utf-8', 'replace')
                self.send_response(204)
                self.end_headers()
                say('note ' + ' '.join(text.split()))
                return
            name = self.path.rsplit('/', 1)[-1]
            if not self.path.startswith('/result/') or not name.isidentifier():
                self.send_error(404)
                return
            (output / name).write_bytes(self.rfile.read(length))
            self.send_response(204)
            self.end_headers()
            say('result ' + name)

        def log_message(self, *args):
            pass

    class Server(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6 if sys.argv[3:] == ['ipv6'] else socket.AF_INET

    server = Server(('::1' if Server.address_family == socket.AF_INET6 else '127.0.0.1', 0), Handler)
    say(str(server.server_address[1]))
    server.serve_forever()


if __name__ == '__main__':
    main()
