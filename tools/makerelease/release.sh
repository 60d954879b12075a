#!/usr/bin/env bash
# Makes the release in OUT: one folder with the stripped intro, its data, its texts, a
# screenshot, libxmp in lib/, the Windows program beside the Linux one when there is one, and
# the licences of what they carry, packed as
# <party>-invitation.zip and .tar.gz (one archive for every system, so the name names none).
# The same sources give the same bytes: every time (SOURCE_DATE_EPOCH, else 1 January 2026),
# mode, owner and order in the archives is fixed.
#   release.sh OUT PROGRAM CAPTURE MAKERELEASE PACKRELEASE PARTYBLOCK DATA MODULE SETTINGS CXX
#              STRIP [EXE MINGW_CXX TITLE]
# The programs get the party's block (its text, title and inks, from SETTINGS and the
# invitation.txt beside it) by PARTYBLOCK, the step that gives any prebuilt program a party.
# EXE is the Windows program, built by MINGW_CXX, which shares the data and the music; the same
# step gives it the party's icon, made from TITLE (the title picture as the data holds it, the
# build's preview), and its version information.
# The parts come as arguments, never as shell text to run, so that any name a path holds
# is taken as it is.
set -euo pipefail

if [ $# -ne 11 ] && [ $# -ne 14 ]; then
    echo "usage: release.sh OUT PROGRAM CAPTURE MAKERELEASE PACKRELEASE PARTYBLOCK DATA MODULE" \
        "SETTINGS CXX STRIP [EXE MINGW_CXX TITLE]" >&2
    exit 2
fi
out=$1 program=$2 capture=$3 makerelease=$4 packrelease=$5 partyblock=$6 data=$7 module=$8
settings=$9 cxx=${10} strip=${11} exe=${12:-} mingw_cxx=${13:-} title=${14:-}
text=$(dirname "$settings")/invitation.txt
export LC_ALL=C

fail() {
    echo "release: $*" >&2
    exit 1
}

# The capture's picture of the scene with its first page of text.
screenshot() {
    "$capture" --data "$data" --module "$module" --screenshot "$1" >/dev/null
}

# The copyright file of the Debian package that holds a file.
licenceOf() {
    local package
    package=$(dpkg-query -S "$(readlink -f "$1")" 2>/dev/null | head -n 1 | cut -d: -f1) ||
        true
    if [ -z "$package" ] || [ ! -f "/usr/share/doc/$package/copyright" ]; then
        fail "no licence found for $1"
    fi
    echo "/usr/share/doc/$package/copyright"
}

# A time the archives cannot hold stops the release before anything is removed.
"$packrelease" --check-time || exit 1
stem=$("$makerelease" --stem "$settings")
name=$stem-invitation
top=$stem-invitation
folder=$out/$top
mkdir -p "$out"
# Only the party just built stays: an earlier party's archives and folder would be easy to
# upload in its place.
# Archives named by the one system they once served go too.
find "$out" -mindepth 1 -maxdepth 1 \( -name '*-invitation' -o -name '*-invitation.zip' \
    -o -name '*-invitation.tar.gz' -o -name '*-invitation-linux-x86_64.zip' \
    -o -name '*-invitation-linux-x86_64.tar.gz' -o -name '*-invitation-web' \
    -o -name '*-invitation-web.zip' \) -exec rm -rf {} +
mkdir -p "$folder/lib" "$folder/licences"

# The build id hashes the debugging information, which names the build's folder, and the
# party's block as the program was linked: once the block is filled, a build id would name the
# code and the party it was built with, not the bytes shipped, so none is kept.
"$strip" --strip-all --remove-section=.note.gnu.build-id -o "$folder/invitation" "$program"
"$partyblock" fill "$settings" "$text" "$folder/invitation" "$folder/invitation"
cp "$data" "$folder/data.kvz"
cp "$module" "$folder/module.xm"
# Before the texts: the .nfo says how to start the programs the folder holds.
if [ -n "$exe" ]; then
    "$partyblock" fill "$settings" "$text" "$exe" "$folder/invitation.exe" "$title"
fi
# The web page, when the build made one (INVITATION_WEB_RELEASE names its web/ folder, as
# ./build.sh release does): the self-contained page in the folder, and the web folder packed
# beside the archives with the same fixed times.
web=${INVITATION_WEB_RELEASE:-}
webTop=$stem-invitation-web
if [ -n "$web" ]; then
    [ -f "$web/$webTop.zip" ] && [ -f "$web/$stem-invitation.html" ] || fail "no web page in $web"
    cp "$web/$stem-invitation.html" "$folder/"
fi
"$makerelease" "$settings" "$folder"
screenshot "$folder/screenshot.png"

# libxmp as the loader finds it for the program, under the name the program asks for.
xmp=$(ldd "$program" | awk '$1 ~ /^libxmp\.so/ && $3 ~ /^\// { print $1, $3; exit }')
[ -n "$xmp" ] || fail "the program does not load libxmp"
cp "${xmp#* }" "$folder/lib/${xmp%% *}"
# Our own licence, from the root of the sources this script is part of.
cp "$(dirname "$0")/../../LICENSE" "$folder/licences/invitation.txt"
licence=$(licenceOf "${xmp#* }")
cp "$licence" "$folder/licences/libxmp.txt"
licence=$(licenceOf "$("$cxx" -print-file-name=libstdc++.a)")
cp "$licence" "$folder/licences/gcc-runtime.txt"
if [ -n "$exe" ]; then
    # mingw-w64's GCC runtime, and its C runtime start-up and threads, are linked into the
    # Windows program; libxmp's licence is the one above.
    licence=$(licenceOf "$("$mingw_cxx" -print-file-name=libstdc++.a)")
    cp "$licence" "$folder/licences/mingw-gcc-runtime.txt"
    licence=$(licenceOf "$("$mingw_cxx" -print-file-name=libwinpthread.a)")
    cp "$licence" "$folder/licences/mingw-w64-runtime.txt"
fi

# The archives, by our own packer: every time, mode, owner and order fixed, whatever the files
# on disk have. The web folder's zip, packed the same way by the web build, lies beside them.
rm -f "$out/$webTop.zip"
if [ -n "$web" ]; then
    cp "$web/$webTop.zip" "$out/$webTop.zip"
fi
"$packrelease" --executable invitation "$folder" "$out/$name.zip" "$out/$name.tar.gz"
echo "$out/$name.zip"
[ -z "$web" ] || echo "$out/$webTop.zip"
