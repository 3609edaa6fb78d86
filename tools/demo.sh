#!/usr/bin/env bash
# Runs simplex on the shipped example in a scratch copy of examples/ and shows what it wrote.
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
scratch="$here/scratch"
rm -rf "$scratch"
cp -r "$here/examples" "$scratch"
cd "$scratch"
status=0
"$program" || status=$?
for f in sim.erg plot.dat; do
  if [ -f "$f" ]; then
    printf '\n===== %s =====\n' "$f"
    cat "$f"
  fi
done
printf '\n(exit status %d; files in %s)\n' "$status" "$scratch"
exit "$status"
