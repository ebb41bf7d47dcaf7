#!/usr/bin/env python3
"""Requests the real zavo-worker answers while one local process holds many
half-open connections (some send nothing, some half a request header).

usage: bench/worker/held_connections.py <zavo-worker> [held] [seconds]
Prints how many of the ordinary requests made during the hold were answered."""
import http.client
import os
import re
import secrets
import select
import socket
import subprocess
import sys
import tempfile
import time


# The secret the desktop program would hand the worker at its start.
TOKEN = secrets.token_hex(32)


def start_worker(binary, data_dir):
    worker = subprocess.Popen(
        [binary, "--port", "0", "--data-dir", data_dir],
        env={**os.environ, "ZAVO_WORKER_TOKEN": TOKEN},
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    seen = b""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([worker.stderr], [], [], 0.2)
        if not ready:
            continue
        chunk = os.read(worker.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
        found = re.search(rb'"worker_listening".*?"port":(\d+)', seen)
        if found:
            return worker, int(found.group(1))
    worker.kill()
    worker.wait()
    sys.exit("the worker did not start")


def hold(port, count):
    held = []
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        if i % 2:
            s.sendall(b"GET /canal/estado HTTP/1.1\r\nHost: 127.0.0.1")  # never finished
        held.append(s)
    return held


def ask(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
    try:
        connection.request("GET", "/canal/estado", headers={"Authorization": f"Bearer {TOKEN}"})
        return connection.getresponse().status == 200
    except OSError:
        return False
    finally:
        connection.close()


def ask_for(port, seconds):
    """One request after another, each on a new connection, for `seconds`."""
    asked = answered = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        asked += 1
        answered += ask(port)
    return asked, answered


def main():
    binary = sys.argv[1]
    held_count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as data_dir:
        worker, port = start_worker(binary, data_dir)
        try:
            free_asked, free_answered = ask_for(port, seconds)
            held = hold(port, held_count)
            asked, answered = ask_for(port, seconds)
            dropped = 0
            for s in held:
                s.setblocking(False)
                try:
                    dropped += s.recv(1) == b""
                except BlockingIOError:
                    pass  # still open
                except OSError:
                    dropped += 1
                s.close()
            print(
                f"worker, no connections held, {seconds:g} s: "
                f"{free_answered} of {free_asked} requests answered"
            )
            print(
                f"worker, {held_count} half-open connections held, {seconds:g} s: "
                f"{answered} of {asked} requests answered "
                f"({dropped} of the held connections dropped by the worker)"
            )
        finally:
            worker.terminate()
            worker.wait()


if __name__ == "__main__":
    main()
