"""Serves a folder on loopback, slowly, so the test can watch a download.

usage: update_server.py <folder> <port file>
Writes the port it bound (a free one) to <port file>. Files are sent with
their length, in 16 KiB pieces 80 ms apart (about 200 KB/s); a missing file is 404.
"""
import http.server
import os
import sys
import time

folder, port_file = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = os.path.join(folder, os.path.basename(self.path.split("?")[0]))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                piece = f.read(16384)
                if not piece:
                    break
                self.wfile.write(piece)
                self.wfile.flush()
                if path.endswith(".tar.gz"):
                    time.sleep(0.08)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
