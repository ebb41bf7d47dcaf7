#!/usr/bin/env bash
# Assembles the release files of built programs: the portable archive (for
# per-user installs, which the updater replaces), the .deb, a minisign
# signature beside each, and the signed update manifest latest.json.
#
# usage: assemble.sh --version V --program FILE --worker-dir DIR --key SECRET_KEY
#                    --base-url URL --out DIR [--notes TEXT] [--no-deb]
#                    [--windows-installer FILE]
#   --base-url  where the release files will be published (the manifest's url)
#   --windows-installer  the NSIS installer, signed and listed for Windows
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
icons=$here/../host/icons
version= program= worker_dir= key= base_url= out= notes= deb=1 windows_installer=
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2; shift ;;
    --program) program=$2; shift ;;
    --worker-dir) worker_dir=$2; shift ;;
    --key) key=$2; shift ;;
    --base-url) base_url=$2; shift ;;
    --out) out=$2; shift ;;
    --notes) notes=$2; shift ;;
    --no-deb) deb=0 ;;
    --windows-installer) windows_installer=$2; shift ;;
    *) echo "assemble.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for v in version program worker_dir key base_url out; do
  [ -n "${!v}" ] || { echo "assemble.sh: --${v//_/-} is required" >&2; exit 2; }
done
[ -x "$program" ] && [ -x "$worker_dir/zavo-worker" ] || { echo "assemble.sh: programs missing" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Icons at the usual sizes, from the program's own.
mkdir -p "$work/icons"
cp "$icons/32x32.png" "$work/icons/32x32.png"
cp "$icons/128x128.png" "$work/icons/128x128.png"
cp "$icons/128x128@2x.png" "$work/icons/256x256.png"
for size in 48 64; do
  convert "$icons/128x128@2x.png" -resize "${size}x${size}" "$work/icons/${size}x${size}.png"
done

# The program with the worker folder beside it, as the host expects.
lay_out_program() {
  mkdir -p "$1/zavo-worker"
  install -m 0755 "$program" "$1/zavo-desktop"
  cp -a "$worker_dir/." "$1/zavo-worker/"
  strip --strip-unneeded "$1/zavo-desktop" "$1/zavo-worker/zavo-worker"
}

# The trusted comment names the version: the updater installs a file only
# for the version its signature names.
sign() {
  rm -f "$1.minisig"
  minisign -S -s "$key" -m "$1" -t "zavo-desktop $version $(basename "$1")" >/dev/null
}

# Portable archive: one top folder, installer inside.
portable=zavo-desktop-$version-linux-x86_64
tree=$work/$portable
lay_out_program "$tree"
install -m 0755 "$here/zavo-install" "$tree/zavo-install"
cp "$here/zavo-desktop.desktop" "$tree/"
cp -r "$work/icons" "$tree/icons"
echo "$version" >"$tree/VERSION"
tar -C "$work" --owner=0 --group=0 -czf "$out/$portable.tar.gz" "$portable"
sign "$out/$portable.tar.gz"

if [ "$deb" -eq 1 ]; then
  pkg=$work/deb
  lay_out_program "$pkg/usr/lib/zavo-desktop"
  mkdir -p "$pkg/usr/bin" "$pkg/usr/share/applications" "$pkg/DEBIAN"
  ln -s ../lib/zavo-desktop/zavo-desktop "$pkg/usr/bin/zavo-desktop"
  install -m 0644 "$here/zavo-desktop.desktop" "$pkg/usr/share/applications/"
  for size in 32 48 64 128 256; do
    install -D -m 0644 "$work/icons/${size}x${size}.png" \
      "$pkg/usr/share/icons/hicolor/${size}x${size}/apps/zavo-desktop.png"
  done
  # Depends: the shared libraries both programs link, as Debian names their packages.
  mkdir -p "$work/shlibs/debian"
  printf 'Source: zavo-desktop\n\nPackage: zavo-desktop\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
  depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$pkg/usr/lib/zavo-desktop/zavo-desktop" \
    -e"$pkg/usr/lib/zavo-desktop/zavo-worker/zavo-worker" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "assemble.sh: could not work out Depends" >&2; exit 1; }
  installed_size=$(du -sk "$pkg/usr" | cut -f1)
  cat >"$pkg/DEBIAN/control" <<CONTROL
Package: zavo-desktop
Version: $version
Architecture: amd64
Maintainer: Zavo <suporte@zavo.example>
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: Zavo AI, espaço de trabalho com um agente de IA
 Entregue tarefas sobre as pastas do seu computador a um agente de IA e
 aprove cada mudança antes que ela chegue ao disco.
CONTROL
  deb_file=$out/zavo-desktop_${version}_amd64.deb
  fakeroot dpkg-deb --build -Zxz "$pkg" "$deb_file" >/dev/null
  sign "$deb_file"
fi

# The Windows installer, which the updater runs in its passive mode.
windows_url= windows_signature=
if [ -n "$windows_installer" ]; then
  windows_name=$(basename "$windows_installer")
  cp "$windows_installer" "$out/$windows_name"
  sign "$out/$windows_name"
  windows_url=${base_url%/}/$windows_name
  windows_signature=$out/$windows_name.minisig
fi

# The update manifest: the portable archive is what the updater installs.
python3 - "$out/latest.json" "$version" "$notes" "${base_url%/}/$portable.tar.gz" \
  "$out/$portable.tar.gz.minisig" "$windows_url" "$windows_signature" <<'PY'
import base64, datetime, json, sys
import os
path, version, notes, url, signature, windows_url, windows_signature = sys.argv[1:]
def entry(url, signature):
    # The size bounds the download: the updater refuses a byte more.
    return {
        "url": url,
        "signature": base64.b64encode(open(signature, "rb").read()).decode(),
        "size": os.path.getsize(signature[: -len(".minisig")]),
    }
manifest = {
    "version": version,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": entry(url, signature)},
}
if windows_url:
    manifest["platforms"]["windows-x86_64-nsis"] = entry(windows_url, windows_signature)
if notes:
    manifest["notes"] = notes
json.dump(manifest, open(path, "w"), ensure_ascii=False, indent=2)
PY
ls -1 "$out"
