#!/bin/sh
# Runs simplex on the shipped example in a scratch copy of examples/; what the
# program prints, ending with the coefficient of determination, ends the screen.
set -eu
program=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$here/scratch
rm -rf "$scratch"
cp -r "$here/examples" "$scratch"
cd "$scratch"
echo
echo "Fit of the shipped example in $scratch (it writes sim.erg and plot.dat there):"
exec "$program"
