#!/usr/bin/env bash
# Every picture the application names by its full resource path is in the
# resource file; a missing one draws nothing where a user expects a picture.
set -euo pipefail
top="${1:?source folder}"
qrc="$top/app/forms/images/images.qrc"
missing=0
while IFS= read -r path; do
  # ":/images/bin/images/x.png" is listed as "bin/images/x.png" under prefix /images.
  file="${path#:/images/}"
  file="${file#:/ToolBar/}"
  if ! grep -qF "<file>$file</file>" "$qrc"; then
    echo "missing picture: $path (named in $(grep -rlF "$path" "$top/app" | head -1))"
    missing=1
  fi
done < <(grep -rhoE ':/(images|ToolBar)/bin/images/[A-Za-z0-9_+ /.-]+\.(png|gif|svg)' "$top/app" --include='*.cpp' --include='*.h' | sort -u)
exit "$missing"
