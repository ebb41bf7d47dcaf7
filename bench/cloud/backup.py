#!/usr/bin/env python3
"""How long `zavo-cloud backup` takes for an account with 100 000 task
events, taken while the service runs, on SQLite and (given a PostgreSQL URL)
on PostgreSQL; and how long `zavo-cloud restore` takes to bring it back.
Prints figures; asserts nothing.

usage: backup.py ZAVO_CLOUD_BINARY [POSTGRESQL_URL] [EVENTS]
"""

import glob
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from cloud_process import start_cloud
from polls import call

TASKS = 100


def register(port):
    status, auth = call(
        port,
        "POST",
        "/api/auth/register",
        {
            "email": "copia@example.com",
            "password": "senha-forte-1",
            "display_name": "Conta de Teste",
            "documento": "123.456.789-01",
            "aceite_termos_versao": "2026-01",
        },
    )
    if status != 200:
        raise RuntimeError(f"register: {status} {auth}")
    _, me = call(port, "GET", "/api/auth/me", token=auth["access_token"])
    return me["id"]


def event_body(i):
    return json.dumps(
        {
            "tool_name": "__stream__",
            "status": "running",
            "detail": {"text": "Analisando o contrato número %s da pasta de clientes" % i},
            "timestamp": "2026-12-01T10:00:00.000Z",
            "verb_human": "escrevendo",
        }
    )


def seed_sqlite(db_file, user_id, events):
    con = sqlite3.connect(db_file, timeout=30)
    per_task = events // TASKS
    for t in range(TASKS):
        task = "copia-task-%04d" % t
        con.execute(
            "INSERT INTO tasks (id, user_id, status, description, performance, "
            "wall_clock_seconds, creditos_consumidos, created_at, updated_at, last_event_seq) "
            "VALUES (?, ?, 'done', ?, '{}', 0, 0, '2026-12-01T10:00:00.000Z', "
            "'2026-12-01T10:00:00.000Z', ?)",
            (task, user_id, "Tarefa %d" % t, per_task),
        )
        con.executemany(
            "INSERT INTO task_events (task_id, seq, body, final) VALUES (?, ?, ?, 0)",
            [(task, s, event_body(s)) for s in range(1, per_task + 1)],
        )
    con.commit()
    con.close()


def psql():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))
    return found[-1] if found else "psql"


def seed_postgres(url, user_id, events):
    per_task = events // TASKS
    body = event_body("NUMERO").replace("'", "''")
    sql = (
        "INSERT INTO tasks (id, user_id, status, description, performance, wall_clock_seconds, "
        "creditos_consumidos, created_at, updated_at, last_event_seq) "
        f"SELECT 'copia-task-' || t, '{user_id}', 'done', 'Tarefa ' || t, '{{}}', 0, 0, "
        f"'2026-12-01T10:00:00.000Z', '2026-12-01T10:00:00.000Z', {per_task} "
        f"FROM generate_series(1, {TASKS}) t;"
        "INSERT INTO task_events (task_id, seq, body, final) "
        f"SELECT 'copia-task-' || t, s, replace('{body}', 'NUMERO', (t * 100000 + s)::text), 0 FROM generate_series(1, {TASKS}) t, "
        f"generate_series(1, {per_task}) s;"
    )
    subprocess.run([psql(), "-q", "-v", "ON_ERROR_STOP=1", url, "-c", sql], check=True)


def timed(args):
    started = time.monotonic()
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)
    return time.monotonic() - started


def measure(binary, events, database=None, restore_url=None):
    data = tempfile.mkdtemp(prefix="zavo-copia-")
    folder = os.path.join(data, "data")
    log = open(os.path.join(data, "cloud.log"), "w")
    proc, port = start_cloud(binary, folder, log, database=database)
    try:
        user = register(port)
        if database:
            seed_postgres(database, user, events)
        else:
            seed_sqlite(os.path.join(folder, "zavo-cloud.db"), user, events)
        copy = os.path.join(data, "copia.bin")
        args = [binary, "backup", "--to", copy, "--data", folder]
        if database:
            args += ["--database", database]
        secs = timed(args)
        engine = "PostgreSQL (pg_dump)" if database else "SQLite (online backup)"
        print(
            f"  {engine}: backup of {events} events in {secs:.2f} s while the service runs, "
            f"{os.path.getsize(copy) / 1e6:.1f} MB"
        )
        fresh = os.path.join(data, "restaurada")
        args = [binary, "restore", "--from", copy, "--data", fresh, "--secrets"]
        args.append(os.path.join(folder, "secrets.json"))
        if restore_url:
            args += ["--database", restore_url]
        if database and not restore_url:
            return
        print(f"  {engine}: restore in {timed(args):.2f} s")
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        log.close()
        shutil.rmtree(data, ignore_errors=True)


def main():
    binary = sys.argv[1]
    url = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    events = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    print(f"zavo-cloud backup and restore, {events} task events over {TASKS} tasks")
    measure(binary, events)
    if url:
        # Two databases of their own in that cluster: the service's and the restore's.
        base, _, _ = url.rpartition("/")
        names = ["zavo_copia_origem", "zavo_copia_destino"]
        for name in names:
            subprocess.run([psql(), "-q", url, "-c", f"DROP DATABASE IF EXISTS {name} WITH (FORCE)"],
                           check=True, capture_output=True)
            subprocess.run([psql(), "-q", url, "-c", f"CREATE DATABASE {name}"], check=True)
        try:
            measure(binary, events, database=f"{base}/{names[0]}", restore_url=f"{base}/{names[1]}")
        finally:
            for name in names:
                subprocess.run(
                    [psql(), "-q", url, "-c", f"DROP DATABASE IF EXISTS {name} WITH (FORCE)"],
                    check=False,
                )

if __name__ == "__main__":
    main()
