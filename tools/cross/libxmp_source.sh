#!/usr/bin/env bash
# Unpacks Debian's source package of libxmp into DEST (once) and prints the folder it made.
# The Windows and web builds compile the same libxmp the Linux intro links, for their own
# targets.
set -euo pipefail
exec "$(dirname "$0")/debian_source.sh" libxmp "${1:?usage: libxmp_source.sh DEST}"
