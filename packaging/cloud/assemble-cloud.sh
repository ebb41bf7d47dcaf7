#!/usr/bin/env bash
# The server package zavo-cloud_VERSION_amd64.deb: the service and its name
# model in /usr/lib/zavo-cloud, the systemd unit, the unit's settings in
# /etc/zavo-cloud (kept across upgrades), and the HTTPS front's example.
#
# usage: assemble-cloud.sh --version V --program FILE --name-model FILE --out DIR [--fast]
#   --fast  gzip instead of xz (the test's own packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version= program= name_model= out= compression=xz
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2; shift ;;
    --program) program=$2; shift ;;
    --name-model) name_model=$2; shift ;;
    --out) out=$2; shift ;;
    --fast) compression=gzip ;;
    *) echo "assemble-cloud.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for v in version program name_model out; do
  [ -n "${!v}" ] || { echo "assemble-cloud.sh: --${v//_/-} is required" >&2; exit 2; }
done
[ -x "$program" ] && [ -f "$name_model" ] || { echo "assemble-cloud.sh: files missing" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pkg=$work/deb
install -D -m 0755 "$program" "$pkg/usr/lib/zavo-cloud/zavo-cloud"
strip --strip-unneeded "$pkg/usr/lib/zavo-cloud/zavo-cloud"
install -m 0644 "$name_model" "$pkg/usr/lib/zavo-cloud/modelo-nomes.txt"
mkdir -p "$pkg/usr/bin"
ln -s ../lib/zavo-cloud/zavo-cloud "$pkg/usr/bin/zavo-cloud"
install -D -m 0644 "$here/zavo-cloud.service" "$pkg/lib/systemd/system/zavo-cloud.service"
install -D -m 0644 "$here/zavo-cloud.env" "$pkg/etc/zavo-cloud/zavo-cloud.env"
install -D -m 0644 "$here/haproxy.cfg" "$pkg/usr/share/doc/zavo-cloud/haproxy.cfg"
install -m 0644 "$here/README" "$pkg/usr/share/doc/zavo-cloud/README"
mkdir -p "$pkg/DEBIAN"
install -m 0755 "$here/postinst" "$here/prerm" "$here/postrm" "$pkg/DEBIAN/"
echo /etc/zavo-cloud/zavo-cloud.env >"$pkg/DEBIAN/conffiles"

# Depends: the shared libraries the service links, as Debian names their packages.
mkdir -p "$work/shlibs/debian"
printf 'Source: zavo-cloud\n\nPackage: zavo-cloud\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$pkg/usr/lib/zavo-cloud/zavo-cloud" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "assemble-cloud.sh: could not work out Depends" >&2; exit 1; }
# The photo captions are drawn in DejaVu Sans, a font no library pulls in.
installed_size=$(du -sk "$pkg" | cut -f1)
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: zavo-cloud
Version: $version
Architecture: amd64
Maintainer: Zavo <suporte@zavo.example>
Installed-Size: $installed_size
Depends: adduser, fonts-dejavu-core, $depends
Recommends: haproxy
Suggests: postgresql-client
Section: net
Priority: optional
Description: Zavo AI, servico de nuvem
 Contas, tarefas do agente, alteracoes propostas, perfis de modelo e
 creditos do Zavo AI, servidos por HTTP a um front HTTPS (HAProxy) e
 guardados em SQLite ou PostgreSQL.
CONTROL
deb_file=$out/zavo-cloud_${version}_amd64.deb
fakeroot dpkg-deb --build "-Z$compression" "$pkg" "$deb_file" >/dev/null
echo "$deb_file"
