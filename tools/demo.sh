#!/usr/bin/env bash
# The demo: a 64-bit and a 32-bit process load their build of the library and
# show what each of them sees of the shared registry.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT
echo "== a 64-bit process loads brindle64.dll and stays"
tools/wine-run --64 "$BRINDLE_BUILD_ROOT"/win64/registry_view.exe --hold <"$fifo" &
holder=$!
exec 3>"$fifo"
sleep 2
echo "== a 32-bit process loads brindle.dll and meets it in the same tables"
tools/wine-run --32 "$BRINDLE_BUILD_ROOT"/win32/registry_view.exe
echo quit >&3
exec 3>&-
wait "$holder"
echo "== both have unloaded; the last one out took the tables down"
