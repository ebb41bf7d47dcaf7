#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests, on a free loopback port with
# its socket in a temporary folder. Source it, then call:
#   pg_test_start   exports ZAVO_TEST_DATABASE (a postgresql:// URL)
#   pg_test_stop    stops the cluster and removes its folder
# As root the cluster runs as the `postgres` system user (initdb refuses root).

pg_test_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && echo "$dir"
}

pg_test_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_test_start() {
  local bin port
  bin=$(pg_test_bin) || { echo "PostgreSQL não encontrado (pacote postgresql)"; return 1; }
  PG_TEST_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zavo-pg-XXXXXX")
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_TEST_DIR"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  pg_test_as_owner "$bin/initdb" -D "$PG_TEST_DIR/data" -U zavo -A trust --no-sync -E UTF8 \
    --locale=C >"$PG_TEST_DIR/initdb.log" 2>&1 || { cat "$PG_TEST_DIR/initdb.log"; return 1; }
  # Durability is not needed for data thrown away after the run.
  pg_test_as_owner "$bin/pg_ctl" -D "$PG_TEST_DIR/data" -l "$PG_TEST_DIR/server.log" -w -s \
    -o "-k $PG_TEST_DIR -p $port -h 127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start || { cat "$PG_TEST_DIR/server.log"; return 1; }
  PG_TEST_BIN=$bin
  export ZAVO_TEST_DATABASE="postgresql://zavo@127.0.0.1:$port/postgres"
}

pg_test_stop() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  pg_test_as_owner "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate -w -s stop || true
  rm -rf "$PG_TEST_DIR"
  PG_TEST_DIR=
  unset ZAVO_TEST_DATABASE
}
