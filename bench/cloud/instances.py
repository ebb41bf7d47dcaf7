#!/usr/bin/env python3
"""zavo-cloud on one SQLite file vs one and two instances on one PostgreSQL
database: GET /api/tasks throughput, and sign-in throughput (Argon2id-bound)
named separately. Prints figures; asserts nothing.

usage: instances.py ZAVO_CLOUD_BINARY POSTGRESQL_URL [SECONDS]
"""

import http.client
import json
import os
import shutil
import sys
import tempfile
import threading
import time

from cloud_process import start_cloud

CLIENTS = 16
TASKS = 200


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


def rate(ports, seconds, one_request):
    """Requests per second of CLIENTS threads spread over `ports`."""
    done = [0] * CLIENTS
    stop = time.monotonic() + seconds

    def client(i):
        port = ports[i % len(ports)]
        while time.monotonic() < stop:
            one_request(port)
            done[i] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) / (time.monotonic() - t0)


def deployment(binary, root, name, database=None, count=1):
    """Starts `count` instances sharing one data folder's secrets."""
    procs, ports = [], []
    first = os.path.join(root, name + "-0")
    for i in range(count):
        data = os.path.join(root, f"{name}-{i}")
        if i > 0:
            os.makedirs(data, exist_ok=True)
            shutil.copy(os.path.join(first, "secrets.json"), data)
        log = open(os.path.join(root, f"{name}-{i}.log"), "w")
        proc, port = start_cloud(binary, data, log, database)
        procs.append(proc)
        ports.append(port)
    return procs, ports


def fill(port, email):
    body = {
        "email": email,
        "password": "senha-forte-1",
        "display_name": "Conta de Teste",
        "documento": "123.456.789-01",
        "aceite_termos_versao": "2026-01",
    }
    status, j = call(port, "POST", "/api/auth/register", body)
    if status != 200:
        raise RuntimeError(j)
    token = j["access_token"]
    for i in range(TASKS):
        call(port, "POST", "/api/tasks", {"description": f"tarefa {i}"}, token)
    return token


def main():
    binary, url = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = tempfile.mkdtemp(prefix="zavo-instances-bench-")
    started = []
    try:
        setups = [("SQLite, 1 instância", None, 1), ("PostgreSQL, 1 instância", url, 1)]
        results = []
        for title, database, count in setups:
            name = "s" if database is None else "p"
            procs, ports = deployment(binary, root, name, database, count)
            started += procs
            token = fill(ports[0], f"bench-{name}@example.com")
            results.append((title, ports, token))
        # A second instance beside the PostgreSQL one, on the same database.
        data = os.path.join(root, "p-1")
        os.makedirs(data)
        shutil.copy(os.path.join(root, "p-0", "secrets.json"), data)
        proc, port = start_cloud(binary, data, open(os.path.join(root, "p-1.log"), "w"), url)
        started.append(proc)
        results.append(("PostgreSQL, 2 instâncias", results[1][1] + [port], results[1][2]))

        print(f"GET /api/tasks ({TASKS} tarefas, {CLIENTS} clientes, {seconds:.0f} s):")
        for title, ports, token in results:
            r = rate(ports, seconds, lambda p, t=token: call(p, "GET", "/api/tasks", None, t))
            print(f"  {title}: {r:.0f} pedidos/s")

        print(f"Entradas (POST /api/auth/login, senha certa, {CLIENTS} clientes, {seconds:.0f} s):")
        for title, ports, _ in results:
            email = "bench-s@example.com" if "SQLite" in title else "bench-p@example.com"
            body = {"email": email, "password": "senha-forte-1"}
            r = rate(ports, seconds, lambda p, b=body: call(p, "POST", "/api/auth/login", b))
            print(f"  {title}: {r:.1f} entradas/s")
    finally:
        for p in started:
            p.terminate()
        for p in started:
            p.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
