#!/usr/bin/env bash
# The updater with a 100 MB release: signature checking beside `minisign -V`
# on the same file (pre-hashed and legacy signatures; best of 3 each), and the
# peak memory growth of checking, downloading and verifying it from a
# loopback server. Targets: under 1.5× minisign's time, under 10 MB growth.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target update_bench >/dev/null
bench=build/bench/host/update_bench

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
head -c 100M /dev/urandom >"$work/release.bin"
cp "$work/release.bin" "$work/legacy.bin"
minisign -G -W -p "$work/key.pub" -s "$work/key.key" >/dev/null
minisign -S -s "$work/key.key" -m "$work/release.bin" -t "zavo-desktop 9.9.9 release.bin" >/dev/null
minisign -S -l -s "$work/key.key" -m "$work/legacy.bin" >/dev/null

best_of_3() {
  local best=
  for _ in 1 2 3; do
    local t
    t=$("$@")
    best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
  done
  echo "$best"
}
minisign_time() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(["minisign", "-V", "-q", "-p", sys.argv[1], "-m", sys.argv[2]], check=True)
print(f"{time.perf_counter() - start:.3f}")
PY
}

echo "updater signature check, 100 MB (best of 3):"
for kind in release legacy; do
  ours=$(best_of_3 "$bench" verify "$work/key.pub" "$work/$kind.bin")
  theirs=$(best_of_3 minisign_time "$work/key.pub" "$work/$kind.bin")
  python3 -c "
ours, theirs = $ours, $theirs
label = 'pre-hashed' if '$kind' == 'release' else 'legacy'
print(f'  {label:10}  zavo {ours:.3f} s   minisign -V {theirs:.3f} s   ratio {ours / theirs:.2f}x (target < 1.5x)')"
done

mkdir "$work/site"
mv "$work/release.bin" "$work/release.bin.minisig" "$work/site/"
python3 -u host/tests/update_server.py "$work/site" "$work/port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base=http://127.0.0.1:$(cat "$work/port")
python3 - "$work/site/latest.json" "$base/release.bin" "$work/site/release.bin.minisig" <<'PY'
import base64, json, os, sys
path, url, sig = sys.argv[1:]
json.dump({"version": "9.9.9", "url": url, "size": os.path.getsize(sig[: -len(".minisig")]),
           "signature": base64.b64encode(open(sig, "rb").read()).decode()}, open(path, "w"))
PY
mkdir "$work/downloads"
read -r bytes growth < <("$bench" download "$base/latest.json" "$work/key.pub" "$work/downloads")
echo "updater download of $((bytes / 1048576)) MB from loopback, checked and verified:"
echo "  peak RSS growth ${growth} MB (target < 10 MB)"
