# Sourced by the bench scripts: starts the headless core as a fresh user whose
# home is $home (with the simulated machine in $home/machine when
# $machine_in_home is 1, else the default one), sets core_pid and url, and
# waits until it serves. The caller's EXIT trap ends core_pid. A caller may set
# the array core_wrap to a command that runs the core (taskset -c N, say).
start_core() {
  : >"$home/core.out"
  (
    unset DISPLAY WAYLAND_DISPLAY ARDENTWAVE_MACHINE
    export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
    if [ "${machine_in_home:-0}" = 1 ]; then export ARDENTWAVE_MACHINE=$home/machine; fi
    exec ${core_wrap[@]+"${core_wrap[@]}"} "$exe" --headless >"$home/core.out" 2>"$home/core.err"
  ) &
  core_pid=$!
  url=''
  for _ in $(seq 1 300); do
    url=$(sed -n 's/^ARDENTWAVE_URL=\(.*\)$/\1/p' "$home/core.out" | head -1)
    [ -n "$url" ] && break
    kill -0 "$core_pid" 2>/dev/null || { echo "the core ended before it was ready:" >&2; tail -20 "$home/core.err" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$url" ] || { echo "the core printed no address within 30 s" >&2; exit 1; }
}
