#!/usr/bin/env bash
# The per-user installer (packaging/zavo-install) on its own, with small
# stand-in releases: what each bad package leaves behind, and the swap of
# `current` when a good one arrives.
# usage: installer_test.sh
set -euo pipefail
installer=$(cd "$(dirname "$0")/../../packaging" && pwd)/zavo-install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
root=$XDG_DATA_HOME/zavo-desktop
failures=0
check() {
  if ! eval "$2"; then
    echo "installer test: $1" >&2
    failures=$((failures + 1))
  fi
}

# A release folder: $1 version, then what to leave out or break.
release() {
  local version=$1 flaw=${2:-}
  local dir=$work/src/zavo-desktop-$version
  rm -rf "$dir"
  mkdir -p "$dir/zavo-worker"
  printf '#!/bin/sh\necho %s\n' "$version" >"$dir/zavo-desktop"
  printf '#!/bin/sh\n' >"$dir/zavo-worker/zavo-worker"
  cp "$installer" "$dir/zavo-install"
  cp "$(dirname "$installer")/zavo-desktop.desktop" "$dir/"
  chmod +x "$dir/zavo-desktop" "$dir/zavo-worker/zavo-worker"
  echo "$version" >"$dir/VERSION"
  case $flaw in
    no-worker) rm "$dir/zavo-worker/zavo-worker" ;;
    bad-version) echo "1.0" >"$dir/VERSION" ;;
    not-executable) chmod -x "$dir/zavo-desktop" ;;
  esac
  tar -C "$work/src" -czf "$work/$version$flaw.tar.gz" "zavo-desktop-$version"
  echo "$work/$version$flaw.tar.gz"
}
install_archive() { "$installer" --passive --no-restart --archive "$@" 2>"$work/last.log"; }
current() { readlink "$root/current"; }

# The first install, from the unpacked release, as a user runs it.
release 1.0.2 >/dev/null
"$work/src/zavo-desktop-1.0.2/zavo-install" --passive --no-restart 2>/dev/null
check "first install" '[ "$(current)" = versions/1.0.2 ] && [ "$("$HOME/.local/bin/zavo-desktop")" = 1.0.2 ]'
check "desktop entry points at current" \
  'grep -qx "Exec=$root/current/zavo-desktop" "$XDG_DATA_HOME/applications/zavo-desktop.desktop"'

# Bad packages: each fails, says why, and leaves 1.0.2 running and nothing half-made.
good=$(release 1.0.3)
head -c 300 "$good" >"$work/truncated.tar.gz"
printf 'not a tar' >"$work/garbage.tar.gz"
for case in "truncated archive|$work/truncated.tar.gz|corrompido" \
  "not an archive|$work/garbage.tar.gz|corrompido" \
  "no worker|$(release 1.0.3 no-worker)|falta zavo-worker/zavo-worker" \
  "version that is none|$(release 1.0.3 bad-version)|versão válida" \
  "program that cannot run|$(release 1.0.3 not-executable)|falta zavo-desktop" \
  "missing file|$work/nada.tar.gz|corrompido"; do
  IFS='|' read -r what archive message <<<"$case"
  if install_archive "$archive"; then
    check "$what: installed" false
    continue
  fi
  check "$what: says why ($(tail -n 2 "$work/last.log" | head -n 1))" 'grep -q "$message" "$work/last.log"'
  check "$what: current changed" '[ "$(current)" = versions/1.0.2 ]'
  check "$what: left a staging folder" '[ -z "$(find "$root/versions" -name ".staging.*")" ]'
  check "$what: left a version folder" '[ "$(ls "$root/versions")" = 1.0.2 ]'
done

# An install killed mid-way leaves its staging folder; the next one clears it.
mkdir -p "$root/versions/.staging.cut"
touch "$root/versions/.staging.cut/zavo-desktop"
install_archive "$good"
check "good package after a cut install" '[ "$(current)" = versions/1.0.3 ] && [ "$("$root/current/zavo-desktop")" = 1.0.3 ]'
check "cut install's leftovers" '[ ! -e "$root/versions/.staging.cut" ]'
check "previous version kept" '[ -x "$root/versions/1.0.2/zavo-desktop" ]'

# A third version: the one before the previous goes.
install_archive "$(release 1.0.4)"
check "third version" '[ "$(current)" = versions/1.0.4 ]'
check "versions kept" '[ "$(ls "$root/versions" | tr "\n" " ")" = "1.0.3 1.0.4 " ]'

# Reinstalling the running version swaps to a fresh copy and keeps the old one.
install_archive "$(release 1.0.4)"
check "reinstall of the running version" '[[ $(current) == versions/1.0.4.* ]] && [ -d "$root/versions/1.0.4" ]'

# The updater's download folder goes once installed.
mkdir "$work/zavo-atualizacao-abc"
cp "$(release 1.0.5)" "$work/zavo-atualizacao-abc/pacote.tar.gz"
install_archive "$work/zavo-atualizacao-abc/pacote.tar.gz"
check "download folder removed" '[ ! -e "$work/zavo-atualizacao-abc" ] && [ "$(current)" = versions/1.0.5 ]'

# Waiting for the program being replaced, at most as long as it runs.
sleep 1 &
sleeper=$!
install_archive "$(release 1.0.6)" --wait-pid "$sleeper" &
installing=$!
sleep 0.3
check "swapped before the old program ended" '[ "$(current)" = versions/1.0.5 ]'
wait "$sleeper"
wait "$installing"
check "swapped after the old program ended" '[ "$(current)" = versions/1.0.6 ]'

[ "$failures" -eq 0 ] || { echo "installer test: $failures failure(s)" >&2; exit 1; }
echo "installer test: passed"
