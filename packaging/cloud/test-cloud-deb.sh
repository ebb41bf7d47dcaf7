#!/usr/bin/env bash
# The server package: builds it from the built service, checks its unit with
# systemd-analyze, and serves HTTPS through the shipped HAProxy front with a
# throw-away certificate: /readyz answers, /metrics stays closed, an account
# signs up and in over TLS. On a machine run by systemd, as root, the package
# is installed and its unit started instead of the unpacked copy.
#
# usage: test-cloud-deb.sh BIN_DIR   (the build's bin folder: zavo-cloud, modelo-nomes.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
for tool in haproxy openssl curl fakeroot dpkg-deb dpkg-shlibdeps systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "test-cloud-deb: skipped ($tool missing)"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-cloud-deb: $*" >&2; exit 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$here/../../package.json")
deb=$("$here/assemble-cloud.sh" --version "$version" --program "$bin/zavo-cloud" \
  --name-model "$bin/modelo-nomes.txt" --out "$work/out" --fast)
dpkg-deb -f "$deb" Package | grep -qx zavo-cloud || fail "wrong package name"
dpkg-deb -f "$deb" Depends | grep -q libpq5 || fail "Depends lacks libpq5"
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/lib/zavo-cloud/zavo-cloud usr/lib/zavo-cloud/modelo-nomes.txt \
  lib/systemd/system/zavo-cloud.service etc/zavo-cloud/zavo-cloud.env usr/share/doc/zavo-cloud/haproxy.cfg; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | grep -q '^./conffiles$' || fail "no conffiles"

# The unit as systemd reads it, its ExecStart pointed into the unpacked tree;
# any message (an unknown key, a bad value) fails the test.
mkdir -p "$work/units"
sed "s|/usr/lib/zavo-cloud/zavo-cloud|$root/usr/lib/zavo-cloud/zavo-cloud|" \
  "$root/lib/systemd/system/zavo-cloud.service" >"$work/units/zavo-cloud.service"
systemd-analyze verify "$work/units/zavo-cloud.service" >"$work/verify.txt" 2>&1 ||
  { cat "$work/verify.txt" >&2; fail "systemd-analyze verify refused the unit"; }
[ ! -s "$work/verify.txt" ] || { cat "$work/verify.txt" >&2; fail "systemd-analyze verify warned"; }
exposure=$(systemd-analyze security --offline=yes "$work/units/zavo-cloud.service" 2>/dev/null |
  sed -n 's/.*Overall exposure level for zavo-cloud.service: \([0-9.]*\).*/\1/p')
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= 2.0 else 1)' "${exposure:-10}" ||
  fail "systemd-analyze security: exposure ${exposure:-unknown}, above 2.0"
echo "systemd-analyze security: exposure $exposure"

port=$(free_port)
https_port=$(free_port)
if [ "$(id -u)" -eq 0 ] && [ -d /run/systemd/system ]; then
  apt-get install -y -qq "$deb" >/dev/null
  printf 'ZAVO_CLOUD_LISTEN=127.0.0.1:%s\n' "$port" >/etc/zavo-cloud/zavo-cloud.env
  systemctl restart zavo-cloud.service
  trap 'apt-get remove -y -qq zavo-cloud >/dev/null || true; cleanup' EXIT
else
  # As the unit would run it: the same command line and configuration path.
  mkdir -p "$work/data"
  ZAVO_CLOUD_CONFIG="$root/etc/zavo-cloud/config.json" \
    "$root/usr/lib/zavo-cloud/zavo-cloud" --listen "127.0.0.1:$port" --data "$work/data" \
    2>"$work/cloud.log" &
  pids+=($!)
fi

# A throw-away authority and a certificate for localhost, one PEM for HAProxy.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Teste Zavo" \
  -keyout "$work/ca.key" -out "$work/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$work/tls.key" \
  -out "$work/tls.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/san.txt"
openssl x509 -req -in "$work/tls.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 1 -extfile "$work/san.txt" -out "$work/tls.pem" >/dev/null 2>&1
cat "$work/tls.pem" "$work/tls.key" >"$work/front.pem"
sed -e "s|bind :443|bind 127.0.0.1:$https_port|" -e "s|/etc/zavo-cloud/tls/zavo-cloud.pem|$work/front.pem|" \
  -e "s|127.0.0.1:8710|127.0.0.1:$port|g" -e '/log stdout/d' \
  "$root/usr/share/doc/zavo-cloud/haproxy.cfg" >"$work/haproxy.cfg"
haproxy -c -q -f "$work/haproxy.cfg" || fail "HAProxy refused the shipped configuration"
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids+=($!)

https() { curl -sS --cacert "$work/ca.pem" --max-time 10 "$@"; }
ready=
for _ in $(seq 1 100); do
  if [ "$(https -o /dev/null -w '%{http_code}' "https://localhost:$https_port/readyz" 2>/dev/null)" = 200 ]; then
    ready=1
    break
  fi
  sleep 0.1
done
[ -n "$ready" ] || { cat "$work/haproxy.log" "$work/cloud.log" >&2 || true; fail "/readyz never answered over HTTPS"; }
https "https://localhost:$https_port/readyz" | grep -q '"status":"ok"' || fail "/readyz body"
[ "$(https -o /dev/null -w '%{http_code}' "https://localhost:$https_port/metrics")" = 403 ] ||
  fail "/metrics answered through the front"
[ "$(curl -sS -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/metrics")" = 200 ] ||
  fail "/metrics closed on the machine itself"
# Plain HTTP to the front is not served.
curl -sS --max-time 5 "http://localhost:$https_port/readyz" >/dev/null 2>&1 && fail "plain HTTP answered"

body='{"email":"deb@example.com","password":"senha-forte-1","display_name":"Conta Deb","documento":"123.456.789-01","aceite_termos_versao":"2026-01"}'
https -H 'Origin: zavo://app' -H 'Content-Type: application/json' -d "$body" \
  "https://localhost:$https_port/api/auth/register" | grep -q access_token || fail "sign-up over HTTPS"
token=$(https -H 'Origin: zavo://app' -H 'Content-Type: application/json' \
  -d '{"email":"deb@example.com","password":"senha-forte-1"}' \
  "https://localhost:$https_port/api/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')
https -H 'Origin: zavo://app' -H "Authorization: Bearer $token" \
  "https://localhost:$https_port/api/auth/me" | grep -q deb@example.com || fail "session over HTTPS"
echo "test-cloud-deb: ok ($(basename "$deb"))"
