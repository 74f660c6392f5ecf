#!/usr/bin/env bash
# Fails when code writes a file without the one output-file unit (src/toolkit/OutputFile, its folder form
# src/toolkit/OutputFolder and its Qt device src/platform/OutputDevice), so that every output follows the rule
# stated in src/toolkit/OutputFile.h. The places below write files by other means on purpose; each says why.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

allowed=(
  'src/toolkit/OutputFile\.cpp:'                # the unit itself
  'src/toolkit/OutputFolder\.cpp:'
  'src/platform/OutputDevice\.(h|cpp):'
  'src/toolkit/WriteThread\.cpp:'               # the packet writer opens what the unit made (its WritePath)
  'src/toolkit/BufFileStream\.cpp:'             # the packet reader edits the packets of the recording being edited in place
  'src/tools/PacketWriteBack\.cpp:'             # the packet editor writes its edits back into the file it edits
  'src/platform/RegistryStore\.cpp:.*O_CREAT'   # the settings store's lock file, which holds no data
  'src/tools/DriveTool\.cpp:'                   # the disk tool's measurement file (unbuffered), removed when measured
  'src/media/QuorvinPlayerCore\.cpp:'           # the player's debug log, appended to line by line as it happens
  'src/installer/'                              # the installer stands apart and has its own exclusive-create-and-rename
)
allowedPattern=$(IFS='|'; echo "${allowed[*]}")
bad=0

writes='QSaveFile|std::ofstream|std::fopen\(|[^a-z_]fopen\(|O_CREAT|QFile::copy|QFile::rename|QDir\(\)\.rename|[^a-zA-Z_]rename\(|QImageWriter.*setFileName|\.save\(QString|\.save\([a-zA-Z_]*[Nn]ame'
if found=$(grep -rnE "$writes" --include='*.cpp' --include='*.h' src | grep -vE "^($allowedPattern)"); then
  echo "$found" | sed 's/$/: writes a file without the output-file unit/'
  bad=1
fi

# A device opened for writing must be a buffer in memory or the unit's device.
while IFS=: read -r file line match; do
  [[ "$file:" =~ ^($allowedPattern) ]] && continue
  name=${match%%[.-]*}
  if ! grep -qE "(QBuffer|TOutputDevice)[[:space:]&*]+$name([^A-Za-z0-9_]|$)|$name = std::make_unique<(QBuffer|TOutputDevice)>" "$file"; then
    echo "$file:$line: $match: a file opened for writing without the output-file unit"
    bad=1
  fi
done < <(grep -rnoE '[A-Za-z_]+(\.|->)open\(QIODevice::(WriteOnly|ReadWrite|Append)' --include='*.cpp' src || true)
exit $bad
