#!/usr/bin/env bash
# What the shown window costs: the release program with its window open on the
# dashboard, each on an X server of its own (Xvfb), and over the same SECONDS
# its floor, a WebKitGTK window set up as the program's own (window_floor.c)
# showing a hand-written page that changes what the dashboard must change
# (floor_page.html). After SETTLE seconds (the first polls, the first samples)
# it measures the processor time of each one's whole process tree (the program
# or the floor, WebKit's web and network processes) and of its X server, as a
# share of one core, and the memory of the tree at the end; then the ratio to
# the floor, and what each one repaints over the same time (window_damage.c:
# repaints a second and their pixels a second). ARDENTWAVE_AGAINST=EXE measures
# another build of the program at the same time (before and after from one
# run). Not run by CI.
#
#   bash bench/window_footprint.sh [SECONDS=60] [SETTLE=30]
#
# ARDENTWAVE_EXE names the program (default build/linux/apps/desktop/ardentwave,
# with libaw_native_gtk.so beside it). Needs Xvfb, cc and the GTK and WebKitGTK
# development files, with X11's and its damage extension's (scripts/setup
# installs them).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
settle=${2:-30}
for n in "$seconds" "$settle"; do
  [[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] || { echo "usage: $0 [SECONDS] [SETTLE] (whole numbers, at least 1)" >&2; exit 2; }
done
exe=${ARDENTWAVE_EXE:-$root/build/linux/apps/desktop/ardentwave}
against=${ARDENTWAVE_AGAINST:-}
for e in "$exe" ${against:+"$against"}; do
  [ -x "$e" ] || { echo "not built: $e (cmake --build --preset linux --target ardentwave)" >&2; exit 1; }
  [ -f "$(dirname "$e")/libaw_native_gtk.so" ] || { echo "no window module beside $e" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/aw-window-XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2046
cc -O2 -o "$work/window_floor" "$root/bench/window_floor.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# shellcheck disable=SC2046
cc -O2 -o "$work/window_damage" "$root/bench/window_damage.c" $(pkg-config --cflags --libs x11 xdamage)

names=() roots=() xservers=() displays=()
# start NAME COMMAND...: an X server of its own, then the command on it, with a
# fresh home (a fresh simulated machine and database for the program).
start() {
  local name=$1 home fd display
  shift
  home=$work/home-${#names[@]}
  mkdir -p "$home"
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1360x860x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  xservers+=($!)
  read -r -t 20 display <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }
  exec {fd}<&-
  displays+=(":$display")
  env -u WAYLAND_DISPLAY DISPLAY=":$display" HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" "$@" >"$home/out.log" 2>&1 &
  pids+=($!)
  roots+=($!)
  names+=("$name")
}

start program "$exe"
[ -n "$against" ] && start against "$against"
start floor "$work/window_floor" "file://$root/bench/floor_page.html"
sleep "$settle"

hz=$(getconf CLK_TCK)
# The process tree under a pid, one "pid name" a line.
tree() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$1" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      keep[root] = 1
      for (grown = 1; grown; ) {
        grown = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 }
      }
      for (p in keep) if (p in name) print p, name[p]
    }'
}
ticks() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }' || echo 0; }
rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

declare -A before
members=()
for i in "${!roots[@]}"; do
  while read -r p name; do
    members+=("$i $p $name")
    before[$p]=$(ticks "$p")
  done < <(tree "${roots[$i]}")
  before[x$i]=$(ticks "${xservers[$i]}")
done
for i in "${!roots[@]}"; do
  grep -q WebKitWebProces < <(tree "${roots[$i]}") ||
    { echo "${names[$i]}: no web process: the window did not open ($(tail -n 3 "$work/home-$i/out.log"))" >&2; exit 1; }
done
damages=()
for i in "${!roots[@]}"; do
  DISPLAY=${displays[$i]} "$work/window_damage" "$seconds" >"$work/damage-$i" &
  damages+=($!)
done
t0=$(date +%s.%N)
load0=$(cut -d' ' -f1 /proc/loadavg)
sleep "$seconds"
for p in "${damages[@]}"; do wait "$p"; done
t1=$(date +%s.%N)
load1=$(cut -d' ' -f1 /proc/loadavg)
wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

echo "shown window over $wall s after $settle s; load average $load0 before, $load1 after ($(nproc) cores)"
declare -A share
for i in "${!roots[@]}"; do
  total=0 rss=0 parts=''
  for m in "${members[@]}"; do
    read -r k p name <<<"$m"
    [ "$k" = "$i" ] || continue
    d=$(($(ticks "$p") - ${before[$p]}))
    total=$((total + d))
    rss=$((rss + $(rss_kib "$p")))
    parts+=$(awk -v n="$name" -v d="$d" -v hz="$hz" -v w="$wall" 'BEGIN { printf "%s %.2f %%, ", n, 100 * d / hz / w }')
  done
  x=$(($(ticks "${xservers[$i]}") - ${before[x$i]}))
  share[$i]=$(awk -v d="$total" -v hz="$hz" -v w="$wall" 'BEGIN { printf "%.3f", 100 * d / hz / w }')
  read -r repaints pixels <"$work/damage-$i"
  awk -v n="${names[$i]}" -v s="${share[$i]}" -v x="$x" -v hz="$hz" -v w="$wall" -v r="$rss" -v parts="${parts%, }" \
    -v rp="$repaints" -v px="$pixels" \
    'BEGIN { printf "  %-8s %6.2f %% of a core (%s), X server %.2f %%, %.0f MiB; %.2f repaints/s, %.0f kpx/s\n", n, s, parts, 100 * x / hz / w, r / 1024, rp, px / 1000 }'
done
floor=${share[$((${#roots[@]} - 1))]}
for i in "${!roots[@]}"; do
  [ "${names[$i]}" = floor ] && continue
  awk -v n="${names[$i]}" -v s="${share[$i]}" -v f="$floor" \
    'BEGIN { printf "  %s / floor: %.2fx (goal: the program and its web processes <= 4 %% of a core)\n", n, (f > 0 ? s / f : 0) }'
done
