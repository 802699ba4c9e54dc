#!/usr/bin/env bash
# The demo's accessibility tree on a real X server: Xvfb, a window manager
# (openbox) and a private D-Bus session with its own AT-SPI bus, so that the
# walk sees the demo alone and leaves the desktop's buses be. The walk itself
# is accessibility-tree.py.
#
#   accessibility-tree.sh DEMO_BINARY
#
# Exits 0 when every focusable control of every window has a meaningful name,
# 1 when any has not (each named), 2 when it could not run at all.
set -uo pipefail

demo=${1:?usage: accessibility-tree.sh DEMO_BINARY}
here=$(cd "$(dirname "$0")" && pwd)
readonly ScreenWidth=1600 ScreenHeight=1000
# Upper bound of the polls, in seconds; each ends as soon as what it waits for is there.
readonly StartWait=60

die() { echo "accessibility-tree: $*" >&2; exit 2; }
for tool in Xvfb openbox xdotool xprop dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || die "$tool is missing; ./setup.sh installs it"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || die "python3-pyatspi is missing; ./setup.sh installs it"
[[ -x $demo ]] || die "no demo program at $demo"

work=$(mktemp -d)
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/session-helpers.sh"

Xvfb -displayfd 3 -screen 0 "${ScreenWidth}x${ScreenHeight}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
poll "$StartWait" test -s "$work/display" || { cat "$work/xvfb.log"; die "Xvfb gave no display within ${StartWait} s"; }
export DISPLAY=:$(tr -d '\n' <"$work/display")

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm=$!
wm_ready() {
  kill -0 "$wm" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
poll "$StartWait" wm_ready || { cat "$work/openbox.log"; die "openbox did not take the screen within ${StartWait} s"; }

# The desktop's own session and accessibility buses stay out of it.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
dbus-run-session -- /usr/bin/python3 -B "$here/accessibility-tree.py" "$demo"
