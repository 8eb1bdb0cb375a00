#!/usr/bin/env bash
# What one idle tick costs in instructions: runs the headless Linux build under
# Valgrind's callgrind on a fresh home folder with one event-stream listener
# (as the page keeps one), lets the start-up work finish, counts the
# instructions of every thread over SECONDS (default 30) and prints them per
# "metrics" event, that is per monitor tick, with the heaviest functions of
# the tick. Unlike CPU time, the count does not depend on how busy the machine
# is, so two builds compare on it even on a loaded machine. Not run by CI.
#
#   bash bench/idle_instructions.sh [SECONDS] [EXE...]
#
# Several executables (default build/linux/apps/desktop/ardentwave) are
# measured one after the other and printed side by side.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
shift || true
exes=("$@")
[ ${#exes[@]} -gt 0 ] || exes=("$root/build/linux/apps/desktop/ardentwave")
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 5 ]; then
  echo "usage: $0 [SECONDS (at least 5)] [EXE...]" >&2
  exit 2
fi
for tool in valgrind callgrind_control callgrind_annotate curl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
for exe in "${exes[@]}"; do [ -x "$exe" ] || { echo "not built: $exe" >&2; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/aw-bench-XXXXXX")
core_pid='' curl_pid=''
cleanup() {
  if [ -n "$curl_pid" ]; then kill "$curl_pid" 2>/dev/null || true; wait "$curl_pid" 2>/dev/null || true; fi
  if [ -n "$core_pid" ]; then kill -TERM "$core_pid" 2>/dev/null || true; wait "$core_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Prints "<instructions per tick> <ticks>" and leaves the profile in $1/profile.
measure() {
  local exe=$1 home=$2
  mkdir -p "$home"
  (
    unset DISPLAY WAYLAND_DISPLAY ARDENTWAVE_MACHINE
    export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
    exec valgrind --tool=callgrind --callgrind-out-file="$home/profile.%p" "$exe" --headless \
      >"$home/core.out" 2>"$home/core.err"
  ) &
  core_pid=$!
  local url=''
  for _ in $(seq 1 1200); do
    url=$(sed -n 's/^ARDENTWAVE_URL=\(.*\)$/\1/p' "$home/core.out" | head -1)
    [ -n "$url" ] && break
    kill -0 "$core_pid" 2>/dev/null || { echo "the core ended before it was ready" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "the core printed no address within 120 s" >&2; exit 1; }
  umask 077
  printf 'X-Ardentwave-Token: %s\n' "${url##*t=}" >"$home/token.header"
  curl -sN -H @"$home/token.header" "${url%%/\?*}/events" >"$home/events.txt" 2>/dev/null &
  curl_pid=$!
  # Idle begins after the first minute: until then the start-up work (first
  # samples, database) runs and the process list is kept fresh for the page's
  # first visit. AW_IDLE_SETTLE overrides the seconds waited (default 65).
  sleep "${AW_IDLE_SETTLE:-65}"
  callgrind_control -z "$core_pid" >/dev/null 2>&1
  local m0 m1
  m0=$(grep -c '^event: metrics' "$home/events.txt" || true)
  sleep "$seconds"
  m1=$(grep -c '^event: metrics' "$home/events.txt" || true)
  callgrind_control -d "$core_pid" >/dev/null 2>&1
  kill "$curl_pid" 2>/dev/null || true; wait "$curl_pid" 2>/dev/null || true; curl_pid=''
  kill -TERM "$core_pid" 2>/dev/null || true; wait "$core_pid" 2>/dev/null || true; core_pid=''
  local profile
  profile=$(ls -t "$home"/profile.*.1 | head -1)
  mv "$profile" "$home/profile"
  local total
  total=$(callgrind_annotate "$home/profile" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
  echo "$(( total / (m1 - m0 > 0 ? m1 - m0 : 1) )) $((m1 - m0))"
}

i=0
declare -a results
for exe in "${exes[@]}"; do
  results[i]=$(measure "$exe" "$work/$i")
  i=$((i + 1))
done

echo "idle core under callgrind, one event listener, $seconds s each"
i=0
for exe in "${exes[@]}"; do
  read -r per ticks <<<"${results[i]}"
  printf '  %-60s %9d instructions per tick (%d ticks)\n' "$exe" "$per" "$ticks"
  i=$((i + 1))
done
i=0
for exe in "${exes[@]}"; do
  echo "heaviest in $exe (inclusive, whole run):"
  callgrind_annotate --inclusive=yes "$work/$i/profile" 2>/dev/null | sed 's/(anonymous namespace):://g' |
    sed -nE 's/^ *[0-9,]+ \( *([0-9.]+)%\)  [^ ]*\.(cpp|hpp|h):(aw::[^([]*).*/    \1%  \3/p' |
    awk '!seen[$2]++' | head -14
  i=$((i + 1))
done
