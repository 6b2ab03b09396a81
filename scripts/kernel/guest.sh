#!/bin/bash
# Runs inside the test guest as its init: loads the drivers the kernel tests
# stand on, starts udev, runs the build tree's kernel tests and powers off.
# The host reads ctest.log, ctest.rc and junit.xml from the results share.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
share="$(dirname "${BASH_SOURCE[0]}")"
. "$share/shares.conf"
off() { sync; echo o > /proc/sysrq-trigger; sleep 10; }
trap off EXIT
echo "guest: up after $(cut -d' ' -f1 /proc/uptime) s"

modprobe configfs && mount -t configfs configfs /sys/kernel/config
# dummy_hcd gives one UDC with its host port; raw_gadget is built for this
# kernel by the host script.
modprobe dummy_hcd || echo "guest: dummy_hcd failed"
modprobe udc_core
insmod "$share/raw_gadget.ko" || echo "guest: raw_gadget failed"
modprobe hid_generic
modprobe usbhid
modprobe uvcvideo
modprobe cdc_acm
modprobe snd_aloop
modprobe v4l2loopback devices=1 card_label="Orbicon Virtual Camera" || echo "guest: v4l2loopback failed"

/lib/systemd/systemd-udevd --daemon
udevadm settle -t 30
echo "guest: udev settled after $(cut -d' ' -f1 /proc/uptime) s"

cd "$BUILD_PATH" || exit 1
# The tests' homes on the guest's own tmpfs: sockets do not work on 9p.
if [[ -d test-home ]]; then
  homes=$(ls test-home)
  mount -t tmpfs -o mode=0755 tmpfs test-home
  # One mkdir: every process costs under emulation.
  (cd test-home && mkdir -p $homes)
fi
export ORBICON_KERNEL_GUEST=1
cd "$share/ctest" || exit 1
echo "guest: tests start after $(cut -d' ' -f1 /proc/uptime) s"
ctest -L kernel --output-on-failure --no-tests=error --output-junit "$share/junit.xml" $CTEST_ARGS \
  > "$share/ctest.log" 2>&1
echo $? > "$share/ctest.rc"
echo "guest: tests done after $(cut -d' ' -f1 /proc/uptime) s"
grep -m1 -E 'tests passed' "$share/ctest.log"
