# Shared by the monitoring benchmarks (sourced, not run).

# proc_files NAME PID...: the /proc files NAME of every thread of the processes,
# in one cat (a fleet has hundreds of processes; one gone meanwhile is skipped).
proc_files() {
  local name=$1 files=()
  shift
  for pid; do files+=(/proc/"$pid"/task/*/"$name"); done
  ((${#files[@]})) && cat "${files[@]}" 2>/dev/null || true
}

# CPU time (ns) of every thread of the given processes, from the scheduler's own accounting.
cpu_ns() { proc_files schedstat "$@" | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

# switches KIND PID...: voluntary (wake-ups: each ends a sleep of its own) or
# nonvoluntary (preemptions) context switches of every thread of the processes.
switches() {
  local kind=$1
  shift
  proc_files status "$@" | awk -v kind="^${kind}_ctxt_switches:" '$0 ~ kind { s += $2 } END { printf "%.0f\n", s }'
}

# Resident memory (kB) of the processes together.
rss_kb() {
  local files=()
  for pid; do files+=(/proc/"$pid"/status); done
  { ((${#files[@]})) && cat "${files[@]}" 2>/dev/null || true; } | awk '/VmRSS/ { s += $2 } END { printf "%.0f\n", s }'
}

# install_missing PACKAGE...: Debian's packages a benchmark needs, when missing.
install_missing() {
  local missing=()
  for package; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
  done
  if ((${#missing[@]})); then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# start_nut FOLDER PORT: NUT's dummy-ups driver re-reading a dummy device file
# every second, and upsd serving it on 127.0.0.1:PORT, with their state in
# FOLDER; sets nut_pids to the two processes. stop_nut FOLDER ends them.
start_nut() {
  local nut=$1 port=$2
  export NUT_CONFPATH=$nut NUT_STATEPATH=$nut/state NUT_ALTPIDPATH=$nut/state
  mkdir -m 777 "$nut/state"
  cat >"$nut/ups.conf" <<CONF
[dummy]
  driver = dummy-ups
  port = dummy.dev
  mode = dummy-loop
  pollinterval = 1
CONF
  cat >"$nut/dummy.dev" <<CONF
ups.status: OL
input.voltage: 12.93
output.voltage: 12.05
battery.charge: 100
CONF
  echo "LISTEN 127.0.0.1 $port" >"$nut/upsd.conf"
  : >"$nut/upsd.users"
  echo "MODE=standalone" >"$nut/nut.conf"
  chmod 640 "$nut"/*.conf "$nut/upsd.users"
  /lib/nut/dummy-ups -a dummy -u root >/dev/null 2>&1
  /lib/nut/upsd -u root >/dev/null 2>&1
  for ((i = 0; i < 100; i++)); do
    upsc dummy@127.0.0.1:"$port" input.voltage >/dev/null 2>&1 && break
    sleep 0.1
  done
  nut_pids=("$(cat "$nut"/state/dummy-ups-dummy.pid)" "$(cat "$nut/state/upsd.pid")")
}
stop_nut() {
  local nut=$1
  [[ -f $nut/state/upsd.pid ]] && kill "$(cat "$nut/state/upsd.pid")" 2>/dev/null || true
  for pid in "$nut"/state/dummy-ups-*.pid; do [[ -f $pid ]] && kill "$(cat "$pid")" 2>/dev/null || true; done
}
