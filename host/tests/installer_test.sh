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
    # The program a link to a shell, an icon a link to a file of the user's.
    program-link) rm "$dir/zavo-desktop" && ln -s /bin/sh "$dir/zavo-desktop" ;;
    icon-link) mkdir -p "$dir/icons" && ln -s "$work/secret.txt" "$dir/icons/32x32.png" ;;
    inner-link) ln -s zavo-worker "$dir/zavo-worker/outro" ;;
    hard-link) ln "$dir/VERSION" "$dir/VERSION-copia" ;;
    fifo) mkfifo "$dir/fila" ;;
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

# Members that are not plain files or folders, names that climb out: refused
# before anything is unpacked, and nothing outside is read or written.
echo "segredo" >"$work/secret.txt"
# (tar itself would not write such names: made member by member.)
python3 - "$work" <<'PY'
import io, sys, tarfile
for archive, name in (("climbing", "zavo-desktop-1.0.3/../../escaped"),
                      ("absolute", "/tmp/zavo-absoluto")):
    with tarfile.open(f"{sys.argv[1]}/{archive}.tar.gz", "w:gz") as t:
        for member in ("zavo-desktop-1.0.3/", name):
            info = tarfile.TarInfo(member)
            info.type = tarfile.DIRTYPE if member.endswith("/") else tarfile.REGTYPE
            t.addfile(info, io.BytesIO(b""))
PY
for case in "program linked to /bin/sh|$(release 1.0.3 program-link)|link simbólico (para /bin/sh)" \
  "icon linked outside|$(release 1.0.3 icon-link)|link simbólico" \
  "link inside the folder|$(release 1.0.3 inner-link)|link simbólico" \
  "hard link|$(release 1.0.3 hard-link)|link fixo" \
  "named pipe|$(release 1.0.3 fifo)|não é arquivo nem pasta" \
  "name climbing out|$work/climbing.tar.gz|sai da própria pasta" \
  "absolute name|$work/absolute.tar.gz|caminho absoluto"; do
  IFS='|' read -r what archive message <<<"$case"
  if install_archive "$archive"; then
    check "$what: installed" false
    continue
  fi
  check "$what: says why ($(tail -n 2 "$work/last.log" | head -n 1))" 'grep -qF "$message" "$work/last.log"'
  check "$what: current changed" '[ "$(current)" = versions/1.0.2 ]'
  check "$what: left a version folder" '[ "$(ls "$root/versions")" = 1.0.2 ]'
  check "$what: left a staging folder" '[ -z "$(find "$root/versions" -name ".staging.*")" ]'
done
check "no icon copied from outside" '! grep -rqs segredo "$XDG_DATA_HOME/icons"'
check "nothing written outside" '[ ! -e /tmp/zavo-absoluto ] && [ ! -e "$root/escaped" ] && [ ! -e "$root/versions/escaped" ]'

# The updater names the version it was offered: the archive must hold it, and
# it must be newer than the one installed (1.0.2 here).
for case in "an old release offered as a new one|$(release 1.0.1)|9.9.9|é da versão 1.0.1, e não da 9.9.9 oferecida" \
  "the offered version, but older|$(release 1.0.1)|1.0.1|a versão 1.0.1 não é mais nova que a instalada (1.0.2)" \
  "the installed version again|$(release 1.0.2)|1.0.2|não é mais nova que a instalada (1.0.2)" \
  "a pre-release of the installed one|$(release 1.0.2-rc.1)|1.0.2-rc.1|não é mais nova"; do
  IFS='|' read -r what archive offered message <<<"$case"
  if install_archive "$archive" --expect-version "$offered"; then
    check "$what: installed" false
    continue
  fi
  check "$what: says why ($(tail -n 2 "$work/last.log" | head -n 1))" 'grep -qF "$message" "$work/last.log"'
  check "$what: current changed" '[ "$(current)" = versions/1.0.2 ]'
done
# The semantic order, as the updater has it.
for pair in "1.0.10 1.0.9" "1.1.0 1.0.99" "2.0.0 1.99.99" "1.0.2 1.0.2-rc.1" \
  "1.0.2-beta.10 1.0.2-beta.2" "1.0.2-alpha.1 1.0.2-alpha" "1.0.2-alpha 1.0.2-1"; do
  read -r newer older <<<"$pair"
  rm -rf "$work/order" && mkdir -p "$work/order/versions"
  "$installer" --passive --no-restart --root "$work/order" --archive "$(release "$older")" 2>/dev/null
  check "$newer after $older" \
    '"$installer" --passive --no-restart --root "$work/order" --archive "$(release "$newer")" --expect-version "$newer" 2>/dev/null'
  check "$older after $newer" \
    '! "$installer" --passive --no-restart --root "$work/order" --archive "$(release "$older")" --expect-version "$older" 2>/dev/null'
done

# An install killed mid-way leaves its staging folder; the next one clears it.
mkdir -p "$root/versions/.staging.cut"
touch "$root/versions/.staging.cut/zavo-desktop"
install_archive "$good" --expect-version 1.0.3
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
