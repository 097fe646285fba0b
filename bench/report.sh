#!/bin/sh
# Prints the compression and expansion figures in one run:
#   1. the corpus in CORPUS_DIR, each file compressed alone, total bytes and
#      speed per level, with gzip -9 and xz -9 beside them;
#   2. expansion on x86-64: ExpandFile, the reference loop and gzip -dc on a
#      program image and a text compressed at -9;
#   3. compression memory: hzl's peak resident memory per level on generated
#      inputs of 1 and 100 MB (HZL_BENCH_LARGE=1 adds 1000 MB), as a file and
#      through a pipe, and hzl -6 and hzl -d processor time over gzip -6 and
#      gzip -d (HZL_BENCH_BEFORE=PATH puts an older hzl beside it);
#   4. expansion on i686: ExpandFile of the 32-bit build on the same inputs,
#      under Wine (skipped when the Windows tree or wine is missing), and
#      its speed over the gzip -dc figure of step 2 (same machine, same run).
#
#   bench/report.sh CORPUS_DIR [MB]
#
# Builds what it runs (linux and windows presets, configured beforehand).
# The corpus is read where it lies; nothing of it enters the repository.
set -eu

[ $# -ge 1 ] || { echo "usage: bench/report.sh CORPUS_DIR [MB]" >&2; exit 2; }
corpus=$1
mb=${2:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$root/build/linux
windows=$root/build/windows

cmake --build "$linux" --target compression_bench expansion_bench hzl -j2 >/dev/null
echo "== Compression"
"$linux/bench/compression/compression_bench" --corpus "$corpus"
echo
echo "== Expansion, x86-64"
native=$(mktemp /tmp/hzl-report-XXXXXX)
trap 'rm -f "$native"' EXIT
"$linux/bench/expansion/expansion_bench" --level 9 --mb "$mb" | tee "$native"

echo
echo "== Compression memory"
python3 "$root/bench/compression_memory/bench_compression_memory.py" --hzl "$linux/tools/hzl/hzl"

echo
echo "== Expansion, i686 (Wine)"
if [ ! -d "$windows" ] || ! command -v wine >/dev/null 2>&1; then
  echo "skipped: no build/windows tree or no wine"
  exit 0
fi
cmake --build "$windows" --target expansion_i686 -j2 >/dev/null
scratch=$(mktemp -d /tmp/hzl-report-XXXXXX)
WINEPREFIX=$scratch/prefix WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
# A new prefix keeps Wine busy in the background for a while after its
# first start; let that finish before anything is timed.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
# Wine names the Unix root Z:.
wine "$windows/bench/expansion_i686/expansion_i686.exe" --level 9 --mb "$mb" --dir "Z:$scratch" \
  >"$scratch/i686" || status=$?
wineserver -k 2>/dev/null || true
tr -d '\r' <"$scratch/i686"
# Rows of both tables begin with the input's name and its compressed size in
# percent; the native table's gzip -dc is the fourth figure after the first
# bar, the i686 ExpandFile (wall, cpu) the first two.
echo
echo "i686 ExpandFile over x86-64 gzip -dc"
tr -d '\r' <"$scratch/i686" | awk -F'|' '
  function name(s) { sub(/ +[0-9.]+%.*/, "", s); return s }
  FNR == NR { if (NF == 3 && $1 ~ /%/) { split($2, f, " "); gzip[name($1)] = f[4] } next }
  NF == 2 && $1 ~ /%/ && gzip[name($1)] > 0 {
    split($2, f, " ")
    printf "%-14s %6.2fx wall %6.2fx cpu\n", name($1), f[1] / gzip[name($1)], f[2] / gzip[name($1)]
  }' "$native" -
rm -rf "$scratch"
exit "${status:-0}"
