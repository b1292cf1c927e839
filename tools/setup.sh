#!/usr/bin/env bash
# Installs what the builds and the Wine runs need on a fresh Debian 12 machine.
# Every step checks first, so a machine that is already set up passes in a second.
set -euo pipefail

need_root() { if [ "$(id -u)" -ne 0 ]; then echo "setup needs root (apt-get, binfmt_misc)" >&2; exit 1; fi; }

PKGS=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
      cmake make googletest openjdk-17-jdk-headless)

apt_missing() {
  local missing=()
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

install_packages() {
  local missing
  missing=$(apt_missing)
  if [ -z "$missing" ] && [ -x /usr/bin/qemu-i386-static ]; then return; fi
  need_root
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  local src=/etc/apt/sources.list.d/debian.sources
  local bp=/etc/apt/sources.list.d/bookworm-backports.sources
  if [ ! -f "$bp" ]; then
    local uris
    uris=$(grep -m1 '^URIs:' "$src" 2>/dev/null || echo 'URIs: http://deb.debian.org/debian')
    printf 'Types: deb\n%s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uris" > "$bp"
  fi
  apt-get update -qq
  if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
  fi
  if [ ! -x /usr/bin/qemu-i386-static ]; then
    apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null
  fi
}

# 32-bit Wine is an i386 ELF program, which this kernel runs only through qemu.
register_binfmt() {
  local reg=/proc/sys/fs/binfmt_misc
  if [ ! -e "$reg/register" ]; then need_root; mount -t binfmt_misc binfmt_misc "$reg"; fi
  if [ -e "$reg/qemu-i386" ] && grep -q enabled "$reg/qemu-i386"; then return; fi
  need_root
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' > "$reg/register"
}

install_packages
register_binfmt
