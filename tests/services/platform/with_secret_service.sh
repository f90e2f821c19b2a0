#!/bin/sh
# Runs a command on a private D-Bus session bus with its own unlocked Secret Service (a keyring
# daemon keeping its keyring in a temporary home), so that no keyring of the person running the
# tests is read or touched. The command's exit status is the script's; clean-up never changes it.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/qv-secret-service-XXXXXX")
# The keyring daemon may still be writing its files as it goes, so removal is retried briefly.
remove_home() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$home" 2>/dev/null && return 0
    sleep 0.2
  done
  return 0
}
trap 'remove_home' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
# After the command, the daemon is ended and awaited so that nothing writes into the home while
# it is removed.
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  status=0
  "$@" || status=$?
  pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
        | awk "/uint32/ { print \$2 }")
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  exit "$status"' sh "$@" || status=$?
exit "$status"
