#!/usr/bin/env bash
# Fails when a source file includes a folder of src/ above its own, when engine code includes a ui/ folder,
# or when engine code reaches the settings store itself instead of through the TSettingLookup it is given
# (the lookup's own two files and the preferences' model, which edits the settings as a whole, do).
# The layers, top down; a folder may include only itself and the folders after it. The installer stands
# apart: it includes nothing else of Tevaro, and only app/ includes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/src"
layers="app mainwindow cutting tools media repair editing analysis timeline shell platform toolkit"

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]+"' --include='*.h' --include='*.cpp' . |
awk -v layers="$layers" '
BEGIN { n = split(layers, order, " "); for (i = 1; i <= n; i++) rank[order[i]] = i; rank["installer"] = 0; bad = 0 }
{
  file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
  line = $0; sub(/^[^:]*:/, "", line); lineno = line; sub(/:.*/, "", lineno)
  inc = line; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
  split(file, f, "/"); split(inc, t, "/")
  from = f[1]; to = t[1]
  if (!(to in rank) || !(from in rank)) next
  why = ""
  if (from == "installer") { if (to != "installer") why = "the installer includes nothing else of Tevaro" }
  else if (to == "installer") { if (from != "app") why = "only app/ includes the installer" }
  else if (rank[to] < rank[from]) why = to "/ is above " from "/"
  if (why == "" && from != "app" && file !~ /\/ui\// && inc ~ /\/ui\//) why = "engine code includes widgets"
  if (why == "" && from ~ /^(shell|timeline|analysis|editing|repair|media|tools|cutting)$/ && file !~ /\/ui\// &&
      inc ~ /^platform\/(RegistryHelpers|RegistryStore|Settings|RegFile)\.h$/ &&
      file !~ /^shell\/(SettingLookup|RegistrySettingLookup|SettingsFormModel)\./)
    why = "engine code reaches the settings store: use its TSettingLookup"
  if (why != "") { printf "src/%s:%s: #include \"%s\": %s\n", file, lineno, inc, why; bad = 1 }
}
END { exit bad }'
