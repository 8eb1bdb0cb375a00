#!/usr/bin/env bash
# The core's memory with a busy machine: starts the headless Linux build on a
# fresh home folder whose simulated machine runs 2,000 processes (COUNT), asks
# for the process list 20 times (CALLS) as the processes page does, and prints
# the resident memory before the first call and after the last, with the size
# of one answer. The goal is a core that does not keep what it built for an
# answer once the answer is sent. Not run by CI.
#
#   bash bench/processes_memory.sh [COUNT] [CALLS]
#
# ARDENTWAVE_EXE names another executable (default build/linux/apps/desktop/ardentwave).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=${1:-2000}
calls=${2:-20}
exe=${ARDENTWAVE_EXE:-$root/build/linux/apps/desktop/ardentwave}
[ -x "$exe" ] || { echo "not built: $exe" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/aw-bench-XXXXXX")
core_pid=''
cleanup() {
  if [ -n "$core_pid" ]; then kill -TERM "$core_pid" 2>/dev/null || true; wait "$core_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=start_core.sh
. "$root/bench/start_core.sh"
machine_in_home=1

# The first start seeds the default machine; its process table then grows to
# COUNT processes (copies of the default ones under new ids) before the
# program that is measured starts.
start_core
kill -TERM "$core_pid"; wait "$core_pid" 2>/dev/null || true; core_pid=''
python3 - "$home/machine/processes.json" "$count" <<'PY'
import json, sys
path, count = sys.argv[1], int(sys.argv[2])
doc = json.load(open(path))
base = [p for p in doc["processes"] if p.get("pid", 0) > 4]
out = list(doc["processes"])
pid = 20000
while len(out) < count:
    p = dict(base[len(out) % len(base)])
    p["pid"] = pid
    pid += 4
    out.append(p)
doc["processes"] = out
json.dump(doc, open(path, "w"))
PY
start_core
origin=${url%%/\?*}
umask 077
printf 'X-Ardentwave-Token: %s\n' "${url##*t=}" >"$home/token.header"
sleep 2

rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$core_pid/status"; }
before=$(rss_kib)
size=0
for _ in $(seq 1 "$calls"); do
  size=$(curl -s -H @"$home/token.header" -X POST -d '{}' "$origin/ipc/processes" | wc -c)
  sleep 0.5  # the page asks every few seconds; the monitor builds the list meanwhile
done
sleep 1
after=$(rss_kib)
rows=$(curl -s -H @"$home/token.header" -X POST -d '{}' "$origin/ipc/processes" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')

echo "processes: $rows rows, answer $size bytes ($exe)"
awk -v a="$before" -v b="$after" -v n="$calls" \
  'BEGIN { printf "  memory     VmRSS %.1f MiB before, %.1f MiB after %d calls (goal 20 MiB)\n", a / 1024, b / 1024, n }'
