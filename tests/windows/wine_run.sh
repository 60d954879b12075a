#!/bin/sh
# Runs a Windows program of the tests under wine, in the prefix the tests made (wine_prefix.sh),
# quietly and without asking for the parts Debian's wine lacks.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" exec wine "$@"
