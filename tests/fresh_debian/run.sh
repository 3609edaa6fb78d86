#!/bin/bash
# The README's two commands, read from its Commands section and run exactly as
# they stand, as root, in a fresh clone inside a minimal Debian 12 that has git
# and nothing else (debootstrap --variant=minbase bookworm, then git). Both must
# exit 0; the first must show the example's fit (238 iterations, ending with
# its coefficient of determination), the second must report every test passed
# and none skipped.
#
# The pristine root (minbase and git, none of this machine's settings) is kept
# as a tarball in $FRESH_CACHE (default /var/cache/simplex-fresh-debian, root
# only) so that later runs on the same machine skip debootstrap; every run
# unpacks it anew in $FRESH_WORK (default /var/tmp). Needs root and the Debian
# archive that this machine's apt uses. FRESH_LOGS=DIR keeps the commands'
# whole output there.
#
# Safety: the script runs in a mount namespace of its own, so no mount it makes
# is seen by the host or outlives it, SIGKILL included; every child runs in a
# session and pid namespace of its own that dies with the script; the root is
# removed only when nothing is mounted below it, never across file systems.
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: needs root"; exit 1; }

# Re-run in a private mount namespace. exec keeps the pid, so signals sent to
# this script reach the script itself, and the namespace (with every mount in
# it) goes away with the last process in it.
ns=$(readlink /proc/self/ns/mnt)
if [ "${FRESH_OUTER_NS:-$ns}" = "$ns" ]; then
    exec env FRESH_OUTER_NS="$ns" unshare --mount --propagation private bash "$0" "$@"
fi
unset FRESH_OUTER_NS

repo=$(realpath -e -- "$(dirname -- "$0")/../..")
cache=${FRESH_CACHE:-/var/cache/simplex-fresh-debian}
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

root=""   # the chroot, a canonical path
part=""   # a cache file being written
placed=() # this machine's settings put into the root
# The script's own output, for the messages of a trap, which may run while a
# command's output goes to its log.
exec 3>&1

# A child runs in a session of its own (one kill reaches all of it) and a pid
# namespace of its own, whose first process dies when this script dies, taking
# the rest with it. Waiting in the background lets a signal's trap run at once.
run_job() { # command...
    setsid setpriv --pdeathsig KILL unshare --pid --fork --kill-child "$@" 3>&- 8<&- &
    wait $!
}
# TERM first, KILL after a few seconds. The shell's own list of background
# children reaches even one started an instant before the signal, and one
# whose setsid has not run yet (a session's leader and its own process alike).
stop_job() {
    local i pids
    pids=$(jobs -p)
    [ -n "$pids" ] || return 0
    signal_jobs TERM $pids
    for ((i = 0; i < 30; i++)); do
        alive $pids || break
        sleep 0.1
    done
    signal_jobs KILL $pids
    wait 2>/dev/null || true
}
alive() { # pid...: whether any still runs
    local p
    for p in "$@"; do kill -0 "$p" 2>/dev/null && return 0; done
    return 1
}
signal_jobs() { # signal pid...
    local p s=$1
    shift
    for p in "$@"; do kill -"$s" -- "-$p" "$p" 2>/dev/null || true; done
}

# The mount points at or below a directory, deepest first, read from the
# kernel's own table (whose octal escapes, \040 for a blank, are decoded) and
# compared with the canonical path.
mounts_below() { # dir
    local a b c d point rest
    while read -r a b c d point rest; do
        point=$(printf '%b' "${point//\\/\\0}")
        if [ "$point" = "$1" ] || [[ $point == "$1"/* ]]; then
            printf '%s\n' "$point"
        fi
    done </proc/self/mountinfo | sort -r
}
unmount_below() { # dir: fails when something stays mounted
    local point
    while IFS= read -r point; do
        umount -R -- "$point" 2>/dev/null || umount -R -l -- "$point" 2>/dev/null || true
    done < <(mounts_below "$1")
    [ -z "$(mounts_below "$1")" ]
}

cleanup() {
    trap '' INT TERM HUP
    stop_job
    [ -z "$part" ] || rm -f -- "$part"
    [ -n "$root" ] && [ -d "$root" ] || return 0
    if unmount_below "$root"; then
        rm -rf --one-file-system -- "$root" || echo "fresh-debian: could not remove all of $root" >&3
    else
        echo "fresh-debian: $root still has mounts below it; left in place" >&3
    fi
}
stopped() { # signal exit-status
    echo "fresh-debian: stopped by SIG$1" >&3
    exit "$2"
}
trap 'rc=$?; cleanup; exit $rc' EXIT
trap 'stopped INT 130' INT
trap 'stopped TERM 143' TERM
trap 'stopped HUP 129' HUP

# The archive this machine's apt uses for bookworm.
mirror() {
    local uri
    uri=$(grep -hs -A3 '^URIs:' /etc/apt/sources.list.d/*.sources |
        awk '/^URIs:/ { u = $2 }
             /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print u; exit } }')
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
        /etc/apt/sources.list 2>/dev/null)
    echo "${uri:-http://deb.debian.org/debian}"
}

# The root resolves names and reaches the archive as this machine does: its
# resolver, hosts, apt sources and the apt settings that no package installed
# (for example a snapshot archive's validity rule). Only sources whose keyrings
# the root has are taken; they stand in for the one source debootstrap wrote.
put_settings() {
    local f key ok taken=()
    placed=(/etc/resolv.conf /etc/hosts)
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        ok=1
        for key in $(grep -ohiE '(signed-by[:=] *)[^] ]+' "$f" | sed -E 's/^signed-by[:=] *//I'); do
            [ -e "$root$key" ] || ok=0
        done
        [ $ok = 0 ] || taken+=("$f")
    done
    if [ ${#taken[@]} -gt 0 ]; then
        mv "$root/etc/apt/sources.list" "$root/etc/apt/sources.list.debootstrap"
        placed+=("${taken[@]}")
    fi
    for f in /etc/apt/apt.conf.d/*; do
        [ -f "$f" ] && ! dpkg -S "$f" >/dev/null 2>&1 && placed+=("$f")
    done
    for f in "${placed[@]}"; do
        [ -e "$f" ] && cp -L "$f" "$root$f"
    done
    return 0
}
# Takes them out again, with the copies debootstrap made of this machine's
# resolver and name, so that the cached root holds nothing of this machine.
take_out_settings() {
    local f
    for f in "${placed[@]}" /etc/resolv.conf /etc/hostname; do rm -f -- "$root$f"; done
    placed=()
    [ ! -e "$root/etc/apt/sources.list.debootstrap" ] ||
        mv "$root/etc/apt/sources.list.debootstrap" "$root/etc/apt/sources.list"
}

mount_system() {
    # The root a mount point of its own, as a machine's is: a mount namespace
    # made inside (as a test case does) can then set its propagation.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    # Private already in this namespace; said again so that no unmount below
    # can ever travel to the host's /dev.
    mount --make-rprivate "$root/dev"
}

in_root() { # command line, run by sh in the chroot as a fresh login would
    run_job chroot "$root" /usr/bin/env -i HOME=/root PATH=$chroot_path TERM=dumb sh -c "$1"
}

# Builds the pristine root in $root. Its text is part of the cache's key, so a
# change here makes a new tarball.
pristine() {
    if [[ $root == *[[:space:]]* ]]; then
        echo "fresh-debian: debootstrap cannot build into a path with a blank ($root);"
        echo "fresh-debian: build the cached root once with a FRESH_WORK without one"
        exit 1
    fi
    run_job sh "$repo/tools/deps.sh" debootstrap
    local m
    m=$(mirror)
    echo "fresh-debian: debootstrap --variant=minbase bookworm from $m"
    run_job debootstrap --variant=minbase bookworm "$root" "$m" >"$root/debootstrap.log" 2>&1 ||
        { tail -n 20 "$root/debootstrap.log"; exit 1; }
    rm -f "$root/debootstrap.log"
    put_settings
    mount_system
    in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null' ||
        { echo "fresh-debian: installing git failed"; exit 1; }
    # A fresh machine has no package files or lists left over from the install.
    in_root 'apt-get clean && rm -rf /var/lib/apt/lists/*'
    unmount_below "$root" || { echo "fresh-debian: cannot unmount below $root"; exit 1; }
    take_out_settings
}

key=$(declare -f pristine take_out_settings | sha256sum | cut -c1-12)
tarball=$cache/bookworm-minbase-git-$key.tar

cache_ok() { # the tarball is whole: its checksum, written after it, matches
    [ -f "$tarball" ] && [ -f "$tarball.sha256" ] &&
        [ "$(sha256sum <"$tarball" | cut -c1-64)" = "$(cat "$tarball.sha256")" ]
}

pack() {
    local sum
    part=$(mktemp "$cache/.part.XXXXXX")
    run_job tar --numeric-owner --one-file-system -C "$root" -cf "$part" .
    sum=$(sha256sum <"$part" | cut -c1-64)
    rm -f "$tarball.sha256"
    mv -f "$part" "$tarball"
    part=""
    (umask 077 && echo "$sum" >"$tarball.sha256")
}

# Under the cache's lock: unpacks the cached root into $root, or builds and
# caches it when there is none for this recipe or it is not whole.
make_root() {
    mkdir -p -- "$cache"
    chmod 0700 -- "$cache"
    exec 9>>"$cache/lock"
    chmod 0600 -- "$cache/lock"
    if ! flock -n 9; then
        echo "fresh-debian: waiting for another run's cache"
        run_job flock 9
    fi
    if cache_ok; then
        echo "fresh-debian: pristine root from $tarball"
        run_job tar --numeric-owner -C "$root" -xf "$tarball"
    else
        # What is left from interrupted builds or other recipes.
        rm -f -- "$cache"/.part.* "$cache"/bookworm-minbase-git*.tar "$cache"/bookworm-minbase-git*.tar.sha256
        pristine
        pack
    fi
    exec 9>&-
    chmod 0755 "$root"
}

# The commands: the indented lines of the README's Commands section.
commands=()
while IFS= read -r line; do commands+=("$line"); done < <(
    awk '/^## / { inside = ($0 == "## Commands"); next }
         inside && /^    [^ ]/ { sub(/^    /, ""); print }' "$repo/README.md")
[ ${#commands[@]} -eq 2 ] || {
    echo "fresh-debian: the README's Commands section must hold two commands, found ${#commands[@]}"
    exit 1
}

# The first command's screen: the example's fit, ending with its result.
check_example() { # log
    grep -Eq '^ *Anzahl der Iterationen: +238$' "$1" ||
        { echo "fresh-debian: no \"Anzahl der Iterationen:  238\" on the screen"; return 1; }
    [ "$(grep -v '^[[:space:]]*$' "$1" | tail -n 1)" = "Bestimmtheitsmass =    0.96460" ] ||
        { echo "fresh-debian: the screen does not end with \"Bestimmtheitsmass =    0.96460\""; return 1; }
}
# The second's: every test ran and passed. Sets $tests to their number.
check_tests() { # log
    if grep -q '^The following tests did not run:' "$1"; then
        echo "fresh-debian: some tests did not run"
        return 1
    fi
    tests=$(sed -nE 's/^100% tests passed, 0 tests failed out of ([1-9][0-9]*)$/\1/p' "$1" | tail -n 1)
    [ -n "$tests" ] || { echo "fresh-debian: ctest did not report all tests passed"; return 1; }
}

# The roots of killed runs. Another run's mounts live in that run's namespace
# and are not seen here, so what is removed here is files of this file system.
remove_leftovers() {
    local d
    for d in "$work"/simplex-fresh.*; do
        [ -d "$d" ] && [ ! -L "$d" ] || continue
        if (flock -n 7 && [ -z "$(mounts_below "$d")" ] && rm -rf --one-file-system -- "$d") 7<"$d"; then
            echo "fresh-debian: removed $d, left by a run that was killed"
        fi
    done 2>/dev/null
}

work=$(realpath -e -- "${FRESH_WORK:-/var/tmp}") ||
    { echo "fresh-debian: no folder ${FRESH_WORK:-/var/tmp}"; exit 1; }
remove_leftovers
root=$(realpath -e -- "$(mktemp -d "$work/simplex-fresh.XXXXXX")")
# Held while this script lives (its children do not inherit it): a root whose
# lock is free was left by a run that was killed.
exec 8<"$root"
flock -n 8
# The root directory of a machine may be entered by every user, apt's own
# among them (mktemp makes it 0700, and tar brings that back).
chmod 0755 "$root"
make_root
put_settings
mount_system

echo "fresh-debian: cloning $(git -C "$repo" rev-parse --short HEAD) into the chroot"
run_job git clone -q --no-local "$repo" "$root/root/simplex"

status=0
tests=0
times=()
for i in 0 1; do
    cmd=${commands[i]}
    log=$root/root/command-$i.log
    echo "fresh-debian: running: $cmd"
    start=$SECONDS
    rc=0
    in_root "cd /root/simplex && $cmd" >"$log" 2>&1 || rc=$?
    times+=($((SECONDS - start)))
    echo "fresh-debian: exit status $rc after ${times[i]} s"
    ok=1
    [ $rc -eq 0 ] || ok=0
    if [ $i -eq 0 ]; then
        check_example "$log" || ok=0
    else
        check_tests "$log" || ok=0
    fi
    [ -z "${FRESH_LOGS:-}" ] || { mkdir -p "$FRESH_LOGS" && cp "$log" "$FRESH_LOGS/"; }
    if [ $ok = 1 ]; then
        grep -E 'Anzahl der Iterationen|^Bestimmtheitsmass|tests passed' "$log" | sed 's/^/    /'
    else
        status=1
        echo "fresh-debian: the last lines of its output:"
        tail -n 60 "$log" | sed 's/^/    /'
    fi
done
if [ $status -eq 0 ]; then
    echo "fresh-debian: passed: example ${times[0]} s, tests ${times[1]} s, $tests tests"
else
    echo "fresh-debian: FAILED"
fi
exit $status
