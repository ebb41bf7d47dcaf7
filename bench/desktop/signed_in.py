#!/usr/bin/env python3
"""The desktop program signed in, side by side with a bare WebKitGTK window
(engine defaults) showing the same built page on the same origin, both
talking to a real cloud service on loopback, in alternate rounds:

- start from a stored session to the workbench;
- PSS of the program's processes (host and web processes, not the worker)
  once a finished task of 5 000 events is open, then a 1 000 x 100 sheet of
  the work folder (read by the cloud service from a folder it may read);
- with that task open, 60 s of nothing happening: CPU of the host, its web
  processes and the worker as % of one core, and the requests their TCP
  connections sent, by destination (segments carrying data, read with ss).

The built interface talks to the cloud service at 127.0.0.1:8710 and the
program starts the real worker on 127.0.0.1:8765, so both ports must be free.
Run under a display (xvfb-run).

usage: bench/desktop/signed_in.py <build dir> <dist dir> [rounds]
(ZAVO_BENCH_SHOTS=<folder> keeps a screenshot of each program at each step;
ZAVO_BENCH_DESKTOP=<file> measures another build of zavo-desktop-bench)"""
import json
import os
import re
import select
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from launch import bench_env, stop
from proctree import comm, cpu_seconds, pss_kib, socket_inodes, tree

CLOUD = ("127.0.0.1", 8710)
WORKER_PORT = 8765
EVENTS = 5000
IDLE_SECONDS = 60
TASK = "Revisar contratos do trimestre"
TASK_ID = "bench-task-1"
SHEET = "planilha.csv"
SHEET_ROWS, SHEET_COLUMNS = 1000, 100

# Page-side steps, run in turn by the bench programs (paint_probe.hpp).
WORKBENCH = """
const root = document.querySelector('[data-state]');
return root && root.dataset.state === 'workbench' ? performance.timeOrigin + performance.now() : null;
"""
OPEN_TASK = """
const s = (window.__bench ??= { step: 0 });
if (s.step === 0) {
  const history = document.querySelector('button[title="Sessões anteriores"]');
  if (!history) return null;
  history.click();
  s.step = 1;
  return null;
}
if (s.step === 1) {
  const row = [...document.querySelectorAll('.history-choose')]
    .find((b) => b.textContent.includes(%s));
  if (!row) return null;
  row.click();
  s.step = 2;
  return null;
}
// the event stream of a finished task ends after its last event: then all are in
const done = performance.getEntriesByType('resource')
  .find((e) => e.name.includes('/api/tasks/%s/events') && e.responseEnd > 0);
return done ? performance.timeOrigin + done.responseEnd : null;
""" % (json.dumps(TASK), TASK_ID)
OPEN_SHEET = """
const s = window.__bench;
if (s.step === 2) {
  const row = [...document.querySelectorAll('.tree-row')]
    .find((r) => r.querySelector('.tree-name')?.textContent === %s);
  if (!row) return null;
  row.click();
  s.step = 3;
  return null;
}
const table = document.querySelector('.table-view');
return table && table.querySelectorAll('td').length > 0 ? performance.timeOrigin + performance.now() : null;
""" % json.dumps(SHEET)
SEED = """
localStorage.setItem('zavo:token', %s);
return Date.now();
"""


def port_free(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


def api(method, path, body=None, token=None):
    request = urllib.request.Request(
        f"http://{CLOUD[0]}:{CLOUD[1]}{path}", method=method,
        data=None if body is None else json.dumps(body).encode(),
        headers={"Content-Type": "application/json",
                 **({"Authorization": f"Bearer {token}"} if token else {})})
    with urllib.request.urlopen(request, timeout=10) as response:
        return json.loads(response.read() or b"null")


def start_cloud(build, data, files):
    proc = subprocess.Popen([f"{build}/bin/zavo-cloud", "--listen", f"{CLOUD[0]}:{CLOUD[1]}",
                             "--data", data, "--direct-root", files], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    for _ in range(200):
        if not port_free(CLOUD[1]):
            return proc
        time.sleep(0.05)
    raise SystemExit("the cloud service did not start")


def event(seq, tool, at, **fields):
    return {"id": str(seq), "tool_name": tool, "status": "done",
            "verb_human": f"Passo {seq}: {tool.replace('_', ' ')} em contratos/cliente-{seq}.docx",
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(at)),
            "detail": {"path": f"contratos/cliente-{seq}.docx"}, **fields}


def add_finished_task(db_path, email):
    """A done task with EVENTS events, written where the service keeps them."""
    tools = ["file_read", "dir_list", "file_write", "shell_execute", "file_search", "file_read"]
    now = time.time()
    events, turn = [], 0
    while len(events) < EVENTS - 1:
        turn += 1
        at = now - (EVENTS - len(events)) * 0.2
        events.append(event(len(events) + 1, "__turn__", at,
                            detail={"turn": turn, "max_turns": 500}))
        for c in range(1, 4):
            events.append(event(len(events) + 1, "__stream__", at, status="running",
                                detail={"text": "Vou ler os contratos. " * c, "turn": turn}))
        events.append(event(len(events) + 1, "__manchete__", at, detail={"texto": f"Etapa {turn}"}))
        for c in range(1 + turn % 4):
            events.append(event(len(events) + 1, tools[(turn + c) % 6], at))
    events = events[:EVENTS - 1]
    events.append(event(EVENTS, "", now, detail={"summary": "Contratos revisados."}))
    stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now))
    with sqlite3.connect(db_path, timeout=10) as db:
        (user_id,) = db.execute("SELECT id FROM users WHERE email = ?", (email,)).fetchone()
        task_id = TASK_ID
        perf = json.dumps({"total_tokens": 0, "total_turns": turn, "cache_hit_tokens": 0,
                           "cache_miss_tokens": 0})
        db.execute("INSERT INTO tasks (id, user_id, status, description, performance, "
                   "wall_clock_seconds, creditos_consumidos, created_at, updated_at) "
                   "VALUES (?, ?, 'done', ?, ?, 600, 0, ?, ?)",
                   (task_id, user_id, TASK, perf, stamp, stamp))
        db.executemany("INSERT INTO task_events (task_id, seq, body, final) VALUES (?, ?, ?, ?)",
                       [(task_id, i + 1, json.dumps(e), int(i == EVENTS - 1))
                        for i, e in enumerate(events)])


def write_sheet(folder):
    with open(f"{folder}/{SHEET}", "w") as f:
        f.write(",".join(f"Coluna {c}" for c in range(1, SHEET_COLUMNS + 1)) + "\n")
        for r in range(1, SHEET_ROWS + 1):
            f.write(",".join(str(r * 1000 + c) for c in range(1, SHEET_COLUMNS + 1)) + "\n")


SS_LINE = re.compile(r"\S+\s+\d+\s+\d+\s+(\S+):(\d+)\s+(\S+):(\d+).*?ino:(\d+)")


def connection_segments(pids):
    """Client sockets of the processes: inode -> (destination, data segments sent)."""
    inodes = socket_inodes(pids)
    out = subprocess.run(["ss", "-tinoeH"], capture_output=True, text=True).stdout
    found = {}
    # ss prints a socket's details on the line after its addresses
    lines = out.splitlines()
    for i, line in enumerate(lines):
        m = SS_LINE.match(line)
        if not m or m.group(5) not in inodes:
            continue
        local_port, peer, peer_port = int(m.group(2)), m.group(3), int(m.group(4))
        if local_port in (CLOUD[1], WORKER_PORT):
            continue  # the worker's own server side
        names = {CLOUD[1]: "cloud service", WORKER_PORT: "worker"}
        where = names.get(peer_port, f"{peer}:{peer_port}") if peer.startswith("127.") or \
            peer.startswith("[::1]") else f"{peer}:{peer_port} (not loopback)"
        details = " ".join(lines[i:i + 2])
        segs = re.search(r"data_segs_out:(\d+)", details)
        found[m.group(5)] = (where, int(segs.group(1)) if segs else 0)
    return found


def idle(proc):
    """CPU % of one core and requests by destination over IDLE_SECONDS."""
    first, last = {}, {}
    before = cpu_seconds(proc.pid)
    started = time.time()
    while time.time() - started < IDLE_SECONDS:
        for inode, (where, segs) in connection_segments(tree(proc.pid)).items():
            first.setdefault(inode, (where, segs if time.time() - started < 0.5 else 0))
            last[inode] = (where, segs)
        time.sleep(0.25)
    used = cpu_seconds(proc.pid) - before
    requests = {}
    for inode, (where, segs) in last.items():
        requests[where] = requests.get(where, 0) + segs - first[inode][1]
    return used / IDLE_SECONDS * 100.0, {k: v for k, v in requests.items() if v}


def launch(argv, cwd, env, ready):
    with open(f"{cwd}/ready.js", "w") as f:
        f.write(ready)
    return subprocess.Popen(argv, cwd=cwd, env=dict(env, ZAVO_BENCH_READY=f"{cwd}/ready.js"),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)


class Marks:
    """The READY<n> lines a bench program prints (READY alone is the first)."""

    def __init__(self, proc):
        self.proc, self.seen, self.pending = proc, {}, b""

    def wait(self, step, limit=90):
        """Epoch milliseconds of step `step`."""
        deadline = time.time() + limit
        while step not in self.seen and time.time() < deadline:
            if not select.select([self.proc.stdout], [], [], 0.5)[0]:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                break
            self.pending += chunk
            *lines, self.pending = self.pending.split(b"\n")
            for line in lines:
                m = re.match(rb"READY(\d*) ([\d.]+)", line)
                if m:
                    self.seen[int(m.group(1) or 1)] = float(m.group(2))
        if step not in self.seen:
            raise SystemExit(f"{self.proc.args[0]}: step {step} did not come")
        return self.seen[step]


def end_strays(folder):
    """Helpers the toolkit started for the programs (an accessibility bus) outlive them."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if folder.encode() in f.read():
                        os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


def seed(argv, cwd, env, token):
    """Stores the session in the program's own data folder, as a signed-in user has."""
    proc = launch(argv, cwd, env, SEED % json.dumps(token))
    Marks(proc).wait(1)
    time.sleep(3)  # the engine writes local storage to disk on its own schedule
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    stop(proc)


def measure(argv, cwd, env, with_idle):
    started = time.time() * 1000.0
    proc = launch(argv, cwd, env, WORKBENCH + "//--\n" + OPEN_TASK + "//--\n" + OPEN_SHEET)
    try:
        steps = Marks(proc)
        workbench = steps.wait(1)
        figures = {"start": workbench - started}
        for step, what in ((2, "task"), (3, "sheet")):
            steps.wait(step)
            time.sleep(3)  # let the page settle before reading memory
            pids = tree(proc.pid)
            if os.environ.get("ZAVO_BENCH_SHOTS"):
                name = os.path.basename(argv[0])
                subprocess.run(["import", "-window", "root",
                                f"{os.environ['ZAVO_BENCH_SHOTS']}/{name}-{what}.png"])
            figures[what] = sum(pss_kib(p) for p in pids if comm(p) != "zavo-worker") / 1024.0
            figures["worker"] = sum(pss_kib(p) for p in pids if comm(p) == "zavo-worker") / 1024.0
        if with_idle:
            time.sleep(5)
            figures["cpu"], figures["requests"] = idle(proc)
        return figures
    finally:
        stop(proc)


def main():
    build, dist = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    for port, what in ((CLOUD[1], "cloud service"), (WORKER_PORT, "worker")):
        if not port_free(port):
            raise SystemExit(f"port {port} ({what}) is taken: stop what holds it first")
    print("load average at start:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    work = tempfile.mkdtemp()
    cloud = None
    try:
        files = f"{work}/files"
        os.makedirs(files)
        write_sheet(files)
        cloud = start_cloud(build, f"{work}/cloud", files)
        email = "bancada@zavo.test"
        terms = api("GET", "/api/auth/termos")
        token = api("POST", "/api/auth/register", {
            "email": email, "password": "senha-forte-123", "display_name": "Ana Bancada",
            "documento": "529.982.247-25", "aceite_termos_versao": terms["versao"]})["access_token"]
        add_finished_task(f"{work}/cloud/zavo-cloud.db", email)
        # the work folder chosen in an earlier session
        api("POST", "/api/scope", {"root_path": files, "allowed_paths": [],
                                   "autonomy_level": "ask_on_irreversible"}, token)

        os.makedirs(f"{work}/app")
        desktop = os.environ.get("ZAVO_BENCH_DESKTOP", f"{build}/bench/desktop/zavo-desktop-bench")
        shutil.copy(desktop, f"{work}/app/zavo-desktop")
        shutil.copytree(f"{build}/bin/zavo-worker", f"{work}/app/zavo-worker")
        programs = {
            "zavo-desktop": [f"{work}/app/zavo-desktop"],
            "bare WebKitGTK": [f"{build}/bench/desktop/bare-webkit-window", dist],
        }
        envs = {}
        for name, argv in programs.items():
            home = f"{work}/home-{len(envs)}"
            envs[name] = bench_env(HOME=home, XDG_DATA_HOME=f"{home}/data",
                              XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache")
            os.makedirs(home)
            seed(argv, home, envs[name], token)
        results = {name: [] for name in programs}
        for _ in range(rounds):
            for name, argv in programs.items():
                results[name].append(measure(argv, envs[name]["HOME"], envs[name],
                                             with_idle=name == "zavo-desktop"))
        print(f"signed in, {rounds} alternate rounds (medians)")
        medians = {}
        for name, runs in results.items():
            medians[name] = [statistics.median(r[k] for r in runs)
                             for k in ("start", "task", "sheet")]
            start, task, sheet = medians[name]
            print(f"{name:15s} stored session to workbench {start:7.1f} ms   PSS with the "
                  f"{EVENTS}-event task open {task:6.1f} MiB, then the {SHEET_ROWS} x "
                  f"{SHEET_COLUMNS} sheet {sheet:6.1f} MiB "
                  f"(worker apart: {statistics.median(r['worker'] for r in runs):.1f} MiB)")
        z, b = medians["zavo-desktop"], medians["bare WebKitGTK"]
        print(f"ratio           start {z[0] / b[0]:.2f}x (target <= 1.05x)   PSS task "
              f"{z[1] / b[1]:.2f}x, sheet {z[2] / b[2]:.2f}x (target <= 0.90x)")
        runs = results["zavo-desktop"]
        print(f"idle {IDLE_SECONDS} s with the finished task open: CPU of host + web processes + "
              f"worker {statistics.median(r['cpu'] for r in runs):.2f} % of one core "
              f"(target < 1 %)   ({', '.join(format(r['cpu'], '.2f') for r in runs)})")
        for i, r in enumerate(runs, 1):
            shown = ", ".join(f"{k}: {v}" for k, v in sorted(r["requests"].items())) or "none"
            print(f"  round {i}: requests sent by destination: {shown}")
        print("load average at end:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    finally:
        if cloud:
            stop(cloud)
        end_strays(work)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
