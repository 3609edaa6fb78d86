#!/usr/bin/env bash
# Times the whole program on 20,000 generated points: the fast build against
# the MPFR-only build (SIMPLEX_POW_MPFR_ONLY), run after run in turn so that
# both see the same machine. Both builds must write the same bytes.
#
#   bench/whole_run.sh [runs of each build, default 3]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
fast_build=$here/build-whole-fast
mpfr_build=$here/build-whole-mpfr

for b in fast mpfr; do
  dir=$fast_build only=OFF
  [ "$b" = mpfr ] && dir=$mpfr_build only=ON
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSIMPLEX_POW_MPFR_ONLY=$only >/dev/null
  cmake --build "$dir" -j8 --target simplex >/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The model of the shipped example (a0 = 10, l0 = 50) at p = (0.3, 4.04),
# with 2% noise, x from 0 to 350; records are: number, y, x. From the
# starting point below the fit takes about 300 iterations.
awk 'BEGIN {
  srand(1)
  for (i = 0; i < 20000; i++) {
    x = 350 * i / 19999; l = 1 + x / 50
    f = 10 * 0.3 * (l ^ 3.04 - l ^ 3.02)
    printf "%5d %14.6f %10.4f\n", i + 1, f * (1 + 0.02 * (rand() - 0.5)), x
  }
}' > "$work/punkte.dat"
cat > "$work/steuer.dat" <<'CONTROL'
Steuerdatei: 20000 erzeugte Punkte
punkte.dat
a0
10.0
l0
50.0
Anzahl der Parameter
2
Startpunkt p1, p2
0.2
4.5
relative Schrittweite fuer den Startsimplex
0.1
CONTROL

# One run in a fresh copy; prints the wall time in seconds.
run() {
  local build=$1 dir=$2
  rm -rf "$dir" && mkdir -p "$dir" && cp "$work/steuer.dat" "$work/punkte.dat" "$dir"
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$build/simplex" >stdout.txt)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/fast.times"
: >"$work/mpfr.times"
for ((r = 1; r <= runs; r++)); do
  t=$(run "$fast_build" "$work/fast"); echo "$t" >>"$work/fast.times"; echo "run $r fast: $t s"
  t=$(run "$mpfr_build" "$work/mpfr"); echo "$t" >>"$work/mpfr.times"; echo "run $r mpfr: $t s"
done

for f in stdout.txt sim.erg plot.dat; do
  if ! cmp -s "$work/fast/$f" "$work/mpfr/$f"; then
    echo "the builds differ in $f" >&2
    exit 1
  fi
done
grep -E 'Iterationen' "$work/fast/stdout.txt" || true
fast=$(median <"$work/fast.times")
mpfr=$(median <"$work/mpfr.times")
awk -v f="$fast" -v m="$mpfr" 'BEGIN { printf "median fast: %.3f s, MPFR only: %.3f s, ratio: %.1f\n", f, m, m / f }'
echo "both builds wrote the same standard output, sim.erg and plot.dat"
