#!/usr/bin/env bash
# Runs the hosted service's tests: starts a throw-away PostgreSQL 15 cluster on a free loopback
# port, builds a template database from the authentication stand-in and the migrations, type
# checks the edge functions and runs the node tests, each test file in a database of its own.
# The cluster and its folder are removed however the run ends.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
server="$(dirname "$here")"
# shellcheck source=server/tests/support/throwaway-cluster.sh
source "$here/support/throwaway-cluster.sh" qv-server-tests

# The pinned npm packages, installed when missing or older than the lock file; one install at a
# time when several builds run the tests at once.
(
  flock 9
  if [ ! -f "$server/node_modules/.package-lock.json" ] \
     || [ "$server/package-lock.json" -nt "$server/node_modules/.package-lock.json" ]; then
    (cd "$server" && npm ci --no-audit --no-fund --loglevel=error)
  fi
) 9>"${TMPDIR:-/tmp}/qv-server-npm-$(id -u).lock"

cd "$work"
"${as_db_user[@]}" "$pg_bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C >/dev/null

started=""
for _ in 1 2 3 4 5; do
  port="$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
  if "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
       -o "-p $port -k $work -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
       start >/dev/null; then
    started=yes
    break
  fi
done
if [ -z "$started" ]; then
  cat "$work/server.log" >&2 || true
  echo "server tests: PostgreSQL did not start" >&2
  exit 1
fi

export PGHOST=127.0.0.1 PGPORT="$port" PGUSER=postgres PGDATABASE=postgres
psql_quiet=(psql -X -q -v ON_ERROR_STOP=1)
"${psql_quiet[@]}" -c "create database qv_template"
"${psql_quiet[@]}" -d qv_template -1 -f "$here/support/auth-stand-in.sql"
for migration in "$server"/migrations/*.sql; do
  "${psql_quiet[@]}" -d qv_template -1 -f "$migration"
done

cd "$server"
node_modules/.bin/tsc -p .

# Tokens in the tests are signed with a secret made for this run only.
QV_TEST_JWT_SECRET="$(node -e 'console.log(require("crypto").randomBytes(32).toString("hex"))')"
export QV_TEST_JWT_SECRET QV_TEST_TEMPLATE=qv_template
# Test files may be named on the command line; all of them run by default.
if [ $# -gt 0 ]; then files=("$@"); else files=(tests/*.test.ts); fi
node --import tsx --test --test-concurrency=4 "${files[@]}"
