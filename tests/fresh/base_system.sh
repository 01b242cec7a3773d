#!/usr/bin/env bash
# Makes, once, a minimal Debian system of this machine's release, or of the
# release SUITE names (a codename: trixie), from the archive this machine's
# apt already uses, with the release's main suite only (no security or
# updates suites: the point release's packages as a new machine first gets
# them), and keeps it as a tarball in CACHE_DIR. Prints the tarball's path.
# Later runs reuse it.
#   base_system.sh CACHE_DIR [SUITE]
set -euo pipefail
cache=$1
mkdir -p "$cache"
. /etc/os-release
suite=${2:-$VERSION_CODENAME}
if [ "$suite" = "$VERSION_CODENAME" ]; then
    name="debian-$VERSION_ID-$suite"
else
    name="debian-$suite"
fi
tarball="$cache/$name-minbase-$(dpkg --print-architecture).tar"

# The archive: the first URI of the apt sources that serves this machine's
# release's own suite (deb822 .sources files and one-line .list files
# alike); a Debian archive serves the other releases beside it.
archive_uri() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        awk -v suite="$VERSION_CODENAME" '
            BEGIN { RS = ""; FS = "\n" }
            {
                uris = ""; ok = 0; deb = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uris = u[1] }
                    if ($i ~ /^Types:/ && $i ~ /(^|[ \t])deb([ \t]|$)/) deb = 1
                    if ($i ~ /^Suites:/) { n = split($i, s, /[ \t]+/); for (j = 2; j <= n; j++) if (s[j] == suite) ok = 1 }
                }
                if (deb && ok && uris != "") { print uris; exit }
            }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] || continue
        awk -v suite="$VERSION_CODENAME" '
            $1 == "deb" {
                i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit }
            }' "$f"
    done
}

exec 9>"$tarball.lock"
flock 9
if [ ! -s "$tarball" ]; then
    uri=$(archive_uri | head -n1)
    [ -n "$uri" ] || { echo "no apt source serves the suite $VERSION_CODENAME" >&2; exit 1; }
    echo "Making a minimal Debian $suite from the archive of this machine's apt sources" >&2
    work=$(mktemp -d "$cache/base.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    start=$SECONDS
    debootstrap --variant=minbase --components=main "$suite" "$work/root" "$uri" >"$work/log" 2>&1 ||
        { tail -n 20 "$work/log" >&2; exit 1; }
    # Only the release's main suite: what a machine installed from the point
    # release's media has before its first upgrade.
    echo "deb $uri $suite main" >"$work/root/etc/apt/sources.list"
    rm -f "$work/root/var/cache/apt/archives/"*.deb
    tar -C "$work/root" --numeric-owner -cf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    echo "Made in $((SECONDS - start)) s: $(du -h "$tarball" | cut -f1)" >&2
fi
echo "$tarball"
