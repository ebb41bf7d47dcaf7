#!/usr/bin/env python3
"""Peak memory of zavo-cloud under simultaneous sign-in requests.

usage: bench/cloud/login_flood.py [zavo-cloud executable] [requests]
Starts the service on a free loopback port with a throw-away data folder and
sends `requests` (default 100) at the same moment, twice:
  1. wrong-password logins for one account, from one address;
  2. registrations of new accounts, each from its own loopback address
     (127.0.0.2, 127.0.0.3, …), so no per-address limit applies and every
     request asks for a password hash.
For each it prints the answers and the service's peak resident memory
(VmHWM, reset before the flood) next to its resident memory before."""
import http.client
import json
import os
import signal
import sys
import tempfile
import threading
import time

from cloud_process import start_cloud
from collections import Counter


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} missing from /proc/{pid}/status")


def post(port, path, body, source="127.0.0.1", before_sending=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
    try:
        conn.connect()
        if before_sending:
            before_sending()
        conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        res = conn.getresponse()
        return res.status, json.loads(res.read() or b"null")
    finally:
        conn.close()


def registration(email):
    return {
        "email": email,
        "password": "senha-forte-1",
        "display_name": "Conta de Teste",
        "documento": "123.456.789-01",
        "aceite_termos_versao": "2026-01",
    }


def flood(port, requests):
    """Sends (path, body, source) requests together: every connection is open
    before the first request leaves."""
    answers = []
    lock = threading.Lock()
    barrier = threading.Barrier(len(requests), timeout=60)

    def send(path, body, source):
        try:
            status, reply = post(port, path, body, source, before_sending=barrier.wait)
        except (OSError, threading.BrokenBarrierError) as e:
            status, reply = type(e).__name__, None
        detail = reply.get("detail", "") if isinstance(reply, dict) else ""
        with lock:
            answers.append((status, detail))

    threads = [threading.Thread(target=send, args=r) for r in requests]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def measure(pid, port, title, requests):
    time.sleep(0.5)
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # resets VmHWM to the present size
    before = status_kib(pid, "VmRSS")
    began = time.monotonic()
    answers = flood(port, requests)
    took = time.monotonic() - began
    peak = status_kib(pid, "VmHWM")
    tally = ", ".join(f"{s}×{n}" for s, n in sorted(Counter(a[0] for a in answers).items(), key=str))
    print(f"  {title}")
    print(f"    answers: {tally}  in {took:.2f} s")
    for detail, n in Counter(a[1] for a in answers if a[1]).most_common():
        print(f"      {n:3d} × {detail}")
    print(f"    resident before: {before / 1024:.1f} MiB   peak (VmHWM): {peak / 1024:.1f} MiB")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/zavo-cloud"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    print(f"zavo-cloud sign-in flood ({binary})")
    with tempfile.TemporaryDirectory(prefix="zavo-login-flood-") as tmp:
        with open(os.path.join(tmp, "stderr.log"), "w") as log:
            proc, port = start_cloud(binary, os.path.join(tmp, "dados"), log)
            try:
                email = "alvo@exemplo.com.br"
                status, _ = post(port, "/api/auth/register", registration(email))
                if status != 200:
                    raise RuntimeError(f"registration answered {status}")
                logins = [
                    ("/api/auth/login", {"email": email, "password": f"chute-{i}"}, "127.0.0.1")
                    for i in range(count)
                ]
                measure(proc.pid, port, f"{count} simultaneous wrong-password logins", logins)
                registrations = [
                    (
                        "/api/auth/register",
                        registration(f"nova{i}@exemplo.com.br"),
                        f"127.0.{(i + 2) // 256}.{(i + 2) % 256}",
                    )
                    for i in range(count)
                ]
                measure(
                    proc.pid,
                    port,
                    f"{count} simultaneous registrations from {count} addresses",
                    registrations,
                )
            finally:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=30)


if __name__ == "__main__":
    main()
