#!/usr/bin/env bash
# Large inputs on a built simplex (the Release build: the sanitizers would
# measure themselves):
#
#   tests/large/run.sh SIMPLEX
#
# Records have no length limit and the data arrays are sized by the file, so
# each check runs a whole program on a generated input in a scratch directory
# and measures its peak resident set with GNU time:
#   - a control-file comment of 100 MB, and a data record with a remark of
#     100 MB after its three values: the same results as without them;
#   - number fields of 100 MB: "1." and 10^8 zeros is 1, "1" and 10^8 zeros
#     is beyond every quad real (error 64);
#   - 10^6 data points with a degenerate starting simplex (step 0), which
#     converges at once: the run reads both passes, evaluates the objective
#     three times, computes the 10^6 model values and writes them to plot.dat;
#     its peak is the peak of the reading phases, since nothing is allocated
#     later;
#   - 10^6 blank lines: m = 0, the run ends at the evaluation limit.
# Memory must stay near the arrays themselves (3 x 16 bytes a point) and one
# record; the bounds below allow one record and some megabytes for the process
# itself and the read buffer.
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../run/cases/fit_example/in
base=$(mktemp -d "${TMPDIR:-/tmp}/simplex-large.XXXXXX")
trap 'rm -rf "$base"' EXIT
command -v /usr/bin/time >/dev/null || { echo "GNU time (/usr/bin/time) is missing"; exit 1; }

passed=0
failed=0
record=100000000 # bytes
points=1000000

# run NAME: runs the program in $base/NAME; sets status, peak_kb, seconds.
run() {
    local dir=$base/$1
    (cd "$dir" && exec /usr/bin/time -f '%M %e' -o "$base/$1.time" "$program") \
        </dev/null >"$base/$1.out" 2>"$base/$1.err"
    status=$?
    read -r peak_kb seconds < <(tail -n 1 "$base/$1.time")
}

report() { # NAME VERDICT [WHY]
    printf '%-26s status %3s  peak %7.1f MB  %6.2f s  %s\n' "$1" "$status" \
        "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')" "$seconds" "$2${3:+: $3}"
    if [ "$2" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# check NAME BOUND_KB CONDITION...: the run passes when every condition holds
# and the peak stays within the bound.
check() {
    local name=$1 bound=$2 why=""
    shift 2
    for c in "$@"; do
        eval "$c" || why="$why; failed: $c"
    done
    [ "$peak_kb" -le "$bound" ] || why="$why; peak above $((bound / 1024)) MB"
    if [ -z "$why" ]; then report "$name" ok; else report "$name" FAIL "${why#; }"; fi
    rm -rf "${base:?}/$name"
}

fill() { head -c "$1" /dev/zero | tr '\0' "$2"; }

# The example fit, unchanged: the results the long records must not change.
mkdir "$base/example"
cp "$example"/* "$base/example/"
run example
cp "$base/example/sim.erg" "$base/example.sim"
cp "$base/example/plot.dat" "$base/example.plot"
process_kb=$peak_kb
check example $((process_kb + 1024)) '[ $status = 0 ]'
record_bound=$((process_kb + record / 1024 + 32 * 1024))

same_as_example() { # NAME
    cmp -s "$base/$1.out" "$base/example.out" && cmp -s "$base/$1/sim.erg" "$base/example.sim" &&
        cmp -s "$base/$1/plot.dat" "$base/example.plot"
}

# A control-file comment of 100 MB.
mkdir "$base/comment_100mb"
cp "$example/zugversuch.dat" "$base/comment_100mb/"
{ fill $record x; echo; tail -n +2 "$example/steuer.dat"; } >"$base/comment_100mb/steuer.dat"
run comment_100mb
check comment_100mb $record_bound '[ $status = 0 ]' 'same_as_example comment_100mb'

# A data record with a remark of 100 MB after its three values.
mkdir "$base/remark_100mb"
cp "$example/steuer.dat" "$base/remark_100mb/"
{
    head -n 3 "$example/zugversuch.dat"
    sed -n 4p "$example/zugversuch.dat" | tr -d '\n'
    printf ' '
    fill $record r
    echo
    tail -n +5 "$example/zugversuch.dat"
} >"$base/remark_100mb/zugversuch.dat"
run remark_100mb
check remark_100mb $record_bound '[ $status = 0 ]' 'same_as_example remark_100mb'

# The first field of the first point: "1." and 10^8 zeros, exactly 1.
mkdir "$base/number_100mb"
cp "$example/steuer.dat" "$base/number_100mb/"
{
    printf '  1.'
    fill $record 0
    sed -n 1p "$example/zugversuch.dat" | cut -c4-
    tail -n +2 "$example/zugversuch.dat"
} >"$base/number_100mb/zugversuch.dat"
run number_100mb
check number_100mb $record_bound '[ $status = 0 ]' 'same_as_example number_100mb'

# "1" and 10^8 zeros: no quad real holds it.
mkdir "$base/number_too_large"
cp "$example/steuer.dat" "$base/number_too_large/"
{ printf '1'; fill $record 0; echo " 1 2"; } >"$base/number_too_large/zugversuch.dat"
run number_too_large
want="simplex: severe (64): input conversion error, unit 10, file $base/number_too_large/zugversuch.dat"
check number_too_large $record_bound '[ $status = 64 ]' '[ "$(cat "$base/number_too_large.err")" = "$want" ]'

# 10^6 points, a degenerate starting simplex.
mkdir "$base/points_1e6"
awk -v n=$points 'BEGIN { for (i = 1; i <= n; i++) printf "%d %.6f %.4f\n", i, 0.5 + i * 1e-6, i * 1e-4 }' \
    >"$base/points_1e6/punkte.dat"
printf 'Steuerdatei\npunkte.dat\na0\n10.0\nl0\n50.0\nN\n2\nStart\n0.1\n5.0\nSchritt\n0\n' \
    >"$base/points_1e6/steuer.dat"
run points_1e6
arrays_kb=$((3 * 16 * points / 1024))
check points_1e6 $((process_kb + arrays_kb + 16 * 1024)) '[ $status = 0 ]' \
    '[ ! -s "$base/points_1e6.err" ]' \
    '[ "$(wc -l <"$base/points_1e6/plot.dat")" = $points ]' \
    'grep -q "Anzahl der Iterationen:    0" "$base/points_1e6.out"'

# 10^6 blank lines: no point at all.
mkdir "$base/blank_1e6"
fill $points '\n' >"$base/blank_1e6/leer.dat"
printf 'Steuerdatei\nleer.dat\na0\n10.0\nl0\n50.0\nN\n2\nStart\n0.1\n5.0\nSchritt\n0.1\n' \
    >"$base/blank_1e6/steuer.dat"
run blank_1e6
check blank_1e6 $((process_kb + 16 * 1024)) '[ $status = 0 ]' '[ ! -s "$base/blank_1e6.err" ]' \
    '[ "$(tail -n 1 "$base/blank_1e6.out")" = "maximale Anzahl der Iterationen ist ueberschritten" ]' \
    '[ ! -e "$base/blank_1e6/sim.erg" ] && [ ! -e "$base/blank_1e6/plot.dat" ]'

echo "large: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
