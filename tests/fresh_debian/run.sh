#!/bin/bash
# The README's two commands, read from its Commands section and run exactly as
# they stand, as root, in a fresh clone inside a minimal Debian 12 that has git
# and nothing else (debootstrap --variant=minbase bookworm, then git). Both must
# exit 0; the first must end with the fit's result line, the second must report
# that all tests passed.
#
# The pristine root (minbase and git) is kept as a tarball in $FRESH_CACHE
# (default /var/cache/simplex-fresh-debian) so that later runs on the same
# machine skip debootstrap; every run unpacks it anew. Needs root and the
# Debian archive that this machine's apt uses. FRESH_LOGS=DIR keeps the
# commands' whole output there.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${FRESH_CACHE:-/var/cache/simplex-fresh-debian}
tarball=$cache/bookworm-minbase-git.tar
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: needs root"; exit 1; }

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

root=""
mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" 2>/dev/null || true
    done
    mounted=()
}
cleanup() {
    unmount_all
    # Never remove a tree that still has something mounted below it.
    if [ -n "$root" ] && [ -d "$root" ]; then
        if findmnt -rn -o TARGET | grep -q "^$root/"; then
            echo "fresh-debian: $root still has mounts; left in place"
        else
            rm -rf "$root"
        fi
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mount_at() { # what where [mount options...]
    mount "${@:3}" "$1" "$2"
    mounted+=("$2")
}

# The chroot resolves names and reaches the archive as this machine does: its
# apt sources and the settings that no package installed (for example a
# snapshot archive's validity rule). Only sources whose keyrings the chroot
# has are taken.
apt_settings() {
    local f key ok taken=()
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp /etc/hosts "$root/etc/hosts"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        ok=1
        for key in $(grep -ohiE '(signed-by[:=] *)[^] ]+' "$f" | sed -E 's/^signed-by[:=] *//I'); do
            [ -e "$root$key" ] || ok=0
        done
        [ $ok = 1 ] && taken+=("$f")
    done
    # They take the place of the one source that debootstrap wrote.
    if [ ${#taken[@]} -gt 0 ]; then
        rm -f "$root/etc/apt/sources.list"
        for f in "${taken[@]}"; do cp "$f" "$root$f"; done
    fi
    for f in /etc/apt/apt.conf.d/*; do
        [ -f "$f" ] && ! dpkg -S "$f" >/dev/null 2>&1 && cp "$f" "$root/etc/apt/apt.conf.d/"
    done
    return 0
}

mount_system() {
    mount_at proc "$root/proc" -t proc
    mount_at sysfs "$root/sys" -t sysfs
    mount_at /dev "$root/dev" --rbind
    mount --make-rslave "$root/dev"
}

in_root() { # command line, run by sh in the chroot's shell as a fresh login would
    chroot "$root" /usr/bin/env -i HOME=/root PATH=$chroot_path TERM=dumb sh -c "$1"
}

pristine() {
    sh "$repo/tools/deps.sh" debootstrap
    local m
    m=$(mirror)
    echo "fresh-debian: debootstrap --variant=minbase bookworm from $m"
    debootstrap --variant=minbase bookworm "$root" "$m" >"$root/debootstrap.log" 2>&1 ||
        { tail -n 20 "$root/debootstrap.log"; exit 1; }
    rm -f "$root/debootstrap.log"
    apt_settings
    mount_system
    in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git >/dev/null' ||
        { echo "fresh-debian: installing git failed"; exit 1; }
    # A fresh machine has no package files or lists left over from the install.
    in_root 'apt-get clean && rm -rf /var/lib/apt/lists/*'
    unmount_all
    mkdir -p "$cache"
    tar -C "$root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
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

work=${FRESH_WORK:-/var/tmp}
root=$(mktemp -d "$work/simplex-fresh.XXXXXX")
# The root directory of a machine may be entered by every user (mktemp makes
# it 0700, and tar would bring that back).
chmod 0755 "$root"
if [ -f "$tarball" ]; then
    echo "fresh-debian: pristine root from $tarball"
    tar -C "$root" -xf "$tarball"
    chmod 0755 "$root"
else
    pristine
fi
apt_settings
mount_system

echo "fresh-debian: cloning $(git -C "$repo" rev-parse --short HEAD) into the chroot"
git clone -q --no-local "$repo" "$root/root/simplex"

status=0
for i in 0 1; do
    cmd=${commands[i]}
    log=$root/root/command-$i.log
    echo "fresh-debian: running: $cmd"
    start=$(date +%s.%N)
    rc=0
    in_root "cd /root/simplex && $cmd" >"$log" 2>&1 || rc=$?
    seconds=$(echo "$start $(date +%s.%N)" | awk '{ printf "%.0f", $2 - $1 }')
    echo "fresh-debian: exit status $rc after $seconds s"
    ok=1
    [ $rc -eq 0 ] || ok=0
    if [ $i -eq 0 ]; then
        # The screen ends with the result: the coefficient of determination.
        tail -n 3 "$log" | grep -q '^Bestimmtheitsmass = ' || { ok=0; echo "fresh-debian: no result line at the end"; }
    else
        grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$log" ||
            { ok=0; echo "fresh-debian: ctest did not report all tests passed"; }
    fi
    [ -n "${FRESH_LOGS:-}" ] && mkdir -p "$FRESH_LOGS" && cp "$log" "$FRESH_LOGS/"
    if [ $ok = 1 ]; then
        tail -n 3 "$log" | sed 's/^/    /'
    else
        status=1
        echo "fresh-debian: the last lines of its output:"
        tail -n 60 "$log" | sed 's/^/    /'
    fi
done
[ $status -eq 0 ] && echo "fresh-debian: passed" || echo "fresh-debian: FAILED"
exit $status
