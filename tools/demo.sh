#!/usr/bin/env bash
# The demo: the emulator host (64-bit) plays the Java terminal emulator with
# sessions A and B, and the sample client signs on to session A, first as a
# 64-bit and then as a 32-bit program, printing what it sees; then the
# WinHLLAPI sample negotiates the version, makes 16-bit requests and an
# asynchronous one, and the UTLAPI sample signs on with strings at rows and
# columns and waits for the host, in both bitnesses. Every wait is bounded, so a broken
# build ends the demo instead of hanging it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh

work=$(mktemp -d)
input=$work/emuhost.in
output=$work/emuhost.out
mkfifo "$input"
host=
cleanup() {
  if [ -n "$host" ] && kill -0 "$host" 2>/dev/null; then kill "$host" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Sends one command to the emulator host and waits (bounded) for its "done".
ask() {
  local before
  before=$(grep -c '^done' "$output" || true)
  echo "$1" >&3
  for _ in $(seq 1 300); do
    [ "$(grep -c '^done' "$output" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
  echo "(the emulator host did not answer \"$1\")"
}

# The host's files of the emulator host (file transfer) live in this folder.
mkdir -p "$work/host"
export EMUHOST_HOST_FOLDER="Z:${work//\//\\}\\host"

echo "== the emulator host (64-bit) starts sessions A and B"
tools/wine-run --64 "$BRINDLE_BUILD_ROOT"/win64/emuhost.exe --sessions AB <"$input" >"$output" 2>&1 &
host=$!
exec 3>"$input"
ready=0
for _ in $(seq 1 600); do
  if grep -q '^ready' "$output"; then ready=1; break; fi
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
sed 's/\r$//; s/^/   /' "$output"
if [ "$ready" != 1 ]; then
  echo "the emulator host did not get ready"
  exit 1
fi

for bits in 64 32; do
  echo
  echo "== the sample client, $bits-bit"
  timeout 120 tools/wine-run --$bits "$BRINDLE_BUILD_ROOT/win$bits/sample_client.exe" ||
    echo "(the sample client ended with status $?)"
  # The next run starts from the sign-on screen again.
  ask "screen A signon"
done

for bits in 64 32; do
  echo
  echo "== the WinHLLAPI sample, $bits-bit"
  timeout 120 tools/wine-run --$bits "$BRINDLE_BUILD_ROOT/win$bits/winhllapi_sample.exe" ||
    echo "(the WinHLLAPI sample ended with status $?)"
done

for bits in 64 32; do
  echo
  echo "== the UTLAPI sample, $bits-bit"
  ask "screen A signon"
  timeout 120 tools/wine-run --$bits "$BRINDLE_BUILD_ROOT/win$bits/utl_sample.exe" ||
    echo "(the UTLAPI sample ended with status $?)"
done

# ---- file transfer: what the sample clients' Send File left on the host ----
echo
echo "== the host's files after the sample clients' Send File"
for f in "$work"/host/*; do
  [ -e "$f" ] || { echo "   (none)"; break; }
  echo "   $(basename "$f"): $(tr -d '\r' <"$f")"
done

echo
echo "== the emulator host quits: it unregisters its sessions and ends"
echo quit >&3
exec 3>&-
for _ in $(seq 1 300); do
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$host" 2>/dev/null; then
  echo "(the emulator host did not end in time; stopping it)"
  kill "$host" 2>/dev/null || true
fi
status=0
wait "$host" || status=$?
host=
tail -n 1 "$output" | sed 's/\r$//; s/^/   /'
echo "== the emulator host ended with status $status"
