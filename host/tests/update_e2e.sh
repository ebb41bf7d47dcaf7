#!/usr/bin/env bash
# The whole update in the real window under Xvfb. A per-user install of the
# running version (made by the portable archive's own installer) finds a newer
# portable release on a loopback update server, downloads it with the
# percentage shown, stops its worker and hands over to the installer, which
# swaps the program and starts the new version; that one reports its version.
# Then a forged release (signed by another key) is refused and the installed
# version stays; so are the old release offered as a newer one, a download
# streamed without a length past its announced size and one trickling 2
# bytes a second: for these two the bytes written and the time before the
# prompt shows the error are printed. Screenshots of each moment go to
# artifacts/.
#
# usage: update_e2e.sh <program 1.0.2> <program 1.0.3> <worker stand-in> <test key> <artifacts>
set -euo pipefail
old_program=$1
new_program=$2
standin=$3
key=$4
artifacts=$(mkdir -p "$5" && cd "$5" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
assemble=$here/../../packaging/assemble.sh

work=$(mktemp -d)
pids=()
cleanup() {
  # The desktop programs as their workers reported them, then the rest.
  if [ -f "$work/worker.txt" ]; then
    while read -r worker _ app; do
      [ "$worker" = orphan-exit ] && continue
      kill -KILL "$app" "$worker" 2>/dev/null || true
    done <"$work/worker.txt"
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "update e2e: $*" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; grep -v -E 'Gtk-WARNING|libEGL|MESA|dbind-WARNING|^$' "$log" >&2 || true; done
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache
export TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/site" "$work/shots" "$work/worker"
root=$XDG_DATA_HOME/zavo-desktop
cp "$standin" "$work/worker/zavo-worker"

# The update server, on a free port.
python3 -u "$here/update_server.py" "$work/site" "$work/port" >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/port" || fail "the update server did not start"
base=http://127.0.0.1:$(cat "$work/port")

# Install 1.0.2 as a user would: unpack the portable archive, run its installer.
"$assemble" --version 1.0.2 --program "$old_program" --worker-dir "$work/worker" --key "$key" \
  --base-url "$base/" --out "$work/release-1.0.2" --no-deb >/dev/null
mkdir "$work/unpacked"
tar -xzf "$work/release-1.0.2/zavo-desktop-1.0.2-linux-x86_64.tar.gz" -C "$work/unpacked"
"$work/unpacked/zavo-desktop-1.0.2-linux-x86_64/zavo-install" --passive --no-restart 2>"$work/first-install.log" ||
  fail "the first install failed"
[ "$(readlink "$root/current")" = versions/1.0.2 ] || fail "1.0.2 is not the current version"

# Publish 1.0.3.
"$assemble" --version 1.0.3 --program "$new_program" --worker-dir "$work/worker" --key "$key" \
  --base-url "$base/" --out "$work/site" --notes "Correções e melhorias." --no-deb >/dev/null

# A display that outlives the program being replaced.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
# Root in a container: WebKit's web-process sandbox cannot start. Test harness only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1
export ZAVO_E2E_UPDATE_ENDPOINT=$base/latest.json ZAVO_E2E_DRIVER=$work/driver.js \
  ZAVO_E2E_SHOTS=$work/shots ZAVO_STANDIN_REPORT=$work/worker.txt
# role <role> [<offered version> <expected error> <screenshot name>]
role() {
  {
    echo "window.__zavoUpdateRole = '$1';"
    echo "window.__zavoOfferedVersion = '${2:-}';"
    echo "window.__zavoExpectedError = '${3:-}';"
    echo "window.__zavoShot = '${4:-}';"
    cat "$here/update_driver.js"
  } >"$work/driver.js"
}
# manifest <version> <url> <signed file>: the update manifest the server offers.
manifest() {
  python3 - "$work/site/latest.json" "$@" <<'PY'
import base64, json, os, sys
path, version, url, signed = sys.argv[1:]
json.dump({"version": version, "platforms": {"linux-x86_64": {
    "url": url, "size": os.path.getsize(signed),
    "signature": base64.b64encode(open(signed + ".minisig", "rb").read()).decode()}}},
    open(path, "w"))
PY
}
# The largest download file seen while process $1 runs, into $2 (looked at
# every 2 ms: a refused file is deleted at once).
largest_download() {
  python3 - "$1" "$2" "$TMPDIR" <<'PY'
import glob, os, sys, time
pid, out, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
largest = 0
while os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z":
    for name in glob.glob(os.path.join(folder, "zavo-atualizacao-*", "*")):
        try:
            largest = max(largest, os.stat(name).st_size)
        except OSError:
            pass
    time.sleep(0.002)
open(out, "w").write(str(largest))
PY
}

# Run 1: the update. The installer restarts the program with the same
# environment, so its driver plays the new version's part.
role update
"$root/current/zavo-desktop" >"$work/run1.log" 2>&1 &
old=$!
wait_for 300 test -s "$work/worker.txt" || fail "the worker was not started"
read -r first_worker _ <"$work/worker.txt"
wait_for 1200 grep -q "E2E ok the download's percentage shown" "$work/run1.log" || fail "no download percentage"
role new-version
set +e
wait "$old"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the program being replaced ended with $code, expected 0"
state=$(awk '{print $3}' "/proc/$first_worker/stat" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = Z ] || fail "the worker still runs after the install began"
grep -q orphan-exit "$work/worker.txt" && fail "the worker was left to end on its own"
wait_for 1200 grep -q "E2E ok version 1.0.3" "$work/run1.log" || fail "the new version did not start"
wait_for 300 grep -q "E2E ok driver done" "$work/run1.log" || fail "the new version's driver did not finish"
[ "$(readlink "$root/current")" = versions/1.0.3 ] || fail "current is $(readlink "$root/current")"
[ -d "$root/versions/1.0.2" ] || fail "the previous version was not kept"
new_host=$(awk 'NR == 2 {print $3}' "$work/worker.txt")
[ -n "$new_host" ] || fail "the new version started no worker"
wait_for 100 bash -c "! kill -0 $new_host 2>/dev/null" || fail "the new version did not close"

# Run 2: a release signed by another key, from another address of the server.
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null
"$assemble" --version 1.0.4 --program "$new_program" --worker-dir "$work/worker" --key "$work/other.key" \
  --base-url "http://localhost:$(cat "$work/port")/" --out "$work/site" --no-deb >/dev/null
role refused
set +e
"$root/current/zavo-desktop" >"$work/run2.log" 2>&1
code=$?
set -e
[ "$code" -eq 0 ] || fail "the refusing run ended with $code"
grep -q "E2E ok the refusal shown" "$work/run2.log" || fail "the refusal was not shown"
[ "$(readlink "$root/current")" = versions/1.0.3 ] || fail "a refused update changed current"
[ ! -e "$root/versions/1.0.4" ] || fail "a refused update was unpacked"
# The installer removed run 1's download; the refused one was deleted at once.
[ -z "$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'zavo-atualizacao-*')" ] ||
  fail "a download was left on disk"

# Run 3: the signed 1.0.2 archive offered as 1.0.5. Its signature names 1.0.2.
manifest 1.0.5 "$base/zavo-desktop-1.0.2-linux-x86_64.tar.gz" \
  "$work/release-1.0.2/zavo-desktop-1.0.2-linux-x86_64.tar.gz"
cp "$work/release-1.0.2/zavo-desktop-1.0.2-linux-x86_64.tar.gz"* "$work/site/"
role bounded 1.0.5 "atualização recusada: o arquivo assinado é da versão 1.0.2, e não da 1.0.5 oferecida" update-old-release
set +e
"$root/current/zavo-desktop" >"$work/run3.log" 2>&1
code=$?
set -e
[ "$code" -eq 0 ] || fail "the run offered an old release ended with $code"
grep -q "E2E ok the error shown" "$work/run3.log" || fail "the old release was not refused"
[ "$(readlink "$root/current")" = versions/1.0.3 ] || fail "an old release changed current"

# Runs 4 and 5: a well-signed 1.0.5 from a server that streams past its size
# without a length, then from one that sends 2 bytes a second.
"$assemble" --version 1.0.5 --program "$new_program" --worker-dir "$work/worker" --key "$key" \
  --base-url "$base/" --out "$work/release-1.0.5" --no-deb >/dev/null
release=zavo-desktop-1.0.5-linux-x86_64.tar.gz
cp "$work/release-1.0.5/$release"* "$work/site/"
announced=$(stat -c %s "$work/site/$release")
for case in "sem-fim|o servidor enviou mais que os|update-oversized" \
  "gotejando|o download ficou lento demais|update-trickle"; do
  IFS='|' read -r mode message shot <<<"$case"
  manifest 1.0.5 "$base/$mode/$release" "$work/site/$release"
  role bounded 1.0.5 "$message" "$shot"
  "$root/current/zavo-desktop" >"$work/run-$mode.log" 2>&1 &
  app=$!
  largest_download "$app" "$work/largest-$mode" &
  sampler=$!
  set +e
  wait "$app"
  code=$?
  set -e
  wait "$sampler"
  [ "$code" -eq 0 ] || fail "the $mode run ended with $code"
  shown=$(grep -o "E2E ok the error shown after [0-9]* ms" "$work/run-$mode.log") ||
    fail "the $mode download's error was not shown"
  [ "$(readlink "$root/current")" = versions/1.0.3 ] || fail "the $mode run changed current"
  wait_for 50 grep -aq "$mode: sent" "$work/server.log" || true
  sent=$(grep -ao "$mode: sent [0-9]* bytes" "$work/server.log" || echo "$mode: sent ? bytes")
  echo "update e2e: $mode: announced $announced bytes; largest download file seen" \
    "$(cat "$work/largest-$mode") bytes; server ${sent#*: }; ${shown#E2E ok }"
  [ "$(cat "$work/largest-$mode")" -le "$announced" ] || fail "the $mode download wrote past its size"
done

for shot in update-asking update-downloading update-new-version update-refused update-old-release \
  update-oversized update-trickle; do
  [ -s "$work/shots/desktop-$shot.png" ] || fail "no screenshot $shot"
  cp "$work/shots/desktop-$shot.png" "$artifacts/"
done
echo "update e2e: passed (screenshots in $artifacts/desktop-update-*.png)"
