# Sourced by ./run and tools/wine-run: the project's own Wine set-up.
# One prefix under build/, Wine's null graphics driver (windows work headless),
# and one persistent wineserver so each process starts quickly.
# BRINDLE_BUILD_ROOT (default build/) holds the two build directories and the
# prefix; a second working copy of the suite (another developer on the same
# machine) sets its own, so its processes meet under a wineserver of their own.
BRINDLE_ROOT=${BRINDLE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export BRINDLE_BUILD_ROOT=${BRINDLE_BUILD_ROOT:-$BRINDLE_ROOT/build}
export WINEPREFIX=${BRINDLE_WINEPREFIX:-$BRINDLE_BUILD_ROOT/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver64

ensure_wineprefix() {
  if [ -f "$WINEPREFIX/.brindle-ready" ]; then return; fi
  mkdir -p "$WINEPREFIX"
  echo "== creating the Wine prefix $WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1
  "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$WINESERVER" -w
  touch "$WINEPREFIX/.brindle-ready"
}

# Stays up for a minute after its last client, so a run needs no clean-up.
# The first program under a new server also starts Wine's own services and,
# when it touches the window system, Wine's desktop process; both would hold
# on to that program's output for good. Start them here, from a program with
# no output to hold.
start_wineserver() {
  "$WINESERVER" -p60 </dev/null >/dev/null 2>&1 || true
  "$WINE64" rundll32.exe user32.dll,MessageBeep </dev/null >/dev/null 2>&1 || true
}

# The process id of this prefix's wineserver, if one runs (it works in a
# folder named after the prefix's device and inode), else nothing.
prefix_wineserver_pid() {
  local id p
  id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for p in $(pgrep -x wineserver64 || true); do
    case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in */"$id") echo "$p"; return ;; esac
  done
}
