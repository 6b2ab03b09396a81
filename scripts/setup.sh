#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# everything into build/ (or $ORBICON_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_BUILD_DIR:-$top/build}"

# Packages of packages.txt not installed yet.
missing_packages() {
  local pkg status
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || echo "$pkg"
  done < "$here/packages.txt"
}

mapfile -t missing < <(missing_packages)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  # The kernel and its headers first, on their own: the headers upgrade
  # linux-libc-dev, which the build must not see change under it, and DKMS
  # builds its modules for the kernels whose headers are there. The image
  # needs no initramfs of its own (the kernel tests make theirs).
  kernel=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == linux-image-* || "$pkg" == linux-headers-* ]] && kernel+=("$pkg")
  done
  if ((${#kernel[@]})); then
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive INITRD=No \
      apt-get install -y -q --no-install-recommends "${kernel[@]}"
  fi
  mapfile -t missing < <(missing_packages)
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ORBICON_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)"
