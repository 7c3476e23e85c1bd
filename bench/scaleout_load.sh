#!/usr/bin/env bash
# Several hosts behind a round-robin balancer on this one machine, each host
# on cores of its own, so that adding hosts adds CPU instead of sharing it.
#
# Starts the PostgreSQL test server, a project of the report service's demo
# (schema rep) and one of the form service's tests (schema demo), then for
# each number of hosts N: N qvhost processes serving the report and the form
# service, haproxy balancing round robin over them on loopback, and wrk
# loading through haproxy for SECONDS each (after a warm-up of 2 seconds):
# GetIView (a 10-row page of salesreport) and DoFormLoad (order A-1 of fsord,
# 16 sessions in turn). Each line gives calls per second, p50 and p99 of a
# call's time, the errors (answers that are not 200 or lack the operation's
# mark of success, and connections that failed), the cores the hosts, the
# database, haproxy and wrk kept busy, and the ratio to N times the one-host
# figure: the goal is at least 0.8 until the database's cores are the limit.
#
#   bench/scaleout_load.sh [SECONDS=10]
#       QV_SCALE_HOSTS="1 2 4"   the numbers of hosts
#       QV_SCALE_CONNS=8         wrk's connections per host
#       QV_LOAD_HOST=DIR         qvhost and the service libraries from DIR
#                                instead of build/ (an older build beside this one)
#       QV_TEST_PORTS=LOW-HIGH   the range of the hosts' and haproxy's ports, as of
#                                the test servers'
#
# The cores: the database gets cores 0-3, wrk 4-5, haproxy 6, and the hosts
# two each from 7 on (7-8, 9-10, 11-12, 13-14): 15 cores for four hosts.
# QV_SCALE_DB_CORES, QV_SCALE_LOAD_CORES, QV_SCALE_LB_CORES and
# QV_SCALE_HOST_CORES ("7-8 9-10 ...", one item per host) choose others. On
# a machine other work shares, pinning keeps this run's parts apart, not the
# others' work away: the load average is printed with each line.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
hosts_list=${QV_SCALE_HOSTS:-1 2 4}
conns=${QV_SCALE_CONNS:-8}
db_cores=${QV_SCALE_DB_CORES:-0-3}
load_cores=${QV_SCALE_LOAD_CORES:-4-5}
lb_cores=${QV_SCALE_LB_CORES:-6}
read -r -a host_cores <<< "${QV_SCALE_HOST_CORES:-7-8 9-10 11-12 13-14}"
for n in $hosts_list; do
  if [ "$n" -gt "${#host_cores[@]}" ]; then
    echo "scaleout_load.sh: $n hosts need $n items in QV_SCALE_HOST_CORES" >&2
    exit 2
  fi
done
for tool in wrk haproxy taskset; do
  command -v "$tool" >/dev/null || { echo "scaleout_load.sh: $tool is missing (scripts/install)" >&2; exit 2; }
done
last_core=$(( $(nproc) - 1 ))
for spec in "$db_cores" "$load_cores" "$lb_cores" "${host_cores[@]}"; do
  for core in $(echo "$spec" | tr ',-' '  '); do
    if [ "$core" -gt "$last_core" ]; then
      echo "scaleout_load.sh: core $core does not exist here (0-$last_core); set the QV_SCALE_*_CORES" >&2
      exit 2
    fi
  done
done

host_dir=${QV_LOAD_HOST:-}
qvhost="${host_dir:-build/apps/qvhost}/qvhost"
report_lib=$(realpath "${host_dir:-build/services/report}/libNexoIViewRest.so")
form_lib=$(realpath "${host_dir:-build/services/form}/libNexoTStruct.so")
[ -n "$host_dir" ] || scripts/build qvhost NexoTStruct NexoIViewRest NexoTStructDemo NexoIViewRestDemo >/dev/null
[ -z "$host_dir" ] || scripts/build NexoTStructDemo NexoIViewRestDemo >/dev/null

env_file=$(scripts/test-servers start postgres)
# shellcheck disable=SC1090
source "$env_file"
servers_dir=$QV_TEST_SERVERS_DIR
work=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  scripts/test-servers stop "$servers_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The database on its cores: the postmaster and every backend it forks.
taskset -a -p -c "$db_cores" "$(head -1 "$servers_dir/pg/data/postmaster.pid")" >/dev/null

export PGPASSWORD=$QV_PG_PASSWORD
psql_in() {  # psql_in SCHEMA ARGS...
  local schema=$1
  shift
  PGOPTIONS=--search_path=$schema psql -q -v ON_ERROR_STOP=1 -h "$QV_PG_HOST" -p "$QV_PG_PORT" \
    -U "$QV_PG_USER" -d "$QV_PG_DB" "$@"
}
psql_in demo -c "create schema demo" -c "create schema rep" >/dev/null
for schema in demo rep; do psql_in "$schema" -f testdata/schema/platform_postgres.sql >/dev/null; done
for script in posting/posting formdata/formdata formsvc/formsvc; do
  psql_in demo -f "testdata/${script}_postgres.sql" >/dev/null
done
psql_in rep -f testdata/reportsvc/reportsvc_postgres.sql >/dev/null
sessions=16
for s in $(seq "$sessions"); do
  psql_in demo -c "insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project)
    select 'sc$s', username, usergroup, groupno, userroles, pageaccess, project from qvmconnections where sessionid = 'fs1'"
done

services=$work/services
mkdir -p "$services/MobileLog"
entry() {  # entry NAME SCHEMA
  printf '<%s><dbuser>%s\\%s</dbuser><db>PostgreSQL</db><version></version><dbcon>host=%s;port=%s;connecttimeout=2;database=%s</dbcon><driver></driver><pwd>%s</pwd></%s>' \
    "$1" "$2" "$QV_PG_USER" "$QV_PG_HOST" "$QV_PG_PORT" "$QV_PG_DB" "$QV_PG_PASSWORD" "$1"
}
echo "<connections>$(entry demo demo)$(entry rep rep)</connections>" > "$services/qvapps.xml"
echo "<root/>" > "$services/qvprops.xml"
build/services/report/NexoIViewRestDemo "$services" rep testdata/reportsvc/salesreport.xml >/dev/null
build/services/report/NexoIViewRestDemo "$services" demo tstructs:testdata/formsvc/fsord.xml >/dev/null

mkdir -p "$work/formload" "$work/iview"
for s in $(seq "$sessions"); do
  build/services/form/NexoTStructDemo "$services" demo "sc$s" admin fsord "<docno>A-1</docno>" > "$work/formload/$s.xml"
done
printf '%s' '{"getiview":{"s":"sess1","qvpapp":"rep","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":"%"}}}' \
  > "$work/iview/1.json"

# wrk's script: the bodies of a folder in turn, errors counted per thread and
# summed at the end, one line of figures.
cat > "$work/load.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args)
  bodies = {}
  local folder, count = os.getenv("QV_BODIES"), tonumber(os.getenv("QV_BODY_COUNT"))
  for i = 1, count do
    local f = assert(io.open(folder .. "/" .. i .. os.getenv("QV_BODY_EXT"), "rb"))
    bodies[i] = f:read("*a")
    f:close()
  end
  mark = os.getenv("QV_MARK")
  wrk.method = "POST"
  wrk.headers["Content-Type"] = os.getenv("QV_CONTENT_TYPE")
  local action = os.getenv("QV_SOAPACTION")
  if action ~= "" then wrk.headers["SOAPAction"] = action end
  turn = 0
  errors = 0
end
function request()
  turn = turn % #bodies + 1
  return wrk.format(nil, nil, nil, bodies[turn])
end
function response(status, headers, body)
  if status ~= 200 or not string.find(body, mark, 1, true) then errors = errors + 1 end
end
function done(summary, latency, requests)
  local bad = summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout
  for _, t in ipairs(threads) do bad = bad + t:get("errors") end
  io.write(string.format("qvfigures %.1f %.2f %.2f %d\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, bad))
end
LUA

# The CPU seconds the processes given (and their children) have used so far.
cpu_seconds() {
  local pid ticks=0 t
  for pid in "$@" $(for p in "$@"; do pgrep -P "$p" 2>/dev/null || true; done); do
    t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
    ticks=$(( ticks + t ))
  done
  echo "$ticks / $(getconf CLK_TCK)" | bc -l
}
postmaster=$(head -1 "$servers_dir/pg/data/postmaster.pid")

# run_load OPERATION URL_PATH CONNECTIONS SECONDS: prints "calls/s p50 p99 errors
# wrk_cores_busy".
run_load() {
  local op=$1 path=$2 c=$3 s=$4
  if [ "$op" = GetIView ]; then
    export QV_BODIES=$work/iview QV_BODY_COUNT=1 QV_BODY_EXT=.json QV_MARK='"row":[' \
      QV_CONTENT_TYPE=application/json QV_SOAPACTION=
  else
    export QV_BODIES=$work/formload QV_BODY_COUNT=$sessions QV_BODY_EXT=.xml QV_MARK='&quot;n&quot;:&quot;docno&quot;' \
      QV_CONTENT_TYPE='text/xml; charset=utf-8' QV_SOAPACTION='"urn:uNexoTStruct-NexoTStruct#DoFormLoad"'
  fi
  local TIMEFORMAT='%U %S' cpu
  # The load generator's own CPU seconds, so that it is seen not to be the limit.
  cpu=$( { time taskset -c "$load_cores" wrk -t2 -c"$c" -d"${s}s" --timeout 10s -s "$work/load.lua" \
    "http://127.0.0.1:$lb_port$path" > "$work/wrk.out"; } 2>&1 | awk '{ print $1 + $2 }')
  awk -v cpu="$cpu" -v s="$s" '/^qvfigures/ { print $2, $3, $4, $5, cpu / s }' "$work/wrk.out"
}

iview_path=/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView
form_path=/NexoTStruct/soap/NexoTStruct
declare -A one=()
printf '%-11s %5s %-22s %10s %9s %9s %7s %9s %9s %7s %8s %12s %6s\n' operation hosts cores calls/s p50_ms p99_ms \
  errors host_cpu db_cpu lb_cpu wrk_cpu "vs_N*one" load
for n in $hosts_list; do
  # The balancer's port and the N hosts' after it.
  lb_port=$(scripts/test-servers port $((n + 1)))
  servers=
  cores=
  host_pids=()
  for i in $(seq "$n"); do
    port=$(( lb_port + i ))
    taskset -c "${host_cores[$((i - 1))]}" "$qvhost" --listen "127.0.0.1:$port" --services-dir "$services" \
      --extension "$report_lib" --extension "$form_lib" > "$work/qvhost$i.log" 2>&1 &
    pids+=($!)
    host_pids+=($!)
    servers+="  server h$i 127.0.0.1:$port"$'\n'
    cores+="${cores:+,}${host_cores[$((i - 1))]}"
  done
  cat > "$work/haproxy.cfg" <<CFG
global
  maxconn 4096
  nbthread 1
defaults
  mode http
  option http-keep-alive
  timeout connect 5s
  timeout client 60s
  timeout server 60s
frontend qv
  bind 127.0.0.1:$lb_port
  default_backend hosts
backend hosts
  balance roundrobin
$servers
CFG
  for i in $(seq "$n"); do
    for _ in $(seq 300); do grep -q listening "$work/qvhost$i.log" 2>/dev/null && break; sleep 0.1; done
    # A host that did not start (its port taken by another program) would
    # leave haproxy retrying it and the line measuring that, not the hosts.
    if ! grep -q listening "$work/qvhost$i.log" 2>/dev/null; then
      echo "scaleout_load.sh: host $i did not start:" >&2
      cat "$work/qvhost$i.log" >&2
      exit 1
    fi
  done
  taskset -c "$lb_cores" haproxy -db -f "$work/haproxy.cfg" > "$work/haproxy.log" 2>&1 &
  lb_pid=$!
  pids+=($!)
  sleep 0.5
  for op in GetIView DoFormLoad; do
    path=$iview_path
    [ "$op" = DoFormLoad ] && path=$form_path
    run_load "$op" "$path" $(( conns * n )) 2 >/dev/null
    host_before=$(cpu_seconds "${host_pids[@]}") db_before=$(cpu_seconds "$postmaster")
    lb_before=$(cpu_seconds "$lb_pid")
    started=$(date +%s.%N)
    read -r rate p50 p99 errors wrk_cpu <<< "$(run_load "$op" "$path" $(( conns * n )) "$seconds")"
    wall=$(echo "$(date +%s.%N) - $started" | bc -l)
    # Cores the hosts and the database kept busy during the run.
    host_cpu=$(echo "($(cpu_seconds "${host_pids[@]}") - $host_before) / $wall" | bc -l)
    db_cpu=$(echo "($(cpu_seconds "$postmaster") - $db_before) / $wall" | bc -l)
    lb_cpu=$(echo "($(cpu_seconds "$lb_pid") - $lb_before) / $wall" | bc -l)
    [ "$n" = 1 ] && one[$op]=$rate
    ratio=-
    [ -n "${one[$op]:-}" ] && ratio=$(echo "$rate / ($n * ${one[$op]})" | bc -l | xargs printf '%.2f')
    printf '%-11s %5d %-22s %10.1f %9.2f %9.2f %7d %9.2f %9.2f %7.2f %8.2f %12s %6s\n' "$op" "$n" "$cores" "$rate" \
      "$p50" "$p99" "$errors" "$host_cpu" "$db_cpu" "$lb_cpu" "$wrk_cpu" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
  done
  stop_all
done
echo "cores: database $db_cores, wrk $load_cores, haproxy $lb_cores; $(nproc) on this machine"
