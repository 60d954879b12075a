#!/usr/bin/env bash
# Unpacks Debian's source package PACKAGE into DEST (once) and prints the folder it made; with
# BINARY, the version of it that the installed binary package BINARY was built from.
# The Windows and web builds compile the same libraries the Linux tools and intro link, from
# the source Debian ships, for their own targets. A fresh machine has no source entries for
# apt: one is added beside each of its binary Debian entries, by the same addresses and keys.
set -euo pipefail
usage="usage: debian_source.sh PACKAGE DEST [BINARY]"
package=${1:?$usage}
dest=${2:?$usage}
binary=${3:-}
case "$package" in
*[!a-z0-9.+-]*)
    echo "debian_source.sh: $package is no source package name" >&2
    exit 2
    ;;
esac
mkdir -p "$dest"
found=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
if [ -n "$found" ]; then
    echo "$found"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    sudo=(false)
fi
if ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
    entries=/etc/apt/sources.list.d/invitation-deb-src.sources
    lists=/etc/apt/sources.list.d/invitation-deb-src.list
    # deb822 stanzas of type deb, repeated with type deb-src; one-line entries likewise.
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$entries" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled: *no/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done | "${sudo[@]}" tee "$entries" >/dev/null
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && [ "$file" != "$lists" ] || continue
        sed -n 's/^[ \t]*deb[ \t]/deb-src /p' "$file"
    done | "${sudo[@]}" tee "$lists" >/dev/null
    "${sudo[@]}" apt-get update >&2
fi
wanted=$package
if [ -n "$binary" ]; then
    wanted="$package=$(dpkg-query -W -f='${Version}' "$binary")"
fi
(cd "$dest" && apt-get source --only-source "$wanted" >&2)
find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
