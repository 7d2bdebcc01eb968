#!/usr/bin/env bash
# Share pass benchmarks: generates the accounts' files, starts the reference
# sync server, and runs
#   - the program's share pass over 3 accounts (64 MiB, 100,000 walks, 10,000
#     sightings, 10,000 flight times, 20,000 notes) as a whole process, its
#     state folder on disk and on tmpfs side by side, and once each under
#     perf trace for the count and time of its fsync calls;
#   - the same pass's own work in process: parse against selections and
#     bodies, the memory of one parse, of the largest body and of the state,
#     and the state's saves replayed on disk and on tmpfs;
#   - idle watch passes over 10 accounts, and the resident size around a
#     pass that shares one 64 MiB file and 720 idle passes after it.
# Prints every figure with its goal; fails when a check fails.
#
#   cmake -S . -B build-share-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBT_BENCH=ON -DQBT_TESTS=OFF -DQBT_WERROR=ON
#   ninja -C build-share-bench qbt-companion-testca qbt-sync-server share-bench-gen share-bench-select share-bench-run share-bench-watch
#   bench/share/run.sh build-share-bench
#
# RUNS (default 5): whole-process runs per state folder; ROUNDS (default 5):
# timed in-process rounds; TRACE=0 leaves out the two runs under perf trace
# (the count and time of fsync, rename and poll calls). The state
# folder on disk goes under TMPDIR (or /tmp), which must not be tmpfs; the
# one on tmpfs under SHM_DIR (default /dev/shm).
set -euo pipefail
build=${1:?usage: bench/share/run.sh BUILD_DIR}
runs=${RUNS:-5}
rounds=${ROUNDS:-5}
tools=$build/bench/share
program=$build/qbt-companion-testca

work=$(mktemp -d)
shm=$(mktemp -d -p "${SHM_DIR:-/dev/shm}")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$shm"
}
trap cleanup EXIT

disk=$work/state
mkdir -p "$disk"
if [[ $(stat -f -c %T "$disk") == tmpfs ]]; then echo "run.sh: $disk is on tmpfs; set TMPDIR to a folder on disk" >&2; exit 1; fi
if [[ $(stat -f -c %T "$shm") != tmpfs ]]; then echo "run.sh: $shm is not on tmpfs; set SHM_DIR" >&2; exit 1; fi

echo "source: $(git -C "$(dirname "$0")" describe --always --dirty 2>/dev/null || echo unknown)"
now=$(date +%s)
echo "== generated files"
"$tools/share-bench-gen" "$work/game" "$now" 42 3 67108864 100000 10000 10000 20000
"$tools/share-bench-gen" "$work/ten" "$now" 7 10 20971520 10000 1000 1000 2000 >/dev/null
"$tools/share-bench-gen" "$work/one" "$now" 3 1 67108864 100000 10000 10000 20000 >/dev/null
# The same game without accounts: the program's own resident size.
mkdir -p "$work/empty/WTF/Account" "$work/empty/Interface/AddOns/Quorbit"
: >"$work/empty/Interface/AddOns/Quorbit/Quorbit.toc"

"$build/qbt-sync-server" --port 0 --data "$work/server-data" >"$work/server.out" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(head -n 1 "$work/server.out" 2>/dev/null || true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || { echo "run.sh: qbt-sync-server did not start" >&2; exit 1; }
url=https://127.0.0.1:$port/

echo
echo "== in process: $(uptime)"
"$tools/share-bench-select" "$work/game" "$rounds" 100000 10000 10000 20000 "$disk" "$shm" | tee "$work/select.txt" | grep -v '^#'
value() { sed -n "s/^# $1 //p" "$work/select.txt"; }
requests=$(value requests)

echo
echo "== whole process: $(uptime)"
"$tools/share-bench-run" "$runs" "$requests" "$program" "$work/game" "$url" "$disk" "$shm" | tee "$work/run.txt" | grep -v '^#'
"$tools/share-bench-run" 3 0 "$program" "$work/empty" "$url" "$disk" | tee "$work/empty.txt" | grep -v '^#'
peak_kib=$(sed -n 's/^# run 0 [^ ]* [^ ]* //p' "$work/run.txt")
empty_kib=$(sed -n 's/^# run 0 [^ ]* [^ ]* //p' "$work/empty.txt")
awk -v peak="$peak_kib" -v empty="$empty_kib" -v parse="$(value parse_peak_bytes)" -v body="$(value largest_body_bytes)" \
  -v state="$(value state_heap_bytes)" 'BEGIN {
    budget = empty / 1024 + (parse + body) / 1048576
    printf "goal: peak at most the program without accounts (%.1f MiB) + the largest file'\''s parse (%.1f MiB) + the largest body (%.2f MiB) = %.1f MiB: %.1f MiB, %s (%.1f MiB over; the state alone holds %.1f MiB)\n",
      empty / 1024, parse / 1048576, body / 1048576, budget, peak / 1024, peak / 1024 <= budget ? "met" : "not met",
      peak / 1024 - budget, state / 1048576 }'

if [[ ${TRACE:-1} != 0 ]]; then
  # perf trace, lighter than strace: the time the process spent in each call.
  for parent in "$disk" "$shm"; do
    config=$(mktemp -d -p "$parent")
    XDG_CONFIG_HOME=$config perf trace -s -e fsync,rename,poll -o "$work/trace.txt" -- \
      "$program" --wow-dir "$work/game" --server "$url" --share >/dev/null 2>"$work/trace-err.txt"
    echo "perf trace -s, state under $parent (msec: time spent in the calls):"
    grep -E '^ +(syscall|fsync|rename|poll) ' "$work/trace.txt"
    rm -rf "$config"
  done
fi

echo
echo "== watch passes: $(uptime)"
"$tools/share-bench-watch" idle "$work/ten" 1000 5 "$url"
"$tools/share-bench-watch" memory "$work/one" 720 "$url"
# The same without the HTTPS client: what the client keeps after its requests.
"$tools/share-bench-watch" memory "$work/one" 720
