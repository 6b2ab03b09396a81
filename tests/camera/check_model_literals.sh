#!/bin/bash
# Fails when a model name is written as a text literal outside the model
# table: model rules ask ModelTraits instead. Usage: check_model_literals.sh <source dir>
set -euo pipefail
top=${1:?source dir}
cd "$top"

# Model names, the maker's product texts, and the line words the old
# substring rules tested.
pattern='"[^"]*(OPT[0-9]|OPTGS|RL[0-9]|TX[0-9]|HALO|Zoltlink|Zolt K27|Zolt USB VZir|Zolt Model|Zolt Device)[^"]*"|"(OPT|RL|TX)"'

# The table itself.
allowed=(
  app/models/ModelTable.cpp
  app/models/FirmwareModels.cpp
  app/models/SettingPageModels.cpp
  app/models/DiagnosticModels.cpp
  app/models/PhoneModels.cpp
  app/models/BluetoothModels.cpp
  app/models/RemoteModels.cpp
  app/models/AudioRoadModels.cpp
  app/models/NetworkDeviceModels.cpp
  app/link/MicrophoneModels.cpp
)
# Single literals that name no model: "file<TAB>text".
exempt=(
  "app/camera/MacUVCZirOCSessions.cpp	isFindRL46InList == -1"
)

is_listed() {
  local f=$1 a
  for a in "${allowed[@]}"; do
    [[ $f == "$a" ]] && return 0
  done
  return 1
}

is_exempt() {
  local f=$1 line=$2 e
  for e in "${exempt[@]}"; do
    [[ $f == "${e%%$'\t'*}" && $line == *"${e#*$'\t'}"* ]] && return 0
  done
  return 1
}

offenders=0
# Comments may name models: the text after "//" is not checked.
while IFS= read -r hit; do
  f=${hit%%:*}
  rest=${hit#*:}
  code=${rest#*:}
  code=$(sed -E 's#(^|[[:space:]])//.*$##' <<<"$code")
  is_listed "$f" && continue
  grep -qE "$pattern" <<<"$code" || continue
  is_exempt "$f" "$code" && continue
  echo "$hit"
  offenders=$((offenders + 1))
done < <(grep -rnE --include='*.cpp' --include='*.h' "$pattern" app relay | sort)

if ((offenders > 0)); then
  echo "$offenders model-name literal(s) outside the model table (app/models/ModelTable.cpp)" >&2
  exit 1
fi
echo "no model-name literals outside the model table"
