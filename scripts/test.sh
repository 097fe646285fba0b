#!/usr/bin/env bash
# Everything CI runs: installs what is missing, builds the native tree and the
# 32-bit Windows tree, and runs every test (native, sanitized, under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset linux
cmake --build --preset linux -j "$jobs"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset linux -j "$jobs"

# The fuzz targets, built with clang and libFuzzer (clang's warnings are not
# gcc's), each replaying its seed corpus once.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
for target in build/fuzz/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  "$target" -runs=0 "fuzz/corpus/$name"
done

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" -LE wine

