#!/usr/bin/env python3
"""zavo-cloud on one SQLite file vs one and two instances on one PostgreSQL
database: delivery latency of task events to 1 000 event streams (split over
the two instances), GET /api/tasks throughput, and sign-in throughput
(Argon2id-bound) named separately. Prints figures; asserts nothing.

usage: instances.py ZAVO_CLOUD_BINARY POSTGRESQL_URL [SECONDS]
"""

import http.client
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from asking_model import MODEL, start_asking_model
from cloud_process import start_cloud
from event_streams import percentile, stream_latency

CLIENTS = 16
TASKS = 200
ACCOUNTS = 4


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
    """Successful requests per second of CLIENTS threads spread over `ports`
    (`one_request(port, client)` returns the status), and the refusals."""
    done = [0] * CLIENTS
    refused = [0] * CLIENTS
    stop = time.monotonic() + seconds

    def client(i):
        port = ports[i % len(ports)]
        while time.monotonic() < stop:
            if one_request(port, i) == 200:
                done[i] += 1
            else:
                refused[i] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) / (time.monotonic() - t0), sum(refused)


def pin(procs, cores):
    """Pins each process, every thread of it, to one core (None: any core)."""
    for proc, core in zip(procs, cores):
        cpus = "0-1023" if core is None else str(core)
        subprocess.run(["taskset", "-a", "-p", "-c", cpus, str(proc.pid)], check=True,
                       stdout=subprocess.DEVNULL)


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
        proc, port = start_cloud(binary, data, log, database, root)
        procs.append(proc)
        ports.append(port)
    return procs, ports


def account_email(name, i):
    return f"bench-{name}@example.com" if i == 0 else f"bench-{name}-{i}@example.com"


def register(port, email):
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
    return j["access_token"]


def fill(port, email):
    token = register(port, email)
    for i in range(TASKS):
        call(port, "POST", "/api/tasks", {"description": f"tarefa {i}"}, token)
    return token


def use_model(port, token, url, folder):
    """Makes the scripted model the account's active profile, and `folder`
    (on the service's own disk) its work folder."""
    os.makedirs(folder, exist_ok=True)
    scope = {"root_path": folder, "allowed_paths": [], "autonomy_level": "ask_on_irreversible"}
    status, j = call(port, "POST", "/api/scope", scope, token)
    if status != 200:
        raise RuntimeError(j)
    body = {"label": "Modelo de medição", "wire_format": "openai-compatible", "base_url": url,
            "model": MODEL, "context_window_tokens": 64000}
    call(port, "POST", "/api/model-profiles", body, token)
    _, profiles = call(port, "GET", "/api/model-profiles", None, token)
    profile = next(p for p in profiles if p["base_url"] == url)
    call(port, "POST", f"/api/model-profiles/{profile['id']}/activate", None, token)


def main():
    # a thousand streams, and their server ends, each take a descriptor
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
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
            token = fill(ports[0], account_email(name, 0))
            for i in range(1, ACCOUNTS):
                register(ports[0], account_email(name, i))
            results.append((title, ports, token))
        # A second instance beside the PostgreSQL one, on the same database.
        data = os.path.join(root, "p-1")
        os.makedirs(data)
        shutil.copy(os.path.join(root, "p-0", "secrets.json"), data)
        proc, port = start_cloud(binary, data, open(os.path.join(root, "p-1.log"), "w"), url, root)
        started.append(proc)
        results.append(("PostgreSQL, 2 instâncias", results[1][1] + [port], results[1][2]))

        model, model_url = start_asking_model()
        print("Entrega de eventos a 1000 fluxos (20 tarefas; do carimbo do evento à chegada):")
        for title, ports, token in (results[0], results[2]):
            use_model(ports[0], token, model_url, os.path.join(root, "pasta-" + title[:2]))
            lat = stream_latency(call, ports, token)
            print(f"  {title}: {len(lat)} entregas, p50 {percentile(lat, 50) * 1000:.1f} ms, "
                  f"p99 {percentile(lat, 99) * 1000:.1f} ms")
        model.shutdown()

        def list_tasks(token):
            return lambda p, _: call(p, "GET", "/api/tasks", None, token)[0]

        print(f"GET /api/tasks ({TASKS} tarefas, {CLIENTS} clientes, {seconds:.0f} s, "
              "clientes divididos igualmente entre as instâncias):")
        for title, ports, token in results:
            r, _ = rate(ports, seconds, list_tasks(token))
            print(f"  {title}: {r:.0f} pedidos/s")
        # Each instance on a core of its own: the one instance on core 0, the
        # two on cores 0 and 1; the clients and PostgreSQL on any core.
        pg = [p for p in started if p is not started[0]]
        print("  com cada instância fixada num núcleo (taskset):")
        for title, ports, token in results[1:]:
            pin(pg, [0, 1] if len(ports) > 1 else [0, None])
            r, _ = rate(ports, seconds, list_tasks(token))
            print(f"    {title}: {r:.0f} pedidos/s")
        pin(pg, [None, None])

        # Argon2id bounds sign-in: four accounts, four clients each, so that
        # no account reaches its limit of five attempts at once.
        print(f"Entradas com Argon2id (POST /api/auth/login, senha certa, {CLIENTS} clientes "
              f"em {ACCOUNTS} contas, {seconds:.0f} s):")
        for title, ports, _ in results:
            name = "s" if "SQLite" in title else "p"
            bodies = [{"email": account_email(name, i), "password": "senha-forte-1"}
                      for i in range(ACCOUNTS)]
            r, refused = rate(ports, seconds, lambda p, i, b=bodies: call(
                p, "POST", "/api/auth/login", b[i % ACCOUNTS])[0])
            print(f"  {title}: {r:.1f} entradas/s ({refused} recusadas)")
    finally:
        for p in started:
            p.terminate()
        for p in started:
            p.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
