#!/bin/sh
# make PREFIX: a fresh wine prefix for the tests; stop PREFIX: ends its wineserver (and with it
# every service it started) and removes it.
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
make)
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # No X server: the prefix is made without one, and no window is needed.
    env -u DISPLAY wineboot --init
    # wineboot returns before the prefix's services settle; this waits for them.
    wineserver --wait
    ;;
stop)
    wineserver -k || true
    rm -rf "$prefix"
    ;;
*)
    echo "usage: wine_prefix.sh make|stop PREFIX" >&2
    exit 2
    ;;
esac
