#!/usr/bin/env bash
# Runs each fuzz target for a fixed number of executions on its seed corpus
# (side by side), then the whole-program driver on a built simplex.
#
#   tests/fuzz/run.sh FUZZ_BUILD_DIR SIMPLEX
#
# FUZZ_RUNS_RECORD_READ, FUZZ_RUNS_LAYOUT_WRITE, FUZZ_RUNS_DECIMAL_DIGITS,
# FUZZ_RUNS_FILE_RECORDS, PROGRAM_FUZZ_RUNS and FUZZ_SEED change the counts
# and the seed. New inputs go to a scratch corpus; the committed seeds are
# only read. A failing input is kept under FUZZ_BUILD_DIR/failures.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
program=$2
seed=${FUZZ_SEED:-1}
failures=$build/failures
scratch=$(mktemp -d "${TMPDIR:-/tmp}/simplex-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$failures"

declare -A runs=(
    [record_read]=${FUZZ_RUNS_RECORD_READ:-300000}
    [layout_write]=${FUZZ_RUNS_LAYOUT_WRITE:-300000}
    [decimal_digits]=${FUZZ_RUNS_DECIMAL_DIGITS:-1000000}
    [file_records]=${FUZZ_RUNS_FILE_RECORDS:-5000}
)
targets=(record_read layout_write decimal_digits file_records)

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    # The seed corpus is replayed first, then -runs executions of mutated inputs.
    "$build/fuzz_$t" -runs="${runs[$t]}" -seed="$seed" -max_len=4096 -timeout=30 \
        -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$failures/$t-" \
        "$scratch/$t" "$here/corpus/$t" >"$scratch/$t.log" 2>&1 &
    pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
        echo "fuzz_$t: ${execs:-?} executions, no fault"
        passed=$((passed + 1))
    else
        echo "fuzz_$t: FAILED"
        grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse|RELOAD)' "$scratch/$t.log" | tail -n 40
        echo "(input kept under $failures)"
        failed=$((failed + 1))
    fi
done

if "$build/program_fuzz" --program "$program" --runs "${PROGRAM_FUZZ_RUNS:-3000}" --seed "$seed" \
    --jobs 8 --timeout 120 --keep "$failures/program"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
