#!/bin/sh
# Installs the Debian packages that a set of work needs, only those missing:
#   deps.sh [example|tests] [PACKAGE...]
# example: what building and running the program needs; tests: that and what
# the tests and benchmarks need; further packages may follow or stand alone.
set -eu
example="g++ cmake make libgmp-dev libmpfr-dev"
packages=""
case ${1:-} in
example) packages=$example; shift ;;
tests) packages="$example libgtest-dev libbenchmark-dev"; shift ;;
esac

missing=""
for p in $packages "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

give_up() {
    echo "deps.sh: missing packages:$missing; run as root or with sudo to install them" >&2
    exit 1
}
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null; then
    as_root=sudo
else
    give_up
fi
echo "installing:$missing"
# apt's own lines show what is fetched and set up, so a long download is
# visibly alive. A refusal (sudo that does not let this user in, no archive)
# still ends with what is missing.
{ $as_root apt-get update &&
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; } ||
    give_up
