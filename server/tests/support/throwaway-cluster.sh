# shellcheck shell=bash
# Sourced by the scripts that start a throw-away PostgreSQL 15 cluster. Takes a name for the
# temporary folder; sets pg_bin (the server's programs), work (the folder, owned by the database
# user) and as_db_user (the prefix that runs a command as that user), and removes the cluster
# and its folder however the run ends.
pg_bin="${QV_PG_BIN:-/usr/lib/postgresql/15/bin}"
[ -x "$pg_bin/initdb" ] || pg_bin="$(pg_config --bindir)"

work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
as_db_user=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root
  chown postgres: "$work"
  as_db_user=(runuser -u postgres --)
fi
cleanup() {
  if [ -f "$work/data/postmaster.pid" ]; then
    (cd "$work" && "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1) || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
