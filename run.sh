#!/bin/sh
# The two commands of the README, each doing all of its set-up itself:
#   sh run.sh example   installs what is missing, builds simplex, fits the shipped example
#   sh run.sh tests     installs what is missing, builds everything, runs every test
# (sh run.sh build: everything built, nothing run; used by the Makefile.)
set -eu
cd "$(dirname "$0")"
build=${BUILD:-build}
jobs=$(nproc)
# CMake's makefiles call make within make: keep out its directory lines.
MAKEFLAGS=--no-print-directory
export MAKEFLAGS

configure() { # ON|OFF: with the tests and benchmarks or without
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSIMPLEX_TESTS="$1" >/dev/null
}

case ${1:-} in
example)
    sh tools/deps.sh example
    configure OFF
    cmake --build "$build" -j "$jobs" --target simplex
    exec sh tools/demo.sh "$build/simplex"
    ;;
build | tests)
    sh tools/deps.sh tests
    configure ON
    cmake --build "$build" -j "$jobs"
    [ "$1" = build ] && exit 0
    cd "$build"
    exec ctest --output-on-failure -j "$jobs"
    ;;
*)
    echo "usage: sh run.sh example|tests" >&2
    exit 2
    ;;
esac
