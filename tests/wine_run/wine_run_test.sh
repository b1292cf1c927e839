#!/usr/bin/env bash
# The suite's wrapper tells a program that never ran from a test that failed:
# wine_run_test.sh WINE_RUN START_FIXTURE_EXE MISSING_IMPORT_EXE
set -uo pipefail
wine_run=$1
fixture=$2
missing=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# case NAME MODE WANT_STATUS WANT_RUNS WANT_RECORD(none|retried|twice)
case_() {
  local name=$1 mode=$2 want_status=$3 want_runs=$4 want_record=$5
  local counter=$work/$name.count failures=$work/$name.failures
  : >"$failures"
  BRINDLE_START_FAILURES=$failures "$wine_run" --64 "$fixture" "Z:${counter//\//\\}" "$mode" >"$work/$name.out" 2>&1
  local status=$?
  local runs; runs=$(tr -dc '0-9' <"$counter" 2>/dev/null); runs=${runs:-0}
  [ "$status" -eq "$want_status" ] || fail "$name: exit status $status, want $want_status"
  [ "$runs" -eq "$want_runs" ] || fail "$name: started $runs times, want $want_runs"
  case $want_record in
    none) [ ! -s "$failures" ] || fail "$name: a start failure was recorded: $(cat "$failures")" ;;
    retried) grep -q 'first start .*no output, exit status 7' "$failures" && grep -q 'second start: exit status 0' "$failures" \
               || fail "$name: record is: $(cat "$failures")" ;;
    twice) grep -q 'FAILED TO START TWICE' "$failures" || fail "$name: record is: $(cat "$failures")" ;;
  esac
  if [ "$want_status" -eq 0 ]; then tr -d '\r' <"$work/$name.out" | grep -qx 'ran' || fail "$name: output lost: $(cat "$work/$name.out")"; fi
  echo "case $name: status $status, runs $runs"
}

case_ silent_once   silent-first  0 2 retried
case_ silent_always silent-always 7 2 twice
case_ printed_fail  loud-fail     3 1 none
# A real start failure: Wine's loader finds no library the program imports.
failures=$work/missing.failures
BRINDLE_START_FAILURES=$failures "$wine_run" --64 "$missing" >"$work/missing.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "missing import: exit status 0"
grep -q 'FAILED TO START TWICE' "$failures" || fail "missing import: record is: $(cat "$failures")"
grep -q 'err:module:import_dll Library vanishing.dll' "$failures" || fail "missing import: no loader line in: $(cat "$failures")"
grep -q 'import_dll' "$work/missing.out" && fail "missing import: Wine's lines reached the program's output"
echo "case missing_import: status $status"
exit $failed
