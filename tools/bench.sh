#!/usr/bin/env bash
# Prints the benchmark figures of both builds under the suite's wineserver.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh
tools/wine-run --64 "$BRINDLE_BUILD_ROOT"/win64/bench.exe
tools/wine-run --32 "$BRINDLE_BUILD_ROOT"/win32/bench.exe
