#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then configures and
# builds into ./build. Run as root (or with sudo) on a fresh machine; packages
# already present are not installed again.
#
#   ./setup.sh            install, configure, build
#   ./setup.sh --test     the same, then run every test
#   ./setup.sh --demo     the same, then start the window on a simulated power supply
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libudev-dev
  libcli11-dev nlohmann-json3-dev        # quorrelctl: command line and JSON
  libmosquitto-dev                      # quorrel-mqtt: the MQTT client library (we write no MQTT code of our own)
  mosquitto                             # the broker the quorrel-mqtt tests start on loopback, each with its own config (never the system service)
  libacl1-dev libattr1-dev acl attr     # a replaced file keeps its ACL and extended attributes; setfacl/getfattr to look at them
  qt6-base-dev                          # the window (Widgets; brings the X11 and offscreen platforms)
  qt6-charts-dev libqt6opengl6-dev      # the voltage history chart (Debian's Charts package config needs OpenGL's)
  adwaita-qt6                           # a second common style (adwaita, adwaita-dark) the legibility tests draw the window in
  locales
  fonts-dejavu-core fonts-dejavu-extra   # the dialog font: a narrow sans-serif face
  qemu-system-x86 busybox-static cpio   # the kernel end-to-end test's VM (it fetches its own kernel)
  xvfb openbox xdotool x11-utils imagemagick  # the demo's acceptance run on a real X server: server, window manager, input, xprop/xwininfo, screenshots
  at-spi2-core python3-pyatspi dbus-daemon    # the accessibility tree test: the AT-SPI bus and registry, their Python client, a private session bus
  libx11-dev                            # bench/startup-compare: its watcher takes the times from the X server's events
  clang-format                          # the layout check (.ci/format-check), clang-format 14
  debhelper dpkg-dev lintian desktop-file-utils appstream  # the Debian package (.ci/package): build, lint, check the menu and AppStream entries
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup.sh: missing packages: ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  echo "setup.sh: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, so the tests can prove that values are read
# and shown with '.' whatever locale the program runs in.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "setup.sh: no de_DE.UTF-8 locale; run as root to generate it (its test is skipped meanwhile)" >&2
  fi
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_WARNINGS_AS_ERRORS=ON
cmake --build build

case ${1:-} in
  --test)
    ctest --test-dir build --output-on-failure
    ;;
  --demo)
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
      echo "setup.sh: quorrel-demo is a window and needs a display, but neither DISPLAY nor" >&2
      echo "WAYLAND_DISPLAY is set. It is built: start build/ui/demo/quorrel-demo from a desktop" >&2
      echo "session, or over SSH with X forwarding (ssh -X)." >&2
      exit 1
    fi
    exec build/ui/demo/quorrel-demo
    ;;
esac
