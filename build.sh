#!/usr/bin/env bash
# Sets up a fresh Debian machine with the packages a mode needs, then builds that mode with
# its CMake preset (CMakePresets.json), in a folder of its own, build/MODE:
#   ./build.sh run       builds the intro and its data, then runs it
#   ./build.sh test      every test, then every test again under the sanitizers
#   ./build.sh windows   the intro for Windows, build/windows/windows/intro/invitation.exe
#   ./build.sh web       the web page, build/web/web
#   ./build.sh release   the release archives with the Windows program and the web page, and
#                        the maker page that packs those programs
#   ./build.sh maker     the same, for the maker page, where a party folder is made one's own
#                        in the browser, build/maker/maker
# --party DIR makes the invitation from another party folder; without it the build makes ours,
# from invitations/kvz-iv.
set -euo pipefail
usage() {
    echo "usage: ./build.sh [run|test|release|windows|web|maker] [--party DIR]" >&2
    exit 2
}

mode=run
party=
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    run | test | release | windows | web | maker) mode=$1 ;;
    --party)
        [ $# -ge 2 ] || usage
        party=$2
        shift
        ;;
    *) usage ;;
    esac
    shift
done
# The folder as the caller named it, before the script moves to its own folder; the build
# checks what it holds and how it is named.
if [ -n "$party" ]; then
    if [ ! -d "$party" ] && [ -d "$(dirname "$0")/$party" ]; then
        party="$(dirname "$0")/$party"
    fi
    if [ ! -d "$party" ]; then
        echo "No party folder at $party (see the README)." >&2
        exit 1
    fi
    party=$(CDPATH='' cd -- "$party" && pwd)
fi
cd "$(dirname "$0")"

# The packages each mode needs, on top of those of the intro itself.
packages=(build-essential cmake pkg-config libx11-dev libxext-dev libxrender-dev libxfixes-dev
    libx11-xcb-dev libxcb-present-dev libxmp-dev libasound2-dev libspng-dev libimagequant-dev
    zlib1g-dev)
# The Windows build: mingw-w64's compilers (posix threads), with libxmp from Debian's source
# package, unpacked by dpkg-source.
windows=(mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev)
# The web page: the intro compiled to WebAssembly by emscripten, libxmp from Debian's source
# package for the page's audio worklet, node to put the page together.
web=(emscripten dpkg-dev nodejs)
case "$mode" in
run) ;;
windows) packages+=("${windows[@]}") ;;
web) packages+=("${web[@]}") ;;
release | maker) packages+=("${windows[@]}" "${web[@]}") ;;
test)
    packages+=("${windows[@]}" "${web[@]}")
    # A node of Debian's own brings no npm; the tests install their browser drivers with it.
    if ! command -v npm >/dev/null; then
        packages+=(npm)
    fi
    # The web page's tests drive Debian's chromium and firefox-esr. The Windows build's tests run under wine,
    # with GoogleTest compiled from its sources for Windows. Tests run the window under a
    # real X server, with and without a real window manager, read the pointer's image back,
    # hear of every change to the window's content (DAMAGE), check the module with a second XM
    # reader, fuzz with clang's libFuzzer, pack a module bomb with bzip2 and unpack the release.
    packages+=(chromium firefox-esr wine wine64 googletest libgtest-dev libbenchmark-dev xvfb xauth x11-utils
        libxdamage-dev openbox wmctrl libopenmpt-dev openmpt123 ffmpeg clang libclang-rt-dev bzip2 unzip)
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=()
    elif command -v sudo >/dev/null; then
        sudo=(sudo)
    else
        echo "Missing packages: ${missing[*]}; install them as root and run again." >&2
        exit 1
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
        "${missing[@]}"
fi
# Debian's sources of the libraries the builds for other systems compile, where the presets
# look for them: libxmp for the Windows program and the page, and the tools' libraries for
# the maker.
sources=$PWD/build/cross-source
if [ "$mode" != run ]; then
    tools/cross/libxmp_source.sh "$sources" >/dev/null
fi
if [ "$mode" = maker ] || [ "$mode" = release ] || [ "$mode" = test ]; then
    tools/cross/debian_source.sh zlib "$sources" zlib1g-dev >/dev/null
    tools/cross/debian_source.sh libspng "$sources" libspng-dev >/dev/null
    tools/cross/debian_source.sh libimagequant "$sources" libimagequant-dev >/dev/null
fi

# The presets read the party folder from here, and build and test on every core.
export INVITATION_PARTY_FOLDER=$party
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL
# The party folder's warnings come last, whatever else the run printed or whether it failed,
# so that they are never scrolled away: the archive's maker keeps them beside it.
sayWarnings() {
    local warnings=build/$mode/intro/data-warnings.txt
    if [ -s "$warnings" ]; then
        echo "Warnings about the party folder ${party:-invitations/kvz-iv}:" >&2
        cat "$warnings" >&2
    fi
}
trap sayWarnings EXIT
cmake --workflow --preset "$mode"

case "$mode" in
test)
    # The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer; any report
    # fails its test.
    cmake --workflow --preset sanitize
    ;;
windows) echo "The intro for Windows, with its data: build/windows/windows/intro/invitation.exe" ;;
web) echo "The web page: build/web/web" ;;
release) echo "The release: build/release/release; the maker: build/release/maker/invitation-maker.html" ;;
maker) echo "The maker: build/maker/maker/invitation-maker.html, and the folder build/maker/maker for a site" ;;
run)
    if [ -z "${DISPLAY:-}" ]; then
        # The hint repeats the options, quoted for the shell, so that it builds the same.
        again=$(printf '%q' "$0")
        [ ${#arguments[@]} -eq 0 ] || again+=$(printf ' %q' "${arguments[@]}")
        echo "No X display: run it on a desktop, or under Xvfb with" \
            "xvfb-run -s '-screen 0 640x480x24' $again" >&2
        exit 1
    fi
    sayWarnings
    trap - EXIT
    cd build/run/intro
    exec ./invitation
    ;;
esac
