#!/usr/bin/env bash
# Prints the benchmark figures of both builds. A short first run counts each
# road's requests to the wineserver in the server's own request trace (the
# prefix's wineserver is restarted with its trace on for it); the timed runs,
# under the usual wineserver, print those counts beside the times.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh

trace=$BRINDLE_BUILD_ROOT/bench-trace.log
windows_path() { local path=$1; echo "Z:${path//\//\\}"; }
trips_file() { echo "$BRINDLE_BUILD_ROOT/bench-trips-$1.txt"; }

# Waits until the prefix's wineserver answers (up to 10 s).
await_wineserver() {
  for _ in $(seq 1 100); do
    "$WINESERVER" -k0 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the wineserver did not start" >&2
  return 1
}

stop_wineserver() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
}

echo "== counting the requests to the wineserver (trace in $trace)"
stop_wineserver
"$WINESERVER" -f -d1 -p 2>"$trace" </dev/null >/dev/null &
await_wineserver
# Wine's services and desktop start with the first program; not with ours.
"$WINE64" rundll32.exe user32.dll,MessageBeep </dev/null >/dev/null 2>&1 || true
for bits in 64 32; do
  rm -f "$(trips_file $bits)"
  tools/wine-run --$bits "$BRINDLE_BUILD_ROOT/win$bits/bench.exe" \
    --count-trips "$(windows_path "$trace")" --trips "$(windows_path "$(trips_file $bits)")"
done
stop_wineserver
start_wineserver

for bits in 64 32; do
  tools/wine-run --$bits "$BRINDLE_BUILD_ROOT/win$bits/bench.exe" --trips "$(windows_path "$(trips_file $bits)")"
done
