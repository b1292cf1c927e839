#!/usr/bin/env bash
# Opens the utility interface's "Choose a Session" dialog once, with two
# configured sessions, under a virtual X server and saves a picture of the
# screen as build/chooser.png.
#
# The suite's prefix keeps Wine's null driver: this run has a Wine prefix of
# its own (build/chooser-prefix, made on the first run) whose graphics driver
# is X11, and its own wineserver, ended at the end. The X server, the
# screenshot tool, the PNG converter and Wine's own fonts (Marlett draws the
# caption buttons' glyphs: without it the close box shows an "r") are
# installed here on the first run; ./run test never needs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh

PNG=$BRINDLE_BUILD_ROOT/chooser.png
export WINEPREFIX=$BRINDLE_BUILD_ROOT/chooser-prefix
SESSIONS_KEY='HKLM\SOFTWARE\Orvane\Orvane Tidewell EHLLAPI Bridge\7'
CLIENT=$BRINDLE_BUILD_ROOT/win64/hll_client.exe

# ---- packages: the X server, xwd, netpbm's converters, Wine's fonts --------
PKGS=(xvfb x11-apps netpbm fonts-wine)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "installing ${missing[*]} needs root" >&2; exit 1; fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
xvfb=
client=
cleanup() {
  if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then kill "$client" 2>/dev/null || true; fi
  # Only this run's own prefix server: the suite's is left alone.
  "$WINESERVER" -k 2>/dev/null || true
  if [ -n "$xvfb" ] && kill -0 "$xvfb" 2>/dev/null; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the X server: the first free display ----------------------------------
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
echo "== Xvfb on display $DISPLAY"

# ---- the prefix: X11 driver; Wine draws the frames itself (no window manager)
if [ ! -f "$WINEPREFIX/.brindle-chooser-ready" ]; then
  echo "== creating the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1
  "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$WINESERVER" -w
  touch "$WINEPREFIX/.brindle-chooser-ready"
fi

# ---- Wine's fonts where this Wine finds them ---------------------------------
# Debian's Wine 8 looks for its own fonts under "Z:\usr\share\wine\../fonts",
# a name it cannot open, so the package's files are linked into the prefix's
# font folder, which it does read (on every run: the package may be newer).
WINE_FONTS=/usr/share/wine/fonts
PREFIX_FONTS=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$PREFIX_FONTS"
for font in "$WINE_FONTS"/*; do ln -sfn "$font" "$PREFIX_FONTS/$(basename "$font")"; done

# ---- two configured sessions ------------------------------------------------
"$WINE64" reg delete "$SESSIONS_KEY" /f /reg:64 >/dev/null 2>&1 || true
"$WINE64" reg add "$SESSIONS_KEY" /v A /d 'C:\profiles\alpha.ws' /f /reg:64 >/dev/null 2>&1
"$WINE64" reg add "$SESSIONS_KEY" /v B /d 'C:\profiles\bravo.ws' /f /reg:64 >/dev/null 2>&1

# ---- the dialog, run by the test client on one of its threads ---------------
mkfifo "$work/in"
"$WINE64" "$CLIENT" <"$work/in" >"$work/out" 2>/dev/null &
client=$!
exec 3>"$work/in"

# Sends one command and waits (bounded) for its "done"; its answer on stdout.
ask() {
  local before
  before=$(grep -c '^done' "$work/out" || true)
  echo "$1" >&3
  for _ in $(seq 1 300); do
    if [ "$(grep -c '^done' "$work/out" || true)" -gt "$before" ]; then
      awk -v n="$before" '/^done/ {seen++; next} seen == n' "$work/out"
      return 0
    fi
    sleep 0.1
  done
  echo "the client did not answer \"$1\"" >&2
  return 1
}

for _ in $(seq 1 300); do grep -q '^ready' "$work/out" && break; sleep 0.1; done
grep -q '^ready' "$work/out" || { echo "the client did not start" >&2; exit 1; }
ask "async 1 utl 553 0 300 300 - 1" >/dev/null
found=$(ask "chooser find - 20000")
hwnd=$(sed -n 's/^hwnd=//p' <<<"$found")
[ -n "$hwnd" ] || { echo "no dialog appeared" >&2; exit 1; }
grep -E '^(caption|line)=' <<<"$found" | sed 's/^/   /'
# Let it paint.
sleep 1
# The dialog sits at the top left of a black screen: the black goes.
xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black 2>/dev/null | pnmtopng >"$PNG"
ask "chooser pick $hwnd 0 cancel" >/dev/null
ask "join 1 20000" | grep -q '^result=0' || echo "the dialog did not end as cancelled" >&2
echo "quit" >&3
wait "$client" 2>/dev/null || true
client=
echo "== saved $PNG"
