#!/usr/bin/env bash
# Unpacks Debian's source package of libxmp into DEST (once) and prints the folder it made.
# The Windows and web builds compile the same libxmp the Linux intro links, from the source
# Debian ships, for their own targets. A fresh machine has no source entries for apt: one is
# added beside each of its binary Debian entries, by the same addresses and keys.
set -euo pipefail
dest=${1:?usage: libxmp_source.sh DEST}
mkdir -p "$dest"
found=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -n 1)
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
if ! apt-get source --print-uris libxmp >/dev/null 2>&1; then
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
(cd "$dest" && apt-get source --only-source libxmp >&2)
find "$dest" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -n 1
