#!/usr/bin/env bash
# What the core costs while it sits idle with its page open: starts the
# headless Linux build on a fresh home folder, keeps one event-stream listener
# connected (as the page does), and over SECONDS (default 60) measures the
# process's CPU time as a percentage of one core and its resident memory at the
# end and at its peak. Over the same seconds it measures its floor, a C program
# (idle_floor.c) reading the same /proc files once a second, and prints the
# ratio, and splits the core's time by thread name against the same floor. CPU
# time is the scheduler's run time of every thread (in /proc/PID/task/*/sched),
# since the floor uses only a few clock ticks a minute. Then lists the size of the
# built front end that the core embeds. Not run by CI.
#
#   bash bench/idle_footprint.sh [SECONDS]
#
# ARDENTWAVE_EXE names another executable (default build/linux/apps/desktop/ardentwave).
# ARDENTWAVE_BEFORE_EXE names an earlier build measured beside it over the same
# seconds, with its own home folder and listener: before and after from one run.
# Idle begins after the first minute (AW_IDLE_SETTLE seconds, default 65):
# until then the start-up work runs and the process list is kept fresh for the
# page's first visit. The core, the earlier build and the floor share one
# processor (AW_IDLE_CPU, default the last; "any" leaves them to the
# scheduler), so that on a busy machine each meets the same load, caches and
# clock speed. AW_IDLE_LISTENER=0 measures them without the listener, which
# shows what the event stream costs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]  (a whole number of seconds, at least 1)" >&2
  exit 2
fi
exe=${ARDENTWAVE_EXE:-$root/build/linux/apps/desktop/ardentwave}
dist=$root/apps/desktop/frontend/dist
[ -x "$exe" ] || { echo "not built: $exe (cmake --preset linux && cmake --build build/linux)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
command -v cc >/dev/null || { echo "a C compiler (cc) is needed for the floor" >&2; exit 1; }

settle=${AW_IDLE_SETTLE:-65}
listener=${AW_IDLE_LISTENER:-1}
[[ $listener =~ ^[01]$ ]] || { echo "AW_IDLE_LISTENER: 1 (one event listener) or 0 (none)" >&2; exit 2; }
[[ $settle =~ ^[0-9]+$ ]] || { echo "AW_IDLE_SETTLE: a whole number of seconds" >&2; exit 2; }
cpu=${AW_IDLE_CPU:-$(( $(nproc) - 1 ))}
core_wrap=()
if [ "$cpu" != any ]; then
  [[ $cpu =~ ^[0-9]+$ ]] || { echo "AW_IDLE_CPU: a processor number or \"any\"" >&2; exit 2; }
  command -v taskset >/dev/null || { echo "taskset is needed (or AW_IDLE_CPU=any)" >&2; exit 1; }
  core_wrap=(taskset -c "$cpu")
fi

before_exe=${ARDENTWAVE_BEFORE_EXE:-}
[ -z "$before_exe" ] || [ -x "$before_exe" ] || { echo "not built: $before_exe" >&2; exit 1; }
home=$(mktemp -d "${TMPDIR:-/tmp}/aw-bench-XXXXXX")
top=$home
core_pid='' curl_pid='' floor_pid='' before_pid='' before_curl_pid=''
cleanup() {
  local p
  for p in "$floor_pid" "$curl_pid" "$before_curl_pid"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  for p in "$core_pid" "$before_pid"; do
    if [ -n "$p" ]; then kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh user: the default simulated machine and an empty database.
# shellcheck source=start_core.sh
. "$root/bench/start_core.sh"

# One event-stream listener on the core at $url (none with AW_IDLE_LISTENER=0);
# sets listener_pid.
listen() {
  listener_pid=''
  [ "$listener" = 1 ] || return 0
  # The secret goes to curl in a file, not on its command line where ps shows it.
  umask 077
  printf 'X-Ardentwave-Token: %s\n' "${url##*t=}" >"$home/token.header"
  curl -sN -H @"$home/token.header" "${url%%/\?*}/events" >"$home/events.txt" 2>/dev/null &
  listener_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^: ok' "$home/events.txt" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^: ok' "$home/events.txt" || { echo "the event stream did not open" >&2; exit 1; }
}

if [ -n "$before_exe" ]; then
  after_exe=$exe after_home=$home
  exe=$before_exe home=$top/before
  mkdir -p "$home"
  start_core
  before_pid=$core_pid core_pid=''
  listen
  before_curl_pid=$listener_pid
  before_home=$home
  exe=$after_exe home=$after_home
fi
start_core
listen
curl_pid=$listener_pid
cc -O2 -o "$home/idle_floor" "$root/bench/idle_floor.c"
${core_wrap[@]+"${core_wrap[@]}"} "$home/idle_floor" &
floor_pid=$!
sleep "$settle"

ticks=$(getconf CLK_TCK)
# utime + stime (fields 14 and 15; counted after the ")" that ends the name).
cpu_ticks() { sed 's/^.*) //' "/proc/$core_pid/stat" | awk '{ print $12 + $13 }'; }
status_kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$core_pid/status"; }
events_of() { [ -f "$home/events.txt" ] || { echo 0; return; }; grep -c "^event: $1\$" "$home/events.txt" || true; }

# Milliseconds on a CPU of each thread of a process, read at once: "TID NAME MS"
# lines (none without the files). Each file begins "NAME (TID, #threads: N)".
thread_ms() {
  (set +o pipefail; cat /proc/"$1"/task/*/sched 2>/dev/null | awk '
    / \([0-9]+, #threads: [0-9]+\)$/ { name = $0; sub(/ \([0-9]+, #threads: [0-9]+\)$/, "", name); gsub(/ /, "_", name)
                                       id = $0; sub(/^.* \(/, "", id); sub(/,.*$/, "", id) }
    $1 == "se.sum_exec_runtime" { printf "%s %s %.3f\n", id, name, $3 }')
}
# Their sum, from thread_ms's lines.
sum_ms() { awk '{ s += $3 } END { printf "%.3f", s }' <<<"$1"; }
# Milliseconds on a CPU of every thread of a process (0 without the files).
cpu_ms() { sum_ms "$(thread_ms "$1")"; }

b0=0 b1=0
# The core's total is the sum of one reading of its threads, so that the split
# below adds up to it.
t0=$(date +%s.%N); c0=$(cpu_ticks); m0=$(events_of metrics); threads0=$(thread_ms "$core_pid"); f0=$(cpu_ms "$floor_pid")
n0=$(sum_ms "$threads0")
[ -z "$before_pid" ] || b0=$(cpu_ms "$before_pid")
sleep "$seconds"
t1=$(date +%s.%N); c1=$(cpu_ticks); m1=$(events_of metrics); threads1=$(thread_ms "$core_pid"); f1=$(cpu_ms "$floor_pid")
n1=$(sum_ms "$threads1")
[ -z "$before_pid" ] || b1=$(cpu_ms "$before_pid")
rss=$(status_kib VmRSS); hwm=$(status_kib VmHWM); threads=$(status_kib Threads)

listeners=("without an event listener" "with one event listener")
echo "idle core ${listeners[$listener]}, $seconds s after $settle s, processor $cpu ($exe)"
awk -v c="$((c1 - c0))" -v hz="$ticks" -v a="$t0" -v b="$t1" \
  'BEGIN { s = b - a; printf "  cpu        %.2f %% of one core (%.2f s of cpu in %.1f s)\n", 100 * c / hz / s, c / hz, s }'
awk -v n0="$n0" -v n1="$n1" -v f0="$f0" -v f1="$f1" -v a="$t0" -v b="$t1" \
  'BEGIN { s = b - a; n = n1 - n0; f = f1 - f0
           printf "  cpu        %.3f %% of one core, scheduler time; floor (idle_floor.c) %.3f %%: ratio %.2f\n",
                  100 * n / 1e3 / s, 100 * f / 1e3 / s, (f > 0 ? n / f : 0) }'
if [ -n "$before_pid" ]; then
  awk -v n0="$b0" -v n1="$b1" -v f0="$f0" -v f1="$f1" -v a="$t0" -v b="$t1" -v e="$before_exe" \
    'BEGIN { s = b - a; n = n1 - n0; f = f1 - f0
             printf "  before     %.3f %% of one core, scheduler time, beside the same floor: ratio %.2f (%s)\n",
                    100 * n / 1e3 / s, (f > 0 ? n / f : 0), e }'
fi
# Where the core's time went, by thread name (threads that began or ended
# within the seconds are left out), each against the same floor.
awk -v f0="$f0" -v f1="$f1" '
  NR == FNR { at[$1] = $3; next }
  $1 in at { ms[$2] += $3 - at[$1] }
  END { f = f1 - f0; line = "  by thread "
        for (n in ms) if (ms[n] >= 0.005) line = line sprintf(" %s %.2fx,", n, f > 0 ? ms[n] / f : 0)
        sub(/,$/, " of the floor", line); print line }' <(printf '%s\n' "$threads0") <(printf '%s\n' "$threads1")
echo "  load       $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
awk -v r="$rss" -v h="$hwm" \
  'BEGIN { printf "  memory     VmRSS %.1f MiB at the end, VmHWM %.1f MiB peak\n", r / 1024, h / 1024 }'
echo "  threads    $threads"
echo "  metrics    $((m1 - m0)) events received"

echo
if [ -d "$dist" ]; then
  echo "front end ($dist): raw / gzip -9 bytes"
  total_raw=0 total_gz=0
  while IFS= read -r f; do
    raw=$(stat -c %s "$f")
    gz=$(gzip -9 -c "$f" | wc -c)
    total_raw=$((total_raw + raw)); total_gz=$((total_gz + gz))
    printf '  %-40s %10d %10d\n' "${f#"$dist"/}" "$raw" "$gz"
  done < <(find "$dist" -type f | LC_ALL=C sort)
  printf '  %-40s %10d %10d\n' total "$total_raw" "$total_gz"
else
  echo "front end: not built ($dist)"
fi
