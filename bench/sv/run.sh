#!/usr/bin/env bash
# Whole-process benchmark of the SavedVariables reader on generated files of
# the addon's shape (1, 8 and 64 MiB): sv-dump --count (read, UTF-8 check,
# parse, walk the tree) against Lua's own loaders and against the floor
# (read into fresh memory, touch every byte). Prints median times, peak
# resident memory, the goal ratios and callgrind instructions per byte.
#
#   cmake -S . -B build-sv-bench -G Ninja -DQBT_BENCH=ON -DQBT_TESTS=OFF
#   ninja -C build-sv-bench sv-dump sv-bench-gen sv-bench-floor sv-bench-run
#   bench/sv/run.sh build-sv-bench        (RUNS=7 for more runs; CALLGRIND=0 to skip)
set -euo pipefail
build=${1:-build-sv-bench}
runs=${RUNS:-5}
tools=$build/bench/sv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mib in 1 8 64; do
  # 64 MiB is the reader's limit, so the largest file stays just below it.
  "$tools/sv-bench-gen" $((mib * 1048576)) 42 "$work/$mib.lua"
done

declare -A secs kb
ratio() { awk "BEGIN { printf \"%.2f\", ($1) / ($2) }"; }
measure() {  # name file command...
  local name=$1 file=$2
  shift 2
  local out
  if ! out=$("$tools/sv-bench-run" "$runs" "$@" 2>/dev/null); then
    printf '%-28s %10s\n' "$name" "failed"
    return
  fi
  secs[$name]=${out% *}
  kb[$name]=${out#* }
  local size=$(stat -c %s "$file")
  printf '%-28s %8.3f s %9d KB %6.2fx file\n' "$name" "${secs[$name]}" "${kb[$name]}" \
    "$(ratio "${kb[$name]} * 1024" "$size")"
}

echo "median of $runs runs; peak resident set"
for mib in 1 8 64; do
  f=$work/$mib.lua
  measure "floor $mib MiB" "$f" "$tools/sv-bench-floor" "$f"
  measure "sv-dump $mib MiB" "$f" "$build/sv-dump" --count "$f"
  measure "luajit $mib MiB" "$f" luajit -e "assert(loadfile('$f'))()"
  measure "lua5.4 $mib MiB" "$f" lua5.4 -e "assert(loadfile('$f'))()"
done

echo
echo "goals:"
echo "  luajit / sv-dump, 8 MiB (at least 3):    $(ratio "${secs[luajit 8 MiB]}" "${secs[sv-dump 8 MiB]}")"
echo "  lua5.4 / sv-dump, 64 MiB (at least 5):   $(ratio "${secs[lua5.4 64 MiB]}" "${secs[sv-dump 64 MiB]}")"
echo "  sv-dump / floor, 64 MiB (at most 1.6):   $(ratio "${secs[sv-dump 64 MiB]}" "${secs[floor 64 MiB]}")"
echo "  peak memory / file, 64 MiB (at most 2):  $(ratio "${kb[sv-dump 64 MiB]} * 1024" "$(stat -c %s "$work/64.lua")")"

if [[ ${CALLGRIND:-1} != 0 ]] && command -v valgrind >/dev/null; then
  echo
  for mib in 1 8; do
    f=$work/$mib.lua
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/sv-dump" --count "$f" 2>&1 >/dev/null |
         sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    echo "callgrind, $mib MiB: $ir instructions, $(ratio "$ir" "$(stat -c %s "$f")") per byte"
  done
fi
