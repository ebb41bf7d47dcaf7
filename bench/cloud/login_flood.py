#!/usr/bin/env python3
"""Peak memory of zavo-cloud under simultaneous wrong-password logins.

usage: bench/cloud/login_flood.py [zavo-cloud executable] [logins]
Starts the service on a free loopback port with a throw-away data folder,
creates one account, resets the peak, sends `logins` (default 100) wrong
password logins for it at the same moment and prints the answers and the
service's peak resident memory (VmHWM) during the flood."""
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} missing from /proc/{pid}/status")


def post(port, path, body, timeout=120):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        res = conn.getresponse()
        return res.status, json.loads(res.read() or b"null")
    finally:
        conn.close()


def start(binary, data, log):
    proc = subprocess.Popen(
        [binary, "--listen", "127.0.0.1:0", "--data", data], stderr=log, stdout=subprocess.DEVNULL
    )
    for _ in range(400):
        time.sleep(0.025)
        with open(log.name) as f:
            m = re.search(r'"listening".*127\.0\.0\.1:([0-9]+)', f.read())
        if m:
            return proc, int(m.group(1))
        if proc.poll() is not None:
            break
    proc.kill()
    raise RuntimeError("zavo-cloud did not start")


def flood(port, email, count):
    answers = []
    lock = threading.Lock()
    barrier = threading.Barrier(count, timeout=60)

    def guess(i):
        try:
            barrier.wait()
            status, body = post(port, "/api/auth/login", {"email": email, "password": f"chute-{i}"})
        except (OSError, threading.BrokenBarrierError) as e:
            status, body = type(e).__name__, None
        with lock:
            answers.append((status, (body or {}).get("detail", "")))

    threads = [threading.Thread(target=guess, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/zavo-cloud"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    with tempfile.TemporaryDirectory(prefix="zavo-login-flood-") as tmp:
        with open(os.path.join(tmp, "stderr.log"), "w") as log:
            proc, port = start(binary, os.path.join(tmp, "dados"), log)
            try:
                email = "alvo@exemplo.com.br"
                status, _ = post(
                    port,
                    "/api/auth/register",
                    {
                        "email": email,
                        "password": "senha-forte-1",
                        "display_name": "Conta Alvo",
                        "documento": "123.456.789-01",
                        "aceite_termos_versao": "2026-01",
                    },
                )
                if status != 200:
                    raise RuntimeError(f"registration answered {status}")
                time.sleep(0.5)
                # The registration's own hash must not count in the peak.
                with open(f"/proc/{proc.pid}/clear_refs", "w") as f:
                    f.write("5")
                before = status_kib(proc.pid, "VmRSS")
                began = time.monotonic()
                answers = flood(port, email, count)
                took = time.monotonic() - began
                peak = status_kib(proc.pid, "VmHWM")
            finally:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=30)
    tally = ", ".join(f"{s}×{n}" for s, n in sorted(Counter(a[0] for a in answers).items(), key=str))
    print(f"zavo-cloud login flood: {count} simultaneous wrong-password logins ({binary})")
    print(f"  answers: {tally}  in {took:.2f} s")
    for detail, n in Counter(a[1] for a in answers).most_common():
        print(f"    {n:3d} × {detail}")
    print(f"  resident before: {before / 1024:.1f} MiB   peak (VmHWM): {peak / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
