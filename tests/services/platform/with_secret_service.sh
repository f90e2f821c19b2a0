#!/bin/sh
# Runs a command on a private D-Bus session bus with its own unlocked Secret Service (a keyring
# daemon keeping its keyring in a temporary home), so that no keyring of the person running the
# tests is read or touched.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/qv-secret-service-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh "$@" || status=$?
exit "$status"
