#!/usr/bin/env bash
# Runs the kernel tests (ctest label "kernel") inside a small virtual machine:
# Debian's own kernel under QEMU's software emulation, the host's root shared
# read-only over 9p, the source and build trees at their host paths, the
# simulated devices presented to the guest's drivers through raw_gadget on
# dummy_hcd. Prints ctest's output with its summary line; non-zero when a
# kernel test fails or the guest does not come up.
#
# Environment: ORBICON_BUILD_DIR (build/), ORBICON_KERNEL_VERSION (the
# newest kernel in /boot with headers), ORBICON_KERNEL_TIMEOUT (seconds for
# the whole guest run, 600), ORBICON_KERNEL_MEMORY (768M). Arguments go to
# the guest's ctest (-R name, say).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="$(cd "${ORBICON_BUILD_DIR:-$top/build}" && pwd)"
timeout_s="${ORBICON_KERNEL_TIMEOUT:-600}"
memory="${ORBICON_KERNEL_MEMORY:-768M}"

say() { echo "kernel-test: $*"; }
die() { say "$*" >&2; exit 1; }

kver="${ORBICON_KERNEL_VERSION:-}"
if [[ -z "$kver" ]]; then
  for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    v="${image#/boot/vmlinuz-}"
    if [[ -d "/lib/modules/$v/build" ]]; then kver="$v"; break; fi
  done
fi
[[ -n "$kver" ]] || die "no kernel in /boot with its headers (linux-image-amd64, linux-headers-amd64)"
kernel="/boot/vmlinuz-$kver"
[[ -r "$kernel" ]] || die "cannot read $kernel"
[[ -d "/lib/modules/$kver/build" ]] || die "no headers for $kver (linux-headers-amd64)"

# raw_gadget is not built in Debian's kernel: build it from the kernel's own
# source, which must be the very version of the image.
pkgver() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
image_ver="$(pkgver "linux-image-$kver")"
[[ -n "$image_ver" ]] || image_ver="$(pkgver "linux-image-$kver-unsigned")"
series="$(echo "$kver" | cut -d. -f1-2)"
source_tar="/usr/src/linux-source-$series.tar.xz"
source_ver="$(pkgver "linux-source-$series")"
[[ -r "$source_tar" && -n "$source_ver" ]] || die "no linux-source-$series"
[[ "$source_ver" == "$image_ver" ]] ||
  die "linux-source-$series is $source_ver but linux-image-$kver is ${image_ver:-not installed}: refusing to build raw_gadget"

cache="$build/kernel-test/$kver"
mkdir -p "$cache"
ko="$cache/raw_gadget.ko"
stamp="$source_ver $(stat -c %Y "/lib/modules/$kver/build/Module.symvers" 2>/dev/null)"
if [[ ! -s "$ko" || "$(cat "$cache/raw_gadget.stamp" 2>/dev/null)" != "$stamp" ]]; then
  say "building raw_gadget.ko for $kver"
  src="$cache/raw_gadget-src"
  rm -rf "$src" "$ko"
  mkdir -p "$src"
  tar -xJf "$source_tar" -C "$src" --strip-components=5 \
    "linux-source-$series/drivers/usb/gadget/legacy/raw_gadget.c"
  cp "$here/kernel/raw_gadget.Kbuild" "$src/Kbuild"
  make -s -C "/lib/modules/$kver/build" M="$src" modules > "$cache/raw_gadget.log" 2>&1 ||
    { cat "$cache/raw_gadget.log" >&2; die "raw_gadget did not build"; }
  cp "$src/raw_gadget.ko" "$ko"
  echo "$stamp" > "$cache/raw_gadget.stamp"
fi

# The initramfs: static busybox, the modules the 9p root needs, the init.
initrd="$cache/initramfs.cpio.gz"
modules=(virtio_pci 9pnet_virtio 9p)
irstamp="$(sha256sum "$here/kernel/initramfs-init" /bin/busybox | sha256sum | cut -c1-16) ${modules[*]}"
if [[ ! -s "$initrd" || "$(cat "$cache/initramfs.stamp" 2>/dev/null)" != "$irstamp" ]]; then
  say "making the initramfs for $kver"
  [[ -x /bin/busybox ]] || die "no /bin/busybox (busybox-static)"
  ir="$cache/initramfs"
  rm -rf "$ir"
  mkdir -p "$ir"/{bin,dev,proc,sys,modules,newroot}
  cp /bin/busybox "$ir/bin/busybox"
  cp "$here/kernel/initramfs-init" "$ir/init"
  : > "$ir/modules.order"
  for m in "${modules[@]}"; do
    for path in $(modprobe -S "$kver" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'); do
      name="$(basename "$path")"
      grep -qx "$name" "$ir/modules.order" && continue
      cp "$path" "$ir/modules/$name"
      echo "$name" >> "$ir/modules.order"
    done
  done
  (cd "$ir" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 > "$initrd.new"
  mv "$initrd.new" "$initrd"
  echo "$irstamp" > "$cache/initramfs.stamp"
fi

# Results share: written by the guest, read here.
share="$(mktemp -d "$build/kernel-test/run.XXXXXX")"
qemu_pid=
cleanup() {
  if [[ -n "$qemu_pid" ]]; then kill -9 "$qemu_pid" 2>/dev/null || true; fi
  rm -rf "$share"
}
trap cleanup EXIT
guest_share=/run/orbicon-kernel-test
cp "$here/kernel/guest.sh" "$share/guest.sh"
cp "$ko" "$share/raw_gadget.ko"
{
  printf 'SHARE_PATH=%q\n' "$guest_share"
  printf 'SOURCE_PATH=%q\n' "$top"
  printf 'BUILD_PATH=%q\n' "$build"
  printf 'CTEST_ARGS=%q\n' "$*"
} > "$share/shares.conf"
# The initramfs reads the mount points before the share is there.
initrd_run="$share/initramfs.cpio.gz"
cp "$initrd" "$initrd_run"
(cd "$share" && echo shares.conf | cpio -o -H newc --quiet -R 0:0 | gzip -1) >> "$initrd_run"

# ctest reads every CTestTestfile of the tree, slowly over 9p under
# emulation: the guest's ctest reads only the folders that hold kernel tests.
mkdir -p "$share/ctest"
: > "$share/ctest/CTestTestfile.cmake"
while IFS= read -r f; do
  printf 'subdirs("%s")\n' "$(dirname "$f")" >> "$share/ctest/CTestTestfile.cmake"
done < <(grep -rlE --include=CTestTestfile.cmake 'LABELS "([^"]*;)?kernel(;[^"]*)?"' "$build" | sort)
[[ -s "$share/ctest/CTestTestfile.cmake" ]] || die "no kernel tests in $build (configure and build first)"

console="$share/console.log"
say "booting $kver ($memory, timeout ${timeout_s}s)"
start=$(date +%s)
qemu-system-x86_64 \
  -accel tcg,thread=multi,tb-size=256 -cpu max -smp 2 -m "$memory" \
  -nographic -no-reboot -nic none -monitor none -serial "file:$console" \
  -kernel "$kernel" -initrd "$initrd_run" \
  -append "console=ttyS0 panic=-1 loglevel=4 rdinit=/init" \
  -virtfs local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" \
  -virtfs "local,path=$top,mount_tag=source,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$build,mount_tag=build,security_model=none,multidevs=remap" \
  < /dev/null > "$share/qemu.log" 2>&1 &
qemu_pid=$!
# The guest's own time-out; the emulator's peak memory on the way.
peak_kb=0
timed_out=0
while kill -0 "$qemu_pid" 2>/dev/null; do
  hwm="$(awk '/^VmHWM:/ { print $2 }' "/proc/$qemu_pid/status" 2>/dev/null || true)"
  [[ -n "$hwm" && "$hwm" -gt "$peak_kb" ]] && peak_kb="$hwm"
  if (( $(date +%s) - start >= timeout_s )); then
    timed_out=1
    kill "$qemu_pid" 2>/dev/null || true
    sleep 5
    kill -9 "$qemu_pid" 2>/dev/null || true
    break
  fi
  sleep 1
done
set +e
wait "$qemu_pid"
qemu_rc=$?
set -e
elapsed=$(( $(date +%s) - start ))

if [[ ! -s "$share/ctest.rc" ]]; then
  if ((timed_out)); then
    say "the guest did not finish within ${timeout_s}s; console tail:" >&2
  else
    say "the guest did not finish its tests (qemu exit $qemu_rc after ${elapsed}s); console tail:" >&2
  fi
  tail -n 40 "$console" >&2 || true
  cat "$share/qemu.log" >&2 || true
  exit 1
fi
if [[ -s "$share/junit.xml" ]]; then cp "$share/junit.xml" "$build/kernel-test/junit.xml"; fi
cp "$console" "$build/kernel-test/console.log"
cp "$share/ctest.log" "$build/kernel-test/ctest.log"
rc="$(cat "$share/ctest.rc")"
say "guest ran ${elapsed}s, emulator peak memory $((peak_kb / 1024)) MiB; results in $build/kernel-test"
cat "$share/ctest.log"
exit "$rc"
