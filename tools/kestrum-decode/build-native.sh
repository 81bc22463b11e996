#!/usr/bin/env bash
# Builds kestrum-decode for this host (Linux, macOS) with the host's C++ compiler.
#   tools/kestrum-decode/build-native.sh [OUTPUT]   (default: build-native/kestrum-decode)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
output=${1:-$root/build-native/kestrum-decode}
mkdir -p "$(dirname "$output")"
"${CXX:-g++}" -std=c++17 -O2 -Wall -Wextra -I"$root" \
  "$root/tools/kestrum-decode/KestrumDecode.cpp" "$root/tools/kestrum-decode/KestrumDecodeMain.cpp" \
  -o "$output"
echo "$output"
