#!/usr/bin/env bash
# Runs a program as a stock desktop would, inside a private mount namespace (unshare --mount):
# every libxmp the loader knows of reads as an empty file, and FOLDER is read-only.
#   run_as_shipped.sh EMPTY_FILE FOLDER PROGRAM [ARGUMENTS...]
set -euo pipefail
empty=$1 folder=$2
shift 2
for library in $(ldconfig -p | awk '/libxmp\.so/ { print $NF }'); do
    mount --bind "$empty" "$(readlink -f "$library")"
done
mount --bind "$folder" "$folder"
mount -o remount,bind,ro "$folder"
exec "$@"
