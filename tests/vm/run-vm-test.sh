#!/usr/bin/env bash
# Runs the kernel end-to-end test inside a small VM: Debian's current kernel
# (fetched and unpacked, never installed on this machine), an initramfs with
# busybox, the test, the simulator and quorrelctl with the libraries they
# need, and the kernel modules for both ways the simulator presents the power
# supply: uhid, and a USB device on dummy_hcd (configfs gadget with f_hid on
# the device side, usbhid on the host side). No udevd runs there, so the
# device watch falls back to the kernel's own events.
#
#   tests/vm/run-vm-test.sh BUILD_DIR
# Exits 77 (skipped) where the VM's parts are not installed; setup.sh installs them.
set -euo pipefail
build=$(realpath "${1:-build}")
for tool in qemu-system-x86_64 cpio gzip apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "run-vm-test: $tool is missing" >&2; exit 77; }
done
[[ -x /bin/busybox ]] || { echo "run-vm-test: /bin/busybox is missing (busybox-static)" >&2; exit 77; }

# The kernel package that linux-image-amd64 currently points at, unpacked once
# into the build folder.
package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
[[ -n $package ]] || { echo "run-vm-test: cannot resolve linux-image-amd64 (run apt-get update)" >&2; exit 1; }
cache=$build/vm-kernel/$package
if [[ ! -d $cache/boot ]]; then
  mkdir -p "$build/vm-kernel"
  (cd "$build/vm-kernel" && apt-get download "$package" >/dev/null 2>&1) || { echo "run-vm-test: cannot download $package" >&2; exit 1; }
  mkdir -p "$cache"
  dpkg-deb -x "$build/vm-kernel/$package"_*.deb "$cache"
  rm -f "$build/vm-kernel/$package"_*.deb
fi
kernel=$(ls "$cache"/boot/vmlinuz-* | head -n 1)
release=${kernel##*/vmlinuz-}
modules=$cache/lib/modules/$release
# The package leaves modules.dep to depmod at install time; make it here.
[[ -s $modules/modules.dep ]] || /bin/busybox depmod -b "$cache" "$release"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root" # the test runs quorrelctl as an ordinary user too
mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/x86_64-linux-gnu,lib64}
cp /bin/busybox "$root/bin/busybox"
# QUORREL_VM_EXTRA names further programs of the build to take along (benchmarks).
binaries=("$build/tests/vm/kernel_e2e_tests" "$build/tools/quorrel-uhid-sim/quorrel-uhid-sim" "$build/cli/quorrelctl")
for extra in ${QUORREL_VM_EXTRA:-}; do binaries+=("$build/$extra"); done
cp "${binaries[@]}" "$root/bin/"
for binary in "${binaries[@]}"; do
  binary=$root/bin/${binary##*/}
  ldd "$binary" | awk '/=> \// {print $3}' | while read -r library; do
    cp -n "$library" "$root/lib/x86_64-linux-gnu/"
  done
done
cp /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
# The window runs in the VM on Qt's offscreen platform: its plugin and what it needs.
qtPlatforms=$(dirname "$(find /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms -name libqoffscreen.so | head -n 1)")
if [[ -f $qtPlatforms/libqoffscreen.so ]]; then
  mkdir -p "$root/lib/qt6/plugins/platforms"
  cp "$qtPlatforms/libqoffscreen.so" "$root/lib/qt6/plugins/platforms/"
  ldd "$qtPlatforms/libqoffscreen.so" | awk '/=> \// {print $3}' | while read -r library; do
    cp -n "$library" "$root/lib/x86_64-linux-gnu/"
  done
fi
# The modules the VM loads, with everything modules.dep says they need.
wanted=(hid-generic uhid usbhid dummy_hcd usb_f_hid)
needed=()
for module in "${wanted[@]}"; do
  line=$(awk -v name="/$module.ko:" 'index($1, name) && index($1, name) == length($1) - length(name) + 1' "$modules/modules.dep")
  [[ -n $line ]] || { echo "run-vm-test: $package has no $module module" >&2; exit 1; }
  needed+=(${line/:/})
done
for module in $(printf '%s\n' "${needed[@]}" | sort -u); do
  mkdir -p "$root/lib/modules/$release/${module%/*}"
  cp "$modules/$module" "$root/lib/modules/$release/$module"
done
/bin/busybox depmod -b "$root" "$release"
mkdir -p "$root/etc"
printf '%s\n' "${wanted[@]}" > "$root/etc/modules"

cat > "$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do modprobe "$module"; done < /etc/modules
mkdir -m 700 /tmp/runtime
export QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/lib/qt6/plugins XDG_RUNTIME_DIR=/tmp/runtime
QUORREL_UHID_SIM=/bin/quorrel-uhid-sim QUORREL_CTL=/bin/quorrelctl /bin/kernel_e2e_tests --gtest_color=no
echo "VM_E2E_RESULT=$?"
poweroff -f
INIT
# QUORREL_VM_GTEST_FILTER runs only the matching cases.
if [[ -n ${QUORREL_VM_GTEST_FILTER:-} ]]; then
  sed -i "s|--gtest_color=no|--gtest_color=no --gtest_filter='$QUORREL_VM_GTEST_FILTER'|" "$root/init"
fi
# Look around with the device present instead: QUORREL_VM_DEBUG holds the
# commands, QUORREL_VM_SIM_OPTIONS the simulator's options (--usb, ...),
# QUORREL_VM_SIM_SECONDS how long the device stays (3 s). Lines the commands
# print that begin with VM_BENCH are shown.
if [[ -n ${QUORREL_VM_DEBUG:-} ]]; then
  sed -i "s|^QUORREL_UHID_SIM=.*|(sleep ${QUORREL_VM_SIM_SECONDS:-3}) \\| /bin/quorrel-uhid-sim ${QUORREL_VM_SIM_OPTIONS:-} \\& sleep 1; $QUORREL_VM_DEBUG; sleep 3|" "$root/init"
fi
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$root.cpio.gz"

log=$(mktemp)
timeout 600 qemu-system-x86_64 -accel tcg -m 1024 -nographic -no-reboot -kernel "$kernel" -initrd "$root.cpio.gz" \
  -append "console=ttyS0 quiet panic=-1" | tee "$log" | grep -E 'RUN|OK|FAIL|PASSED|SKIPPED|Failure|VM_E2E|VM_BENCH' || true
rm -f "$root.cpio.gz"
# Passed: the test binary says so, and nothing failed or was skipped (every
# case has what it needs in the VM, so a skip means a broken setup).
if grep -q 'VM_E2E_RESULT=0' "$log" && grep -Eq '\[  PASSED  \] [1-9][0-9]* tests?\.' "$log" &&
  ! grep -Eq '\[  (FAILED|SKIPPED) \]' "$log"; then
  echo "1 passed, 0 failed"
  rm -f "$log"
  exit 0
fi
echo "0 passed, 1 failed (console log: $log)"
exit 1
