#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the intro and its data, then runs the intro
# (./build.sh run), every test (./build.sh test) or makes the release archives with the web
# page (./build.sh release), or cross-builds the intro for Windows, invitation.exe (./build.sh
# windows), or makes the web page (./build.sh web), or the maker page where a party folder is
# made one's own in the browser (./build.sh maker). --party DIR makes the invitation from
# another party folder; without it the build makes ours, from invitations/kvz-iv.
set -euo pipefail
usage() {
    echo "usage: ./build.sh [run|test|release|windows|web|maker] [--party DIR]" >&2
    exit 2
}

mode=run
party=invitations/kvz-iv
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
# The folder as the caller named it, before the script moves to its own folder.
if [ ! -d "$party" ] && [ -d "$(dirname "$0")/$party" ]; then
    party="$(dirname "$0")/$party"
fi
if [ ! -f "$party/settings.txt" ]; then
    echo "No party folder at $party: it needs a settings.txt (see the README)." >&2
    exit 1
fi
party=$(cd "$party" && pwd)
cd "$(dirname "$0")"
# CMake splits a value at ';', its list separator, and keeps no newline in its cache: a path
# holding either cannot reach the build whole.
refuseUnpassable() {
    case "$2" in
    *';'*)
        echo "The path of $1 holds a ';', which CMake cannot pass whole: rename or move it ($2)" >&2
        exit 1
        ;;
    *$'\n'*)
        echo "The path of $1 holds a newline, which CMake cannot pass whole: rename or move it" >&2
        exit 1
        ;;
    esac
}
refuseUnpassable "the party folder" "$party"
refuseUnpassable "the checkout" "$PWD"

packages=(build-essential cmake pkg-config libx11-dev libxext-dev libxrender-dev libxfixes-dev
    libx11-xcb-dev libxcb-present-dev libxmp-dev libasound2-dev libspng-dev libimagequant-dev
    zlib1g-dev)
if [ "$mode" != run ] && [ "$mode" != web ]; then
    # The Windows build: mingw-w64's compilers (posix threads) and libxmp from Debian's source
    # package, unpacked by dpkg-source.
    packages+=(mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev)
fi
if [ "$mode" = web ] || [ "$mode" = maker ] || [ "$mode" = test ] || [ "$mode" = release ]; then
    # The web page: the intro compiled to WebAssembly by emscripten, libxmp from Debian's
    # source package for the page's audio worklet (dpkg-dev unpacks it), node to put the page
    # together.
    packages+=(emscripten dpkg-dev nodejs)
    # A node of Debian's own brings no npm; the tests install their browser drivers with it.
    if [ "$mode" = test ] && ! command -v npm >/dev/null; then
        packages+=(npm)
    fi
fi
if [ "$mode" = test ]; then
    # The web page's tests drive Debian's chromium and firefox-esr.
    packages+=(chromium firefox-esr)
    # The Windows build's tests run under wine, with GoogleTest compiled from its sources for
    # Windows.
    packages+=(wine wine64 googletest)
    # Tests run the window under a real X server, with and without a real window manager,
    # read the pointer's image back, check the module with a second XM reader, fuzz with
    # clang's libFuzzer, pack a module bomb with bzip2 and unpack the release.
    packages+=(libgtest-dev libbenchmark-dev xvfb xauth x11-utils openbox wmctrl
        libopenmpt-dev openmpt123 ffmpeg clang libclang-rt-dev bzip2 unzip)
fi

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

jobs=$(nproc)
tests=OFF
[ "$mode" = test ] && tests=ON
windows=()
if [ "$mode" != run ]; then
    xmp_source=$(tools/cross/libxmp_source.sh "$PWD/build/cross-source")
fi
if [ "$mode" != run ] && [ "$mode" != web ]; then
    windows=(-DINVITATION_WINDOWS=ON -DINVITATION_XMP_SOURCE="$xmp_source")
fi
# The web page's tests run in the normal build, on the page made below.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITATION_TESTS=$tests \
    -DINVITATION_BENCH=$tests -DINVITATION_WEB_TESTS=$tests -DINVITATION_PARTY="$party" \
    "${windows[@]}"
# The party folder's warnings come last, whatever else the run printed or whether it failed,
# so that they are never scrolled away: the archive's maker keeps them beside it.
sayWarnings() {
    if [ -s build/intro/data-warnings.txt ]; then
        echo "Warnings about the party folder $party:" >&2
        cat build/intro/data-warnings.txt >&2
    fi
}
trap sayWarnings EXIT
cmake --build build -j "$jobs"

if [ "$mode" = web ] || [ "$mode" = maker ] || [ "$mode" = test ] || [ "$mode" = release ]; then
    # The maker compiles the tools' libraries from Debian's sources of the releases the native
    # tools link.
    maker=(-DINVITATION_MAKER=OFF)
    if [ "$mode" != web ]; then
        maker=(-DINVITATION_MAKER=ON
            -DINVITATION_ZLIB_SOURCE="$(tools/cross/debian_source.sh zlib "$PWD/build/cross-source" zlib1g-dev)"
            -DINVITATION_SPNG_SOURCE="$(tools/cross/debian_source.sh libspng "$PWD/build/cross-source" libspng-dev)"
            -DINVITATION_IMAGEQUANT_SOURCE="$(tools/cross/debian_source.sh libimagequant "$PWD/build/cross-source" libimagequant-dev)")
    fi
    # The page, from the native build's data, into build/web. emscripten's own scripts find
    # their node modules in Debian's folder for them.
    NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
        -DINVITATION_HOST_BUILD="$PWD/build" -DINVITATION_XMP_SOURCE="$xmp_source" \
        -DINVITATION_PARTY="$party" "${maker[@]}" >/dev/null
    NODE_PATH=/usr/share/nodejs cmake --build build-web -j "$jobs"
fi
if [ "$mode" = maker ] || [ "$mode" = test ] || [ "$mode" = release ]; then
    # The maker packs the programs of this build's release into each party's release.
    INVITATION_WEB_RELEASE="$PWD/build/web" cmake --build build --target release
    NODE_PATH=/usr/share/nodejs cmake --build build-web --target maker
fi
if [ "$mode" = web ]; then
    echo "The web page: build/web"
    exit 0
fi
if [ "$mode" = maker ]; then
    echo "The maker: build/maker/invitation-maker.html, and the folder build/maker for a site"
    exit 0
fi

if [ "$mode" = windows ]; then
    echo "The intro for Windows, with its data: build/windows/intro/invitation.exe"
    exit 0
fi

if [ "$mode" = release ]; then
    echo "The release: build/release; the maker: build/maker/invitation-maker.html"
    exit 0
fi

if [ "$mode" = run ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "No X display: run it on a desktop, or under Xvfb with" \
            "xvfb-run -s '-screen 0 640x480x24' ./build.sh run" >&2
        exit 1
    fi
    sayWarnings
    trap - EXIT
    cd build/intro
    exec ./invitation
fi

ctest --test-dir build --output-on-failure -j "$jobs"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails its test. The long headless run is shortened there (see tests/reliability).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITATION_TESTS=ON \
    -DINVITATION_BENCH=OFF -DINVITATION_SANITIZE=ON -DINVITATION_PARTY="$party"
cmake --build build-sanitize -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
