#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run
# again: it only asks apt for what is missing.
set -euo pipefail

packages=(
  cmake g++ make clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth xdotool x11-apps imagemagick
  python3 python3-pefile osslsigncode openssl gzip locales dpkg-dev
)

# Wine takes its ANSI code page from the locale: the Wine tests run the
# bootstrap under code page 1252 with this one.
wine_locale=de_DE.UTF-8

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

if ! locale -a | grep -qix "${wine_locale/UTF-8/utf8}"; then
  $SUDO localedef -i "${wine_locale%%.*}" -f UTF-8 "$wine_locale"
fi
