#!/bin/bash
# Runs one end-to-end case: run_case.sh PROGRAM CASE_DIR [UNIX_SOCKET_HELPER]
# The layout of a case folder is described in README.md next to this script.
set -u

# The scripts run in another directory: make every path absolute.
absolute() { [ -n "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(absolute "$1")
case_dir=$(absolute "$2")
export SIMPLEX=$program CASE=$case_dir UNIX_SOCKET=$(absolute "${3:-}")

base=$(mktemp -d "${TMPDIR:-/tmp}/simplex-run.XXXXXX") || exit 1
# An unprivileged user must be able to reach the working directory.
chmod 0755 "$base"
work=$base/work
out=$base/out
mkdir "$work" "$out"
chmod 0755 "$work"
export RUN_BASE=$base OUT=$out

cleanup() {
    if [ -n "${KEEP_RUN_DIR:-}" ]; then
        echo "kept: $base"
    else
        # A case may have made a file immutable or append-only.
        find "$base" \( -type f -o -type d \) -exec chattr -i -a {} + 2>/dev/null
        chmod -R u+rwX "$base" 2>/dev/null
        rm -rf "$base"
    fi
}
trap cleanup EXIT

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

if [ -d "$case_dir/in" ]; then
    cp -R "$case_dir/in/." "$work/" || exit 1
fi
if [ -f "$case_dir/setup" ]; then
    (cd "$work" && bash "$case_dir/setup")
    rc=$?
    # A setup that exits 77 says the case cannot run with this build.
    [ $rc -eq 77 ] && { echo "SKIP: setup"; exit 77; }
    [ $rc -eq 0 ] || { echo "FAIL: setup"; exit 1; }
fi

if [ -f "$case_dir/run" ]; then
    (cd "$work" && bash "$case_dir/run") </dev/null >"$out/stdout" 2>"$out/stderr"
else
    (cd "$work" && exec "$program") </dev/null >"$out/stdout" 2>"$out/stderr"
fi
status=$?

# The expected text with the working directory filled in.
expected() {
    sed -e "s|@CWD@|$work|g" "$1"
}

compare() { # what expected_file actual_file
    if ! cmp -s <(expected "$2") "$3"; then
        fail "$1 differs"
        diff -u --text --label expected --label actual <(expected "$2") "$3" | head -n 60
    fi
}

partial=0
if [ -f "$case_dir/stdout" ]; then
    compare "standard output" "$case_dir/stdout" "$out/stdout"
elif [ -f "$case_dir/stdout_head" ]; then
    partial=1
    lines=$(wc -l <"$case_dir/stdout_head")
    head -n "$lines" "$out/stdout" >"$out/stdout_head"
    compare "head of standard output" "$case_dir/stdout_head" "$out/stdout_head"
else
    fail "the case has neither stdout nor stdout_head"
fi

if [ -f "$case_dir/stderr" ]; then
    compare "standard error" "$case_dir/stderr" "$out/stderr"
elif [ $partial = 0 ]; then
    fail "the case has no stderr"
fi

if [ -f "$case_dir/status" ]; then
    want=$(tr -d ' \n' <"$case_dir/status")
    [ "$status" = "$want" ] || fail "exit status $status, expected $want"
elif [ $partial = 0 ]; then
    fail "the case has no status"
fi

if [ -d "$case_dir/expect" ]; then
    while IFS= read -r -d '' file; do
        name=${file#"$case_dir/expect/"}
        if [ -f "$work/$name" ]; then
            compare "$name" "$file" "$work/$name"
        else
            fail "$name was not left behind"
        fi
    done < <(find "$case_dir/expect" -type f -print0)
fi

if [ -f "$case_dir/absent" ]; then
    while IFS= read -r name; do
        [ -z "$name" ] && continue
        if [ -e "$work/$name" ] || [ -L "$work/$name" ]; then
            fail "$name exists but must not"
        fi
    done <"$case_dir/absent"
fi

if [ -f "$case_dir/check" ]; then
    (cd "$work" && bash "$case_dir/check") || fail "check"
fi

if [ $failed != 0 ]; then
    echo "--- standard error of the run:"
    head -c 4000 "$out/stderr"
    exit 1
fi
exit 0
