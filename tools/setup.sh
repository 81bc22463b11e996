#!/usr/bin/env bash
# Installs what building, running and testing Sonvire needs on a Debian
# machine, as root, and only what is missing: a second run installs nothing.
set -euo pipefail

packages=(
  cmake
  g++-mingw-w64-i686
  gcc-mingw-w64-x86-64-posix  # builds the 64-bit plug-in that the tests must see refused
  googletest
  wine wine32:i386 wine64
  fonts-liberation  # Arial-metric stand-in for the stock GUI font (tools/wine-prefix.reg)
  xvfb xauth x11-utils
  pulseaudio pulseaudio-utils
  sox
  imagemagick
  python3-numpy
  python3-matplotlib  # the benchmark's plot (bench/report.py)
  zip
)

need_architecture=""
dpkg --print-foreign-architectures | grep -qx i386 || need_architecture=1

missing=()
for p in "${packages[@]}"; do
  # dpkg-query names a foreign-architecture package with its suffix.
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$p")
  fi
done

# /usr/local/bin may hold a stand-in named convert; the real one is ImageMagick's.
if ! /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; then
  case " ${missing[*]-} " in *" imagemagick "*) ;; *) missing+=(imagemagick) ;; esac
fi

if [ ${#missing[@]} -eq 0 ] && [ -z "$need_architecture" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root to install: ${missing[*]-} ${need_architecture:+(and the i386 architecture)}" >&2
  exit 1
fi
[ -n "$need_architecture" ] && dpkg --add-architecture i386

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
