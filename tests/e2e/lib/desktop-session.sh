#!/bin/sh
# The desktop session the end-to-end suite runs in, started inside dbus-run-session (and a
# virtual X screen): a real Secret Service (gnome-keyring, unlocked, on a throwaway keyring),
# a notification daemon (dunst) and a recorder of every notification sent on the bus. Then
# runs the given command and clears up after it.
#   dbus-run-session -- desktop-session.sh node --test …
# Exports QB_E2E_NOTIFY_LOG (the recorded Notify calls, as dbus-monitor prints them) and a
# TMPDIR of its own: the workbench's single-instance socket lives there, so a suite running
# beside another one on the same machine never hands its launches to the other's program.
set -eu

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "desktop-session: no session bus; run me under dbus-run-session" >&2
  exit 2
fi

state=$(mktemp -d "${TMPDIR:-/tmp}/qb-e2e-session-XXXXXX")
mkdir -p "$state/home" "$state/run" "$state/tmp"
chmod 700 "$state/run"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for_name() {
  i=0
  until bus_has "$1"; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "desktop-session: $1 did not appear on the bus" >&2; exit 1; fi
    sleep 0.1
  done
}
owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ {print $2}'
}

# The keyring daemon keeps its files under HOME and XDG_DATA_HOME: a throwaway pair, so the
# suite never reads or writes the keyrings of whoever runs it. A one-line (empty) password
# creates and unlocks the "login" collection without a prompt.
(
  export HOME="$state/home" XDG_DATA_HOME="$state/home/.local/share" XDG_RUNTIME_DIR="$state/run"
  printf '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
)
wait_for_name org.freedesktop.secrets
pids="$pids $(owner_pid org.freedesktop.secrets)"

# Notifications: dunst answers Notify (so the workbench's notifications succeed), and shows
# them only briefly, in a corner of the virtual screen.
cat > "$state/dunstrc" <<'RC'
[global]
    origin = bottom-right
    offset = 0x0
    width = 1
    height = 1
    font = Monospace 1
[urgency_low]
    timeout = 1
[urgency_normal]
    timeout = 1
[urgency_critical]
    timeout = 1
RC
dunst -config "$state/dunstrc" >"$state/dunst.log" 2>&1 &
pids="$pids $!"
export QB_E2E_NOTIFY_LOG="$state/notifications.log"
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$QB_E2E_NOTIFY_LOG" 2>&1 &
pids="$pids $!"
wait_for_name org.freedesktop.Notifications

export TMPDIR="$state/tmp"
status=0
"$@" || status=$?
exit "$status"
