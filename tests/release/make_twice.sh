#!/usr/bin/env bash
# Makes the release twice for the release tests: in MADE/first from this build, and in
# MADE/second from a second build of the same sources in another folder (kept for the next
# run), later, under another umask, with the build folder and the party folder named as
# people name folders: an apostrophe, a space, shell code and non-ASCII letters, none of which
# may change what the build does.
#   make_twice.sh MADE SOURCE GENERATOR COMPILER BUILD_TYPE PARTY_DIR XMP_SOURCE RELEASE_SCRIPT
#                 ARGUMENTS...
# RELEASE_SCRIPT ARGUMENTS... makes this build's release, its output folder left out.
# XMP_SOURCE is libxmp's source when the release holds the Windows program, else "-".
set -euo pipefail
made=$1 source=$2 generator=$3 compiler=$4 type=$5 party=$6 xmp=$7
shift 7
windows=()
if [ "$xmp" != - ]; then
    windows=(-DINVITATION_WINDOWS=ON -DINVITATION_XMP_SOURCE="$xmp")
fi
rm -rf "$made/first" "$made/second" "$made/INJECTED"
# An earlier party's release, which making this one takes away.
mkdir -p "$made/first/earlier-party-invitation"
touch "$made/first/earlier-party-invitation.zip" "$made/first/earlier-party-invitation.tar.gz" \
    "$made/first/earlier-party-invitation-linux-x86_64.zip" \
    "$made/first/earlier-party-invitation-web.zip"
"$1" "$made/first" "${@:2}" >/dev/null
umask 077
build="$made/O'Brien's build, Grüße"
copy="$made/party '\$(touch INJECTED)' ü"
rm -rf "$copy"
mkdir -p "$copy"
cp -R "$party/." "$copy"
cmake -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE="$type" -DINVITATION_TESTS=OFF -DINVITATION_BENCH=OFF \
    -DINVITATION_PARTY="$copy" "${windows[@]}" >/dev/null
cmake --build "$build" -j 4 --target release >/dev/null
mv "$build/release" "$made/second"
