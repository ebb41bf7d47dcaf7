"""Delivery latency of task events to many event streams at once: tasks that
keep asking questions, each question answered on the instance running the
task, and every stream timing each event from the time stamp the service
gave it to its arrival (one clock: all on this machine)."""

import asyncio
import datetime
import json
import time

ROUNDS = 5


def _epoch(stamp):
    t = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ")
    return t.replace(tzinfo=datetime.timezone.utc).timestamp()


async def _stream(port, task_id, token, seen, opened):
    reader, writer = await asyncio.open_connection("127.0.0.1", port, limit=1 << 20)
    writer.write(
        (f"GET /api/tasks/{task_id}/events?token={token} HTTP/1.1\r\n"
         f"Host: 127.0.0.1:{port}\r\nAccept: text/event-stream\r\n\r\n").encode())
    await writer.drain()
    status = await reader.readline()
    while (await reader.readline()).strip():
        pass
    opened.append(status.split()[1] == b"200")
    try:
        while line := await reader.readline():
            if line.startswith(b"data:"):
                arrived = time.time()
                seen.append((arrived, line[5:]))
    finally:
        writer.close()


def _pending(call, port, token, tasks):
    _, staged = call(port, "GET", "/api/staged", None, token)
    return [c["id"] for c in staged if c["task_id"] in tasks and c["status"] == "pending"]


async def _wait_pending(call, port, token, tasks, avoid):
    """The tasks' open questions once each task has a new one (bounded)."""
    loop = asyncio.get_running_loop()
    ids = []
    for _ in range(600):
        ids = await loop.run_in_executor(None, _pending, call, port, token, tasks)
        if len(ids) == len(tasks) and not set(ids) & avoid:
            return ids
        await asyncio.sleep(0.05)
    raise RuntimeError(f"tasks did not ask again: {len(ids)} of {len(tasks)}")


async def _measure(call, ports, token, task_count, stream_count):
    loop = asyncio.get_running_loop()
    run_at = ports[0]
    tasks = set()
    for i in range(task_count):
        _, j = await loop.run_in_executor(
            None, call, run_at, "POST", "/api/tasks", {"description": f"perguntas {i}"}, token)
        tasks.add(j["task_id"])
    order = sorted(tasks)
    ids = await _wait_pending(call, run_at, token, tasks, set())
    seen, opened = [], []
    streams = [
        asyncio.create_task(
            _stream(ports[i % len(ports)], order[i % task_count], token, seen, opened))
        for i in range(stream_count)
    ]
    for _ in range(600):
        if len(opened) == stream_count:
            break
        await asyncio.sleep(0.05)
    if len(opened) < stream_count or not all(opened):
        raise RuntimeError(f"streams open: {sum(opened)} of {stream_count}")
    since = time.time()
    for _ in range(ROUNDS):
        for qid in ids:
            await loop.run_in_executor(None, call, run_at, "POST", f"/api/questions/{qid}/answer",
                                       {"choice": "sim"}, token)
        ids = await _wait_pending(call, run_at, token, tasks, set(ids))
    await asyncio.sleep(1.0)
    for s in streams:
        s.cancel()
    await asyncio.gather(*streams, return_exceptions=True)
    latencies = []
    for arrived, data in seen:
        stamp = json.loads(data).get("timestamp")
        if stamp and _epoch(stamp) >= since:
            latencies.append(arrived - _epoch(stamp))
    return sorted(latencies)


def stream_latency(call, ports, token, task_count=20, stream_count=1000):
    """Sorted delivery latencies (s) of the events published during the rounds."""
    return asyncio.run(_measure(call, ports, token, task_count, stream_count))


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(p / 100 * len(sorted_values)))]
