"""Serves a folder on loopback, slowly, so the test can watch a download.

usage: update_server.py <folder> <port file>
Writes the port it bound (a free one) to <port file>. Files are sent with
their length, in 16 KiB pieces 80 ms apart (about 200 KB/s); a missing file is 404.
Two paths play a hostile server, for any file of the folder:
  /sem-fim/<file>    the file and then more, without a length (at most 256 MiB)
  /gotejando/<file>  2 bytes a second, with the file's length (at most 10 min)
Each of those logs the bytes it sent when it stops.
"""
import http.server
import os
import sys
import time

folder, port_file = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url_path = self.path.split("?")[0]
        mode = url_path.split("/")[1] if url_path.count("/") > 1 else ""
        path = os.path.join(folder, os.path.basename(url_path))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        self.send_response(200)
        if mode != "sem-fim":
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if mode in ("sem-fim", "gotejando"):
            self.hostile(path, mode)
            return
        with open(path, "rb") as f:
            while True:
                piece = f.read(16384)
                if not piece:
                    break
                self.wfile.write(piece)
                self.wfile.flush()
                if path.endswith(".tar.gz"):
                    time.sleep(0.08)

    def hostile(self, path, mode):
        sent = 0
        try:
            if mode == "sem-fim":
                with open(path, "rb") as f:
                    data = f.read()
                self.wfile.write(data)
                sent += len(data)
                filler = b"\0" * 65536
                while sent < 256 << 20:
                    self.wfile.write(filler)
                    sent += len(filler)
            else:
                with open(path, "rb") as f:
                    data = f.read(1200)
                for at in range(0, len(data), 2):
                    self.wfile.write(data[at : at + 2])
                    self.wfile.flush()
                    sent += 2
                    time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass
        print(f"{mode}: sent {sent} bytes", flush=True)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
