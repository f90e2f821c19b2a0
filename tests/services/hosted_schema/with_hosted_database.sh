#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL 15 cluster that holds the hosted service's schema:
# the authentication stand-in of the server tests, then every migration in order. The cluster
# listens on a socket in its own temporary folder only, so runs side by side never meet; the
# command finds it through PGHOST, PGPORT, PGUSER and PGDATABASE. The cluster and its folder are
# removed however the run ends. Listing the tests needs no cluster.
set -euo pipefail
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

root="$(cd "$(dirname "$0")/../../.." && pwd)"
# shellcheck source=server/tests/support/throwaway-cluster.sh
source "$root/server/tests/support/throwaway-cluster.sh" qv-schema

(
  cd "$work"
  "${as_db_user[@]}" "$pg_bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C >/dev/null
  if ! "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
       -o "-k $work -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
       start >/dev/null; then
    cat "$work/server.log" >&2 || true
    echo "hosted schema tests: PostgreSQL did not start" >&2
    exit 1
  fi
)

export PGHOST="$work" PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
psql_quiet=(psql -X -q -v ON_ERROR_STOP=1)
"${psql_quiet[@]}" -1 -f "$root/server/tests/support/auth-stand-in.sql" >/dev/null
for migration in "$root"/server/migrations/*.sql; do
  "${psql_quiet[@]}" -1 -f "$migration" >/dev/null
done

status=0
"$@" || status=$?
exit "$status"
