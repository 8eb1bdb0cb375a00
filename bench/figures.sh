#!/usr/bin/env bash
# Every figure of the core's footprint side by side with its floor, from one
# run: the idle CPU against a C program reading the same files, each command's
# round trip against a static file from the same server (p50 ratio) and its
# throughput with 8 clients against one, and the memory with 2,000 processes.
# Needs the Linux build with -DAW_BUILD_BENCH=ON. Not run by CI.
#
#   bash bench/figures.sh [IDLE_SECONDS]
#
# AW_BUILD_DIR names the build (default build/linux). AW_BEFORE_BUILD_DIR names
# an earlier one (its ardentwave and aw_transport_bench): each figure is then
# measured for both in the same run and printed before and after.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${AW_BUILD_DIR:-$root/build/linux}
before=${AW_BEFORE_BUILD_DIR:-}
seconds=${1:-60}
transport=$build/bench/aw_transport_bench
[ -x "$transport" ] || { echo "not built: $transport (cmake --preset linux -DAW_BUILD_BENCH=ON)" >&2; exit 1; }
if [ -n "$before" ]; then
  for f in "$before/apps/desktop/ardentwave" "$before/bench/aw_transport_bench"; do
    [ -x "$f" ] || { echo "not built: $f" >&2; exit 1; }
  done
fi
echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), $(nproc) processors"

echo "== idle"
if [ -n "$before" ]; then
  ARDENTWAVE_BEFORE_EXE=$before/apps/desktop/ardentwave ARDENTWAVE_EXE=$build/apps/desktop/ardentwave \
    bash "$root/bench/idle_footprint.sh" "$seconds" | sed '/^$/,$d'
else
  ARDENTWAVE_EXE=$build/apps/desktop/ardentwave bash "$root/bench/idle_footprint.sh" "$seconds" | sed '/^$/,$d'
fi

echo "== round trips"
out=$(mktemp -d "${TMPDIR:-/tmp}/aw-figures-XXXXXX")
trap 'rm -rf "$out"' EXIT
runs=("after:$transport")
[ -z "$before" ] || runs=("before:$before/bench/aw_transport_bench" "${runs[@]}")
for run in "${runs[@]}"; do
  "${run#*:}" --benchmark_min_time=2 --benchmark_format=json >"$out/${run%%:*}.json" 2>/dev/null
done
python3 - "$out" "${runs[@]%%:*}" <<'PY'
import json, sys
folder, labels = sys.argv[1], sys.argv[2:]
def load(label):
    runs = {}
    for b in json.load(open(f"{folder}/{label}.json"))["benchmarks"]:
        name, _, threads = b["name"].rpartition("/threads:")
        name = name.replace("/real_time", "").replace("command_round_trips/", "").replace("BM_StaticFileRoundTrip", "static")
        runs[(name, int(threads))] = b
    return runs
for label in labels:
    runs = load(label)
    static1, static8 = runs[("static", 1)], runs[("static", 8)]
    print(f"  {label:6} {'':14} {'p50 µs':>8} {'× static':>9} {'8 clients':>10}   (static: p50 {static1['p50_us']:.1f} µs, "
          f"8 clients {static8['items_per_second'] / static1['items_per_second']:.2f}×)")
    for name in sorted({n for n, _ in runs if n != "static"}):
        one, eight = runs[(name, 1)], runs[(name, 8)]
        print(f"  {label:6} {name:14} {one['p50_us']:8.1f} {one['p50_us'] / static1['p50_us']:8.2f}× "
              f"{eight['items_per_second'] / one['items_per_second']:9.2f}×")
PY

echo "== memory with 2,000 processes"
if [ -n "$before" ]; then
  echo "  before:"
  ARDENTWAVE_EXE=$before/apps/desktop/ardentwave bash "$root/bench/processes_memory.sh" 2000 20
  echo "  after:"
fi
ARDENTWAVE_EXE=$build/apps/desktop/ardentwave bash "$root/bench/processes_memory.sh" 2000 20
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
