#!/usr/bin/env bash
# Sets up (packages, configure, build), then runs Orbicon on the simulated
# device world with its web page on http://localhost:36680/index.html.
# Without a display the application runs on the offscreen platform and the
# page is not opened; open the printed address yourself. Extra arguments go
# to Orbicon (for example -noweb or -show).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(dirname "$here")"
build="${ORBICON_BUILD_DIR:-$top/build}"
"$here/setup.sh"

export ORBICON_PLATFORM="${ORBICON_PLATFORM:-sim}"
# The virtual camera's plug-in, where capture discovery loads plug-ins.
dal="${XDG_DATA_HOME:-$HOME/.local/share}/ZoltOrbicon/DAL"
mkdir -p "$dal"
ln -sf "$build/bin/ZoltVirtualZir.so" "$dal/ZoltVirtualZir.so"
args=("$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
  # No desktop to open a browser on.
  args+=(-noweb)
fi

if [[ -n "${ORBICON_SIM_DEVICES:-}" ]]; then
  echo "run: device world from $ORBICON_SIM_DEVICES"
else
  echo "run: the default simulated world (one PTZ camera)"
fi
echo "run: the web page is at http://localhost:36680/index.html (Ctrl+C ends Orbicon)"
# A connection accepted there means another program holds the port.
if (exec 3<>/dev/tcp/127.0.0.1/36680) 2>/dev/null; then
  echo "run: port 36680 is in use by another program; Orbicon waits for it and serves the page once it is free"
fi
exec "$build/bin/Orbicon" "${args[@]}"
