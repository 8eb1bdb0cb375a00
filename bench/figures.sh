#!/usr/bin/env bash
# Every figure of the core's footprint side by side with its floor, from one
# run: the idle CPU against a C program reading the same files, each command's
# round trip against a static file from the same server (p50 ratio) and its
# throughput with 8 clients against one, and the memory with 2,000 processes.
# Needs the Linux build with -DAW_BUILD_BENCH=ON. Not run by CI.
#
#   bash bench/figures.sh [IDLE_SECONDS]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${AW_BUILD_DIR:-$root/build/linux}
seconds=${1:-60}
transport=$build/bench/aw_transport_bench
[ -x "$transport" ] || { echo "not built: $transport (cmake --preset linux -DAW_BUILD_BENCH=ON)" >&2; exit 1; }

echo "== idle"
bash "$root/bench/idle_footprint.sh" "$seconds" | sed -n '1,6p'

echo "== round trips"
out=$(mktemp "${TMPDIR:-/tmp}/aw-figures-XXXXXX.json")
trap 'rm -f "$out"' EXIT
"$transport" --benchmark_min_time=2 --benchmark_format=json >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, _, threads = b["name"].rpartition("/threads:")
    name = name.replace("/real_time", "").replace("command_round_trips/", "").replace("BM_StaticFileRoundTrip", "static")
    runs[(name, int(threads))] = b
static1 = runs[("static", 1)]
static8 = runs[("static", 8)]
print(f"  {'':14} {'p50 µs':>8} {'× static':>9} {'8 clients':>10}   (static: p50 {static1['p50_us']:.1f} µs, "
      f"8 clients {static8['items_per_second'] / static1['items_per_second']:.2f}×)")
for name in sorted({n for n, _ in runs if n != "static"}):
    one, eight = runs[(name, 1)], runs[(name, 8)]
    print(f"  {name:14} {one['p50_us']:8.1f} {one['p50_us'] / static1['p50_us']:8.2f}× "
          f"{eight['items_per_second'] / one['items_per_second']:9.2f}×")
PY

echo "== memory with 2,000 processes"
bash "$root/bench/processes_memory.sh" 2000 20
