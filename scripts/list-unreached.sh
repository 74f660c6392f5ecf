#!/usr/bin/env bash
# Lists what the running program cannot reach: the main-window hooks that nothing in src/ sets, and the
# public operations of the engine (every folder of src/ but app/ and the ui/ folders) that no code of
# src/ outside their own unit calls. A name that only tests use is reachable by nobody. The second list is
# found by name, so an operation whose name another unit also uses is not listed; read it as a lead.
set -u
top=$(git rev-parse --show-toplevel 2>/dev/null) || top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1

hooks=src/mainwindow/ui/MainWindowHooks.h
echo "Main-window hooks that nothing in src/ sets:"
for h in $(grep -oE '^[[:space:]]+(TAction|std::function<.*>)[[:space:]]+[A-Za-z0-9_]+;' "$hooks" | grep -oE '[A-Za-z0-9_]+;$' | tr -d ';'); do
  grep -rqE "\b$h[[:space:]]*=[^=]" --include='*.cpp' --include='*.h' src --exclude="$(basename "$hooks")" || echo "  $h"
done

echo
echo "Public engine operations that no code of src/ calls:"
# How often each word occurs in src/; an operation that occurs only where it is declared and defined
# (at most twice) is called by nobody. Names that several units use are not told apart: read the list as
# leads, not as proof.
declare -A count
while read -r n word; do count[$word]=$n; done < <(grep -rhoE '\b[A-Za-z_][A-Za-z0-9_]*\b' --include='*.cpp' --include='*.h' src | sort | uniq -c)
for header in $(find src -name '*.h' -not -path '*/ui/*' -not -path 'src/app/*' | sort); do
  for name in $(awk '
    /^(class|struct) /                  { pub = ($1 == "struct") }
    /^[[:space:]]*public:/               { pub = 1; next }
    /^[[:space:]]*(private|protected):/  { pub = 0; next }
    /^};/                                { pub = 1 }
    pub && /^[[:space:]]*[A-Za-z_].*[[:space:]*&]([A-Z][A-Za-z0-9_]*)\(/ {
      line = $0
      sub(/\(.*/, "", line)
      n = split(line, w, /[[:space:]*&]+/)
      print w[n]
    }' "$header" | sort -u); do
    case "$name" in Set*|On*|T[A-Z]*|operator*) continue ;; esac
    [ "${count[$name]:-0}" -le 2 ] && echo "  $name ($header)"
  done
done
