#!/usr/bin/env python3
"""A page server for the browser test, on a free port of 127.0.0.1: serves the files of a folder
and stores the body of each POST to /result/<name> as <name> in the output folder. It prints the
port on its first line, then one line "result <name>" per stored result."""
import http.server
import pathlib
import sys


def main():
    root = pathlib.Path(sys.argv[1])
    output = pathlib.Path(sys.argv[2])

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(root), **kwargs)

        def do_POST(self):
            name = self.path.rsplit('/', 1)[-1]
            if not self.path.startswith('/result/') or not name.isidentifier():
                self.send_error(404)
                return
            length = int(self.headers.get('Content-Length', '0'))
            (output / name).write_bytes(self.rfile.read(length))
            self.send_response(204)
            self.end_headers()
            print('result ' + name, flush=True)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
