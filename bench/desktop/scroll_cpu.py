#!/usr/bin/env python3
"""CPU time while a long conversation scrolls, painted on the GPU (the
engine's default) and in software, in the bare WebKitGTK window, rounds
alternating. Run under a display (xvfb-run for the figures in the notes).

usage: bench/desktop/scroll_cpu.py <build dir> [rounds]
Prints the median CPU seconds (window process plus its web processes) over
ten seconds of scrolling for each mode, with the machine's load."""
import os
import shutil
import statistics
import sys
import tempfile
import time

from launch import bench_env, first_paint, start, stop
from proctree import cpu_seconds

SCROLL_SECONDS = 10

PAGE = """<!doctype html><html lang="pt-BR"><head><meta charset="utf-8">
<style>
body { margin: 0; font: 14px/1.5 sans-serif; background: #111318; color: #d8dae0; }
main { max-width: 860px; margin: 0 auto; padding: 24px; }
.msg { margin: 12px 0; padding: 12px 16px; border-radius: 10px; background: #1b1e25; }
.msg.user { background: #24324a; margin-left: 120px; }
pre { background: #0b0c10; padding: 10px; border-radius: 6px; overflow: auto; }
.tool { border: 1px solid #2c303a; border-radius: 6px; padding: 6px 10px; font-size: 12px; }
</style></head><body><main id="log"></main><script>
const log = document.getElementById("log");
for (let i = 0; i < 600; i++) {
  const div = document.createElement("div");
  div.className = i % 3 === 0 ? "msg user" : "msg";
  div.innerHTML = i % 3 === 0
    ? `<p>Pedido ${i}: revise a planilha de vendas e resuma os números do trimestre.</p>`
    : `<p>Resposta ${i}: li o arquivo e encontrei <strong>${i * 7}</strong> linhas.</p>
       <div class="tool">ler_arquivo vendas-${i}.xlsx — concluído</div>
       <pre>total = soma(coluna("valor"))\\nmédia = total / ${i + 1}</pre>
       <p>Os valores do mês ${i % 12 + 1} subiram em relação ao anterior.</p>`;
  log.append(div);
}
addEventListener("load", () => setTimeout(() => {
  let down = true;
  const step = () => {
    const end = document.documentElement.scrollHeight - innerHeight;
    if (down && scrollY >= end) down = false;
    if (!down && scrollY <= 0) down = true;
    scrollBy(0, down ? 24 : -24);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}, 500));
</script></body></html>
"""


def measure(argv, env):
    proc = start(argv, env)
    try:
        first_paint(proc)
        time.sleep(1.5)  # the page starts scrolling half a second after loading
        before = cpu_seconds(proc.pid)
        time.sleep(SCROLL_SECONDS)
        return cpu_seconds(proc.pid) - before
    finally:
        stop(proc)


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    env = bench_env()
    page = tempfile.mkdtemp()
    try:
        with open(f"{page}/index.html", "w") as f:
            f.write(PAGE)
        window = f"{build}/bench/desktop/bare-webkit-window"
        modes = {"engine default (GPU)": [window, page], "software": [window, page, "software"]}
        results = {name: [] for name in modes}
        for _ in range(rounds):
            for name, argv in modes.items():
                results[name].append(measure(argv, env))
        print(f"scrolling a 600-message conversation for {SCROLL_SECONDS} s ({rounds} rounds)")
        for name, runs in results.items():
            print(f"{name:22s} CPU {statistics.median(runs):6.2f} s   "
                  f"({', '.join(f'{r:.2f}' for r in runs)})")
        print("load average:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
    finally:
        shutil.rmtree(page, ignore_errors=True)


if __name__ == "__main__":
    main()
