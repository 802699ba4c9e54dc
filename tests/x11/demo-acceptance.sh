#!/usr/bin/env bash
# Acceptance run of quorrel-demo on a real X server: Xvfb, a window manager
# (openbox) and real pointer input through the server (xdotool). Checks what a
# person sees: the window titles as the window manager gets them, that both
# windows lie wholly on the screen side by side, that Unplug and Plug on the
# "Simulated device" window reach the main window, that an unplug while the
# Settings panel shows brings back the status panel and disables the Settings
# and Script buttons, that after the replug the three panel buttons switch the
# panel at the first click, that the Menu key opens the context menu and that
# a right click on the panel opens it too, for the voltage history, which
# Escape closes. Screenshots go to SHOT_DIR.
#
#   demo-acceptance.sh DEMO_BINARY SOURCE_DIR SHOT_DIR
#
# Exits 0 when every check passed, 1 when any failed (each failure says what
# was seen), 2 when it could not run at all.
set -uo pipefail

demo=${1:?usage: demo-acceptance.sh DEMO_BINARY SOURCE_DIR SHOT_DIR}
source_dir=${2:?usage: demo-acceptance.sh DEMO_BINARY SOURCE_DIR SHOT_DIR}
shots=${3:?usage: demo-acceptance.sh DEMO_BINARY SOURCE_DIR SHOT_DIR}

readonly ScreenWidth=1600 ScreenHeight=1000
readonly DisconnectedTitle="QUORREL DEVICE DISCONNECTED!"
# The title the status report gives: the simulated device's firmware 4.3 in
# mode 01 (ui/CQuorrelDlg.cpp sets it from model/ReportDecoder.cpp's StatusTitle).
readonly ConnectedTitle="QUORREL ver: 4.3 mode: 01 (Automotive)"
readonly DeviceTitle="Simulated device"
# Upper bounds of the polls, in seconds. Each poll ends as soon as what it
# waits for is seen; the bounds only matter on a failure, so they are generous
# enough for a machine busy with other tests.
readonly WindowWait=60 TitleWait=30 PanelWait=30

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
die() { echo "demo-acceptance: $*" >&2; exit 2; }

for tool in Xvfb openbox xdotool xprop xwininfo import convert compare; do
  command -v "$tool" >/dev/null || die "$tool is missing; ./setup.sh installs it"
done
[[ -x $demo ]] || die "no demo program at $demo"
template=$source_dir/resources/MainWindowTemplate.cpp
[[ -r $template ]] || die "no main window template at $template"

work=$(mktemp -d)
mkdir -p "$shots" || die "cannot make $shots"
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/session-helpers.sh"

alive() {
  kill -0 "$1" 2>/dev/null
}

# --- the X server, on a display it picks free itself -----------------------
Xvfb -displayfd 3 -screen 0 "${ScreenWidth}x${ScreenHeight}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
xvfb=$!
poll "$WindowWait" test -s "$work/display" || { cat "$work/xvfb.log"; die "Xvfb gave no display within ${WindowWait} s"; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
echo "Xvfb on $DISPLAY"

# --- the window manager --------------------------------------------------------
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm=$!
wm_ready() {
  alive "$wm" && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
poll "$WindowWait" wm_ready || { cat "$work/openbox.log"; die "openbox did not take the screen within ${WindowWait} s"; }

# --- the demo -------------------------------------------------------------------
QT_QPA_PLATFORM=xcb "$demo" >"$work/demo.log" 2>&1 &
pids+=($!)
app=$!

# one_window PATTERN: the one visible window of the demo whose name matches.
one_window() {
  local found
  found=$(xdotool search --all --onlyvisible --pid "$app" --name "$1" 2>/dev/null)
  [[ -n $found && $(wc -l <<<"$found") -eq 1 ]] && echo "$found"
}
windows_up() {
  alive "$app" || return 1
  main=$(one_window '^QUORREL') && device=$(one_window "^$DeviceTitle")
}
main='' device=''
if ! poll "$WindowWait" windows_up; then
  echo "demo output:"
  cat "$work/demo.log"
  alive "$app" || die "quorrel-demo ended before showing its windows"
  die "the main window (a name starting QUORREL) and the \"$DeviceTitle\" window did not both appear within ${WindowWait} s; visible: $(xdotool search --onlyvisible --pid "$app" --name . 2>/dev/null | while read -r w; do printf '[%s] ' "$(xdotool getwindowname "$w")"; done)"
fi
echo "main window $main, device window $device"

# --- titles ----------------------------------------------------------------------
# prop WINDOW NAME: the property's text value as xprop shows it, unquoted.
prop() {
  xprop -id "$1" "$2" 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'
}
titles_are() {
  [[ $(prop "$1" _NET_WM_NAME) == "$2" && $(prop "$1" WM_NAME) == "$2" ]]
}
# check_title WINDOW WHAT TITLE: waits for both names to be exactly TITLE.
check_title() {
  if poll "$TitleWait" titles_are "$1" "$3"; then
    pass "$2 title is \"$3\""
  else
    local net_name name
    net_name=$(prop "$1" _NET_WM_NAME) name=$(prop "$1" WM_NAME)
    fail "$2 title: wanted \"$3\"; _NET_WM_NAME is \"$net_name\", WM_NAME is \"$name\"$(
      [[ $name == "$3" || $net_name == "$3" ]] || echo " (neither name became it)")"
  fi
}
check_title "$main" "main window (connected)" "$ConnectedTitle"
check_title "$device" "device window" "$DeviceTitle"

# --- placement -------------------------------------------------------------------
# client WINDOW: "x y width height" of the window's own area on the screen.
client() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^  Width:/ { w = $NF } /^  Height:/ { h = $NF }
    END { print x, y, w, h }'
}
# frame WINDOW: "x y width height" with the window manager's frame around it.
frame() {
  local x y w h left right top bottom
  read -r x y w h < <(client "$1")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
  echo "$((x - ${left:-0})) $((y - ${top:-0})) $((w + ${left:-0} + ${right:-0})) $((h + ${top:-0} + ${bottom:-0}))"
}
on_screen() {
  local what=$1 x y w h
  read -r x y w h <<<"$2"
  if inside "$2"; then
    pass "$what is wholly on the screen: ${w}x${h} at $x,$y with its frame"
  else
    fail "$what is not wholly on the ${ScreenWidth}x${ScreenHeight} screen: ${w}x${h} at $x,$y with its frame"
  fi
}
inside() { # FRAME: "x y w h" lies within the screen
  local x y w h
  read -r x y w h <<<"$1"
  ((x >= 0 && y >= 0 && x + w <= ScreenWidth && y + h <= ScreenHeight))
}
apart() { # FRAME FRAME
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah <<<"$1"
  read -r bx by bw bh <<<"$2"
  ((ax + aw <= bx || bx + bw <= ax || ay + ah <= by || by + bh <= ay))
}
placed() {
  main_frame=$(frame "$main") device_frame=$(frame "$device")
  inside "$main_frame" && inside "$device_frame" && apart "$main_frame" "$device_frame"
}
# The demo may place a window again once the window manager has framed it;
# the placement counts as it stands when it is right, or after the bound.
poll "$TitleWait" placed
on_screen "the main window" "$main_frame"
on_screen "the device window" "$device_frame"
read -r ax ay aw ah <<<"$main_frame"
read -r bx by bw bh <<<"$device_frame"
if apart "$main_frame" "$device_frame"; then
  pass "the windows do not overlap"
else
  fail "the windows overlap: main ${aw}x${ah} at $ax,$ay, device ${bw}x${bh} at $bx,$by (with frames)"
fi

# --- where to click ------------------------------------------------------------
# The main window is laid out from its dialog template in dialog units; the
# base units follow from its size, which is the template's while a panel shows
# (as the status panel does from the start).
template_rect() { # CAPTION -> "x y w h" in dialog units
  sed -n "s/.*caption = \"$1\".*\.rect = {\([0-9, ]*\)}.*/\1/p" "$template" | tr -d ','
}
mul_div() { # rounded a * b / c, as the window's dialog units round
  echo $(((($1 * $2) + $3 / 2) / $3))
}
template_width=$(sed -n 's/.*\.width = \([0-9]*\),.*/\1/p' "$template" | head -1)
template_height=$(sed -n 's/.*\.height = \([0-9]*\),.*/\1/p' "$template" | head -1)
read -r _ _ main_width main_height < <(client "$main")
unit_x='' unit_y=''
for u in $(seq 1 40); do
  [[ $(mul_div "$template_width" "$u" 4) == "$main_width" ]] && unit_x=$u
  [[ $(mul_div "$template_height" "$u" 8) == "$main_height" ]] && unit_y=$u
done
[[ -n $template_width && -n $unit_x && -n $unit_y ]] \
  || die "the main window is ${main_width}x${main_height}, which no dialog base units give for the ${template_width}x${template_height} template"
# button_centre CAPTION -> "x y" in the main window's pixels
button_centre() {
  local x y w h
  read -r x y w h < <(template_rect "$1")
  [[ -n $h ]] || die "no button \"$1\" in $template"
  echo "$(($(mul_div "$x" "$unit_x" 4) + $(mul_div "$w" "$unit_x" 4) / 2)) $(($(mul_div "$y" "$unit_y" 8) + $(mul_div "$h" "$unit_y" 8) / 2))"
}
# The panel area: the group box under the panel buttons (the template's last).
read -r gx gy gw gh < <(sed -n 's/.*K::GroupBox, \.rect = {\([0-9, ]*\)}.*/\1/p' "$template" | tail -1 | tr -d ',')
panel_crop="$(mul_div "$gw" "$unit_x" 4)x$(mul_div "$gh" "$unit_y" 8)+$(mul_div "$gx" "$unit_x" 4)+$(mul_div "$gy" "$unit_y" 8)"

# The device window is a form: a label row, the plug button, two voltage
# boxes. Its button is the first tall band that differs from the window's
# background in a column near its right edge (the boxes and the button reach
# there, the short label text does not).
plug_button() {
  local shot=$work/device.png w h x
  import -window "$device" "$shot" 2>/dev/null || return 1
  read -r w h < <(identify -format '%w %h' "$shot")
  x=$((w * 9 / 10))
  convert "$shot" -crop "1x$h+$x+0" +repage -depth 8 txt:- | awk -v x="$x" '
    /^[0-9]/ { split($1, at, "[,:]"); colour[at[2] + 0] = $3; n = at[2] + 1 }
    END {
      background = colour[1]
      for (y = 0; y <= n; y++) {
        inside = (y < n && colour[y] != background)
        if (inside && start == "") start = y
        if (!inside && start != "") {
          if (y - start >= 16) { bands++; if (bands == 1) first = int((start + y) / 2) }
          start = ""
        }
      }
      if (bands == 3) print x, first; else { print "device window: " bands + 0 " tall bands, not 3" > "/dev/stderr"; exit 1 }
    }'
}

click() { # WINDOW X Y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# --- what the panel area and the buttons look like -------------------------------
panel_shot() { # FILE: the panel area of the main window
  import -window "$main" -crop "$panel_crop" +repage "$1" 2>/dev/null
}
button_crop() { # CAPTION -> the button's geometry for import -crop
  local x y w h
  read -r x y w h < <(template_rect "$1")
  echo "$(mul_div "$w" "$unit_x" 4)x$(mul_div "$h" "$unit_y" 8)+$(mul_div "$x" "$unit_x" 4)+$(mul_div "$y" "$unit_y" 8)"
}
button_shot() { # CAPTION FILE
  import -window "$main" -crop "$(button_crop "$1")" +repage "$2" 2>/dev/null
}
differs() { # A B [PERCENT]: the pictures differ in at least PERCENT (default 2) % of their pixels
  local pixels size
  size=$(identify -format '%w %h' "$1" | awk '{ print $1 * $2 }')
  pixels=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null)
  [[ $pixels =~ ^[0-9]+$ ]] && ((pixels * 100 >= size * ${3:-2}))
}
changed_from() { # BEFORE: the panel area now differs from BEFORE (a ticking timer is far less)
  panel_shot "$work/now.png" && differs "$1" "$work/now.png"
}
greyed() { # CAPTION: the button now looks unlike it did while it could be clicked
  button_shot "$1" "$work/button-now.png" && differs "$work/button-$1.png" "$work/button-now.png" 1
}
looks_like() { # SHOT: the panel area now differs from SHOT in less than 2 % of its pixels
  panel_shot "$work/now.png" && ! differs "$1" "$work/now.png"
}
# click_panel CAPTION: clicks the panel button and checks that the panel area
# changes; its picture goes to SHOT_DIR as <caption>-panel.png.
click_panel() {
  local caption=$1 x y name
  read -r x y < <(button_centre "$caption")
  panel_shot "$work/before.png" || fail "could not take a picture of the panel area"
  click "$main" "$x" "$y"
  name=$(tr '[:upper:]' '[:lower:]' <<<"$caption")-panel
  if poll "$PanelWait" changed_from "$work/before.png"; then
    pass "the $caption button (clicked at $x,$y) changed the panel"
  else
    fail "the $caption button (clicked at $x,$y) left the panel area as it was within ${PanelWait} s"
  fi
  import -frame -window "$main" "$shots/$name.png" || fail "could not take the screenshot $name.png"
}

# --- unplug with the settings panel shown -------------------------------------
# The status panel shows from the start.
panel_shot "$work/status.png" || fail "could not take a picture of the status panel"
click_panel Settings
# The Settings and Script buttons as they look while they can be clicked.
for caption in Settings Script; do
  button_shot "$caption" "$work/button-$caption.png" || fail "could not take a picture of the $caption button"
done

if plug_at=$(plug_button); then
  read -r plug_x plug_y <<<"$plug_at"
  echo "the device window's plug button is at $plug_x,$plug_y"
else
  fail "cannot find the plug button on the device window"
  plug_x=0 plug_y=0
fi
click "$device" "$plug_x" "$plug_y"
check_title "$main" "main window after Unplug" "$DisconnectedTitle"
if poll "$PanelWait" looks_like "$work/status.png"; then
  pass "the unplug brought back the status panel"
else
  cp "$work/now.png" "$shots/panel-after-unplug.png" 2>/dev/null
  fail "after the unplug the panel area is not the status panel (see panel-after-unplug.png)"
fi
for caption in Settings Script; do
  if poll "$PanelWait" greyed "$caption"; then
    pass "the $caption button is greyed while the device is away"
  else
    fail "the $caption button looks as it did while the device was there"
  fi
done

# A picture of the screen around both windows, clipped to the screen.
read -r ax ay aw ah < <(frame "$main")
read -r bx by bw bh < <(frame "$device")
left=$((ax < bx ? ax : bx)) top=$((ay < by ? ay : by))
right=$((ax + aw > bx + bw ? ax + aw : bx + bw)) bottom=$((ay + ah > by + bh ? ay + ah : by + bh))
((left < 0)) && left=0
((top < 0)) && top=0
((right > ScreenWidth)) && right=$ScreenWidth
((bottom > ScreenHeight)) && bottom=$ScreenHeight
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$shots/demo-disconnected.png" \
  || fail "could not take the screenshot demo-disconnected.png"

# --- plug in again: each panel at the first click -------------------------------
click "$device" "$plug_x" "$plug_y"
check_title "$main" "main window after Plug" "$ConnectedTitle"
for caption in Settings Script Status; do
  click_panel "$caption"
done

# --- the context menu from the keyboard -------------------------------------------
# The status panel's read-only "Mode:" box, which leaves the context menu to
# the window: the panel lies at the window's PanelX, PanelY (in pixels), the
# box 70 units right of its label, 67 by 14 units.
status_template=$source_dir/resources/StatusPanelTemplate.cpp
read -r panel_left panel_top < <(sed -n 's/.*static constexpr int Panel[XY] = \([0-9]*\);.*/\1/p' \
  "$source_dir/ui/CQuorrelDlg.h" | tr '\n' ' ')
read -r mode_x mode_y < <(sed -n 's/.*{"Mode:", \([0-9]*\), \([0-9]*\),.*/\1 \2/p' "$status_template")
[[ -n $panel_top && -n $mode_y ]] || die "no status panel place in ui/CQuorrelDlg.h or no \"Mode:\" box in $status_template"
box_x=$((panel_left + $(mul_div $((mode_x + 70 + 33)) "$unit_x" 4)))
box_y=$((panel_top + $(mul_div $((mode_y + 7)) "$unit_y" 8)))
# The Menu key, with the focus in that box, opens the window's menu; its
# first item opens the About box, which Escape closes.
readonly AboutTitle="About Quorrel"
about_up() { about=$(one_window "^$AboutTitle\$"); }
about_gone() { ! one_window "^$AboutTitle\$" >/dev/null; }
about=''
visible_windows() { xdotool search --all --onlyvisible --pid "$app" '' 2>/dev/null | wc -l; }
more_windows_than() { (($(visible_windows) > $1)); }
xdotool windowactivate --sync "$main" 2>/dev/null
click "$main" "$box_x" "$box_y"
windows_before=$(visible_windows)
xdotool key --clearmodifiers Menu
# The menu is a window of its own; the keys go to it once it shows.
poll "$WindowWait" more_windows_than "$windows_before" || fail "no context menu within ${WindowWait} s of the Menu key"
xdotool key --clearmodifiers Down Return
if poll "$WindowWait" about_up; then
  pass "the Menu key opened the window's menu, and its first item the About box"
  xdotool windowactivate --sync "$about" 2>/dev/null
  xdotool key --clearmodifiers Escape
  poll "$WindowWait" about_gone || fail "Escape left the About box open"
else
  fail "no \"$AboutTitle\" window within ${WindowWait} s after the Menu key"
fi

# --- the voltage history ------------------------------------------------------------
# From the window's context menu: a right click on the same box, then the
# menu's second item chosen with the keyboard, as a person would.
readonly HistoryTitle="Voltage history"
history_up() { history=$(one_window "^$HistoryTitle\$"); }
history=''
drawn() { # WINDOW: its picture holds the chart's lines, not one plain colour
  import -window "$1" "$work/history.png" 2>/dev/null && (($(identify -format '%k' "$work/history.png") > 8))
}
windows_before=$(visible_windows)
xdotool mousemove --window "$main" "$box_x" "$box_y" click 3
# The menu is a window of its own; the keys go to it once it shows.
poll "$WindowWait" more_windows_than "$windows_before" || fail "no context menu within ${WindowWait} s of the right click"
xdotool key --clearmodifiers Down Down Return
if poll "$WindowWait" history_up; then
  pass "the context menu's \"$HistoryTitle\" opened its window"
  check_title "$history" "voltage history window" "$HistoryTitle"
  poll "$PanelWait" drawn "$history" || fail "the \"$HistoryTitle\" window stayed blank"
  import -frame -window "$history" "$shots/voltage-history.png" || fail "could not take the screenshot voltage-history.png"
  history_gone() { ! one_window "^$HistoryTitle\$" >/dev/null; }
  xdotool windowactivate --sync "$history" 2>/dev/null
  xdotool key --clearmodifiers Escape
  if poll "$WindowWait" history_gone; then
    pass "Escape closed the \"$HistoryTitle\" window"
  else
    fail "Escape left the \"$HistoryTitle\" window open"
  fi
else
  fail "no \"$HistoryTitle\" window within ${WindowWait} s after the context menu"
fi
check_title "$main" "main window at the end" "$ConnectedTitle"

alive "$app" && pass "quorrel-demo is still running" || fail "quorrel-demo ended during the run"
if [[ -s $work/demo.log ]]; then
  echo "demo output:"
  cat "$work/demo.log"
fi
echo "screenshots in $shots"
echo "$passed passed, $failed failed"
((failed == 0))
