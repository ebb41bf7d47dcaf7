#!/usr/bin/env python3
"""What the interface's 5-second polls cost zavo-cloud for an account with
many tasks: bytes on the wire and the service's CPU time per idle poll of
GET /api/tasks and GET /api/staged (the poll as the interface sends it:
gzip accepted, the last answer's ETag in If-None-Match), and GET /api/tasks
answers a second on one instance with 16 keep-alive clients. Prints figures;
asserts nothing.

usage: polls.py ZAVO_CLOUD_BINARY [TASKS] [SECONDS]
"""

import http.client
import json
import multiprocessing
import os
import shutil
import socket
import sqlite3
import sys
import tempfile
import time

from cloud_process import start_cloud

CLIENTS = 16
# Idle polls: as many as fit in this time, at most the count (clock ticks
# are 10 ms, so many polls are needed to see a fraction of a millisecond).
IDLE_SECONDS = 3
IDLE_POLLS = 5000


def call(port, method, path, body=None, token=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        conn.request(method, path, json.dumps(body) if body is not None else None, headers)
        res = conn.getresponse()
        return res.status, json.loads(res.read() or b"null")
    finally:
        conn.close()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_answer(sock, buf):
    """One HTTP/1.1 answer from a keep-alive socket: (status, head, body, wire bytes, rest)."""
    while b"\r\n\r\n" not in buf:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        buf += chunk
    head, rest = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("closed")
        rest += chunk
    wire = len(head) + 4 + length
    return status, headers, rest[:length], wire, rest[length:]


def request_bytes(port, path, token, etag=None):
    text = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
    text += "Accept-Encoding: gzip, deflate\r\nOrigin: zavo://app\r\n"
    if etag:
        text += f"If-None-Match: {etag}\r\n"
    return (text + "\r\n").encode()


def idle_polls(pid, port, token, path):
    """Bytes of the answer and service CPU per poll, once the client holds the list."""
    sock = socket.create_connection(("127.0.0.1", port))
    buf = b""
    sock.sendall(request_bytes(port, path, token))
    status, headers, _, full_wire, buf = read_answer(sock, buf)
    etag = headers.get("etag")
    req = request_bytes(port, path, token, etag)
    sent = len(req)
    wire = 0
    statuses = set()
    polls = 0
    before = cpu_seconds(pid)
    stop = time.monotonic() + IDLE_SECONDS
    while polls < IDLE_POLLS and (polls < 10 or time.monotonic() < stop):
        sock.sendall(req)
        status, _, _, n, buf = read_answer(sock, buf)
        statuses.add(status)
        wire += n
        polls += 1
    used = cpu_seconds(pid) - before
    sock.close()
    return full_wire, wire / polls, sent, used / polls * 1000, sorted(statuses), polls


def client_loop(port, token, path, seconds, etag, queue):
    sock = socket.create_connection(("127.0.0.1", port))
    req = request_bytes(port, path, token, etag)
    buf = b""
    done = 0
    stop = time.monotonic() + seconds
    while time.monotonic() < stop:
        sock.sendall(req)
        status, _, _, _, buf = read_answer(sock, buf)
        if status in (200, 304):
            done += 1
    sock.close()
    queue.put(done)


def throughput(port, token, path, seconds, etag):
    queue = multiprocessing.Queue()
    procs = [
        multiprocessing.Process(target=client_loop, args=(port, token, path, seconds, etag, queue))
        for _ in range(CLIENTS)
    ]
    start = time.monotonic()
    for p in procs:
        p.start()
    total = sum(queue.get() for _ in procs)
    for p in procs:
        p.join()
    return total / (time.monotonic() - start)


def seed_tasks(db_file, user_id, count):
    perf = json.dumps(
        {"total_tokens": 1234, "total_turns": 3, "cache_hit_tokens": 0, "cache_miss_tokens": 0}
    )
    con = sqlite3.connect(db_file, timeout=30)
    rows = []
    for i in range(count):
        stamp = "2026-12-%02dT%02d:%02d:%02d.000Z" % (1 + i % 28, i % 24, i % 60, i % 60)
        rows.append(
            (
                "bench-task-%06d" % i,
                user_id,
                "done",
                "Tarefa de teste número %d: revisar os contratos da pasta e resumir" % i,
                "/home/ana/Documentos/Clientes",
                perf,
                stamp,
                stamp,
            )
        )
    con.executemany(
        "INSERT INTO tasks (id, user_id, status, description, scope_root_path, performance, "
        "wall_clock_seconds, creditos_consumidos, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?)",
        rows,
    )
    con.commit()
    con.close()


def main():
    binary = sys.argv[1]
    tasks = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    data = tempfile.mkdtemp(prefix="zavo-polls-")
    log = open(os.path.join(data, "cloud.log"), "w")
    proc, port = start_cloud(binary, os.path.join(data, "data"), log)
    try:
        status, auth = call(
            port,
            "POST",
            "/api/auth/register",
            {
                "email": "polls@example.com",
                "password": "senha-forte-1",
                "display_name": "Conta de Teste",
                "documento": "123.456.789-01",
                "aceite_termos_versao": "2026-01",
            },
        )
        if status != 200:
            raise RuntimeError(f"register: {status} {auth}")
        token = auth["access_token"]
        _, me = call(port, "GET", "/api/auth/me", token=token)
        seed_tasks(os.path.join(data, "data", "zavo-cloud.db"), me["id"], tasks)
        print(f"zavo-cloud, one instance on SQLite, {tasks} tasks, loopback")
        for path in ("/api/tasks", "/api/staged"):
            full, per_poll, sent, cpu_ms, statuses, polls = idle_polls(proc.pid, port, token, path)
            print(
                f"  idle poll of {path}: first answer {full} bytes; then {per_poll:.0f} bytes "
                f"back and {sent} sent per poll, service CPU {cpu_ms:.3f} ms per poll "
                f"(statuses {statuses}, {polls} polls)"
            )
        _, headers, _, _, _ = read_answer_once(port, token)
        etag = headers.get("etag")
        full = throughput(port, token, "/api/tasks", seconds, None)
        print(f"  GET /api/tasks, full answers, {CLIENTS} keep-alive clients: {full:.0f} answers/s")
        if etag:
            idle = throughput(port, token, "/api/tasks", seconds, etag)
            print(
                f"  GET /api/tasks with If-None-Match (unchanged list), {CLIENTS} clients: "
                f"{idle:.0f} answers/s"
            )
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        log.close()
        shutil.rmtree(data, ignore_errors=True)


def read_answer_once(port, token):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(request_bytes(port, "/api/tasks", token))
    answer = read_answer(sock, b"")
    sock.close()
    return answer


if __name__ == "__main__":
    main()
