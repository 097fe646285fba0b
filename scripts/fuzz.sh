#!/usr/bin/env bash
# A fuzzing campaign: builds the fuzz preset, runs every fuzz target for
# MINUTES at the same time (one process each), and prints per target the
# executions and executions per second, libFuzzer's coverage figures and the
# findings. The rate is libFuzzer's own (executions over its running time);
# with more targets than free cores they share the processors, so a
# target's rate on an idle core is higher.
#
#   scripts/fuzz.sh MINUTES [TARGET...]
#
# Each target's corpus grows under build/fuzz-corpus/<target> (started from
# the committed seeds in fuzz/corpus/<target>, which stay as they are);
# crashes, leaks and timeouts land in build/fuzz-findings/<target>, the logs
# in build/fuzz-logs. Coverage: "cov" counts the code edges reached, "ft"
# libFuzzer's features (edges with hit counts), both over all instrumented
# code; "edges" counts those of the code under test alone (format/,
# expander/, compressor/, platform/) out of all its edges, from libFuzzer's
# coverage report at the end. Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ || "$1" -lt 1 ]]; then
  echo "usage: scripts/fuzz.sh MINUTES [TARGET...]" >&2
  exit 2
fi
minutes=$1
shift
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The longest input each target can use, and no longer: an input's time goes
# with its length. The short-stream targets decode at most 127 bytes, which
# take at most a few hundred stream bytes; the long-stream target repeats its
# stream itself, so its inputs stay short too.
max_len_of() {
  case "$1" in
    fuzz_lzh_unpack | fuzz_buffered_loop | fuzz_expand_file) echo 512 ;;
    *) echo 4096 ;;
  esac
}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target "${targets[@]}"

corpus_root=build/fuzz-corpus
findings_root=build/fuzz-findings
logs=build/fuzz-logs
mkdir -p "$corpus_root" "$findings_root" "$logs"

declare -A pids
for t in "${targets[@]}"; do
  binary=$(find build/fuzz/fuzz -type f -name "$t" -perm -u+x | head -n 1)
  if [[ -z "$binary" ]]; then
    echo "$t: no binary in build/fuzz" >&2
    exit 1
  fi
  mkdir -p "$corpus_root/$t" "$findings_root/$t"
  # The committed seeds are read, never written: libFuzzer adds new inputs
  # only to the first folder it is given.
  "$binary" "$corpus_root/$t" "fuzz/corpus/$t" \
    -max_total_time=$((minutes * 60)) -max_len="$(max_len_of "$t")" -timeout=60 \
    -print_final_stats=1 -print_coverage=1 -artifact_prefix="$findings_root/$t/" \
    >"$logs/$t.log" 2>&1 &
  pids[$t]=$!
done
echo "running ${#targets[@]} targets for $minutes minutes; logs in $logs"

declare -A status
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then status[$t]=0; else status[$t]=$?; fi
done

printf '%-26s %12s %8s %8s %8s %14s %8s %9s\n' target executions exec/s cov ft edges corpus findings
found=0
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o ' cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o ' ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  # (UN)COVERED_FUNC: hits: H edges: E/T name file:line, one line per function.
  # The paths come as the compiler saw them (build/fuzz/x/../../../x/y.cpp):
  # folded to the source tree's before they are matched.
  edges=$(grep -E '^(UN)?COVERED_FUNC:' "$log" | sed -E ':a; s#/[^/ ]+/\.\./#/#; ta' |
    grep -E " $root/(format|expander|compressor|platform)/[^ ]*:[0-9]+\$" |
    awk '{split($5, e, "/"); c += e[1]; n += e[2]} END {if (n) printf "%d/%d", c, n}' || true)
  corpus=$(find "$corpus_root/$t" -type f | wc -l)
  findings=$(find "$findings_root/$t" -type f | wc -l)
  [[ "$findings" -gt 0 || "${status[$t]}" -ne 0 ]] && found=1
  printf '%-26s %12s %8s %8s %8s %14s %8s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${edges:--}" \
    "$corpus" \
    "$findings$([[ ${status[$t]} -ne 0 ]] && echo " (exit ${status[$t]})")"
done
exit $found
