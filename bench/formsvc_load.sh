#!/usr/bin/env bash
# The form and action services over HTTP SOAP.
#
# Load: N DoFormLoad calls (saved order A-1 of the header form fsord), N
# SaveData calls (a new order of fdord with two item rows) and N
# RemoteDoAction calls of the action service (fsord's save action on a new
# order) with 1, 8 and 25 clients at a time (one curl, that many
# connections). Each line gives calls per second, p50 and p99 of a call's
# time over HTTP, the mean "total" and "dbtime" of the answers' own timing
# fragment (for answers without one, RemoteDoAction's, timetaken and
# dbtimetaken of the calls' call-log rows) and their ratio, the call's time
# to its database time, and the errors (answers that are not 200, faults,
# error answers, a save not answered as a success). After the runs, the
# orders stored are counted against the saves made.
#
#   bench/formsvc_load.sh anchor [ROUNDS=5] [SECONDS=3]
#       each of the three calls at one client with keep-alive (wrk) beside
#       its anchor, bench/CallStatementReplay.cpp (call_statement_replay):
#       after the warm calls, three calls of each are captured from
#       PostgreSQL's statement log, and the program sends exactly what they
#       sent, on one kept connection (kept statements prepared and run by
#       name, the pool's reset sent after each call and awaited at the
#       next). Per round and as medians: the call's mean time over HTTP and
#       the program's, their ratio, the host's CPU per call and the
#       program's, and the CPU per call of the PostgreSQL server processes
#       that served each (the host's by their application name, those
#       there at the end of a run, one opened during it counted from its
#       start; the program's its own), and the time per call the host's
#       threads and the program waited for a CPU (host_wait, anchor_wait:
#       what the machine's load adds), all read from /proc the same way
#       (bench/load_cpu.sh); then the
#       statements per call of each, counted from the statement log by
#       application name (the script's own statements are not counted).
#       The saved orders are removed before each run, so that both meet the
#       same tables. With QV_LOAD_BESIDE=DIR the host of DIR ("beside") is
#       measured in the same rounds, beside an anchor of its own calls.
#
#   bench/formsvc_load.sh [N=400]
#       starts the test servers (PostgreSQL), a project holding the order
#       forms of the form service's tests and qvhost from build/ on a free port
#       (of QV_TEST_PORTS, as the test servers' are) with both services. QV_LOAD_CLIENTS="1 4 8" loads with those numbers
#       of clients instead. QV_LOAD_HOST=DIR takes qvhost and the two
#       service libraries from DIR (a build folder, or one folder holding
#       the three) instead of build/. QV_LOAD_BESIDE=DIR
#       also starts the qvhost of DIR on the same folder and database and
#       loads both in turn, line by line (column "build": "beside" is DIR's),
#       so that an older build is measured beside this one under the same
#       load of the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/load_cpu.sh
source bench/load_cpu.sh
# shellcheck source=bench/load_statements.sh
source bench/load_statements.sh
# shellcheck source=bench/checked_calls.sh
source bench/checked_calls.sh
# shellcheck source=bench/log_rows.sh
source bench/log_rows.sh
mode=load
if [ "${1:-}" = anchor ]; then
  mode=anchor
  rounds=${2:-5}
  seconds=${3:-3}
  set -- 1
fi
n=${1:-400}
clients=${QV_LOAD_CLIENTS:-1 8 25}
runs=$(echo $clients | wc -w)

scripts/build qvhost NexoTStruct NexoAction NexoTStructDemo NexoIViewRestDemo call_statement_replay >/dev/null
env_file=$(scripts/test-servers start postgres)
# shellcheck disable=SC1090
source "$env_file"
servers_dir=$QV_TEST_SERVERS_DIR
work=$(mktemp -d)
host_pids=()
cleanup() {
  local pid
  for pid in "${host_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  scripts/test-servers stop "$servers_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

export PGPASSWORD=$QV_PG_PASSWORD
call_statement_replay() { build/bench/call_statement_replay "$@"; }
psql_demo() {
  PGOPTIONS=--search_path=demo psql -q -v ON_ERROR_STOP=1 -h "$QV_PG_HOST" -p "$QV_PG_PORT" -U "$QV_PG_USER" -d "$QV_PG_DB" "$@"
}
psql_demo -c "create schema demo" >/dev/null
psql_demo -f testdata/schema/platform_postgres.sql >/dev/null
for script in posting/posting formdata/formdata formsvc/formsvc; do
  psql_demo -f "testdata/${script}_postgres.sql" >/dev/null
done

services=$work/services
mkdir -p "$services/MobileLog"
cat > "$services/qvapps.xml" <<XML
<connections><demo><dbuser>demo\\$QV_PG_USER</dbuser><db>PostgreSQL</db><version></version><dbcon>host=$QV_PG_HOST;port=$QV_PG_PORT;connecttimeout=2;database=$QV_PG_DB</dbcon><driver></driver><pwd>$QV_PG_PASSWORD</pwd></demo></connections>
XML
echo "<root/>" > "$services/qvprops.xml"
build/services/report/NexoIViewRestDemo "$services" demo tstructs:testdata/formsvc/fsord.xml \
  tstructs:testdata/formdata/fdord.xml >/dev/null

# start_host DIR NAME: qvhost and the services of DIR ("" for build/) on a
# free port, kept in ports[NAME]; its database connections carry the
# application name qvhost_NAME.
declare -A ports=()
host_pids=()
start_host() {
  local dir=${1:-build} name=$2 port host form action
  port=$(scripts/test-servers port)
  if [ -x "$dir/apps/qvhost/qvhost" ]; then
    host=$dir/apps/qvhost form=$dir/services/form action=$dir/services/action
  else
    host=$dir form=$dir action=$dir
  fi
  PGAPPNAME=qvhost_$name "$host/qvhost" --listen "127.0.0.1:$port" --services-dir "$services" \
    --extension "$(realpath "$form/libNexoTStruct.so")" \
    --extension "$(realpath "$action/libNexoAction.so")" > "$work/qvhost_$name.log" 2>&1 &
  host_pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/qvhost_$name.log" 2>/dev/null && break; sleep 0.1; done
  ports[$name]=$port
}
start_host "${QV_LOAD_HOST:-}" this
builds=this
if [ -n "${QV_LOAD_BESIDE:-}" ]; then
  start_host "$QV_LOAD_BESIDE" beside
  builds="this beside"
fi
runs=$(( runs * $(echo $builds | wc -w) ))
warm=20  # calls per build before an operation's lines

demo() { build/services/form/NexoTStructDemo "$services" demo fs1 admin "$@"; }
demo fsord "<docno>A-1</docno>" > "$work/DoFormLoad.xml"
demo fdord '<data transid="fdord"><qvp_recid1>0</qvp_recid1><docno>L-1</docno><customer id="1">Alpha Stores</customer><custcity>Pune</custcity><amount>12.5</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>load</remarks><qvp_recid2>0</qvp_recid2><item rowno="1">bolt</item><qty rowno="1">2</qty><qvp_recid2>0</qvp_recid2><item rowno="2">nut</item><qty rowno="2">5</qty></data>' SaveData > "$work/SaveData.xml"
demo fsord '<varlist><row><qvp_recid1>0</qvp_recid1><docno>R-1</docno><customer id="1">Alpha Stores</customer><amount>7</amount><remarks>actionload</remarks></row></varlist>' \
  RemoteDoAction saveorder > "$work/RemoteDoAction.xml"

forget_saves() {
  psql_demo -c "delete from fditems where fdhdrid in (select fdhdrid from fdhdr where remarks in ('load', 'actionload'))" \
    -c "delete from fdhdr where remarks in ('load', 'actionload')" -c "delete from quvexlog" >/dev/null
}
if [ "$mode" = anchor ]; then
  log=$servers_dir/pg/server.log
  statement_log_prefix
  call() {  # call BUILD: one call of $op, which must succeed
    local status
    status=$(curl -s -o "$work/answer" -w '%{http_code}' -H 'Content-Type: text/xml; charset=utf-8' \
      -H "SOAPAction: \"urn:u$svc-$svc#$op\"" --data-binary "@$work/$op.xml" "http://127.0.0.1:${ports[$1]}/$svc/soap/$svc")
    checked_answer "$work/answer" "$status" "$success" || exit 1
  }
  declare -A host_pid=()
  i=0
  for build in $builds; do host_pid[$build]=${host_pids[$i]}; i=$((i + 1)); done
  printf '%-14s %-6s %5s %9s %9s %6s %9s %9s %9s %9s %9s %9s %6s\n' operation build round call_ms anchor_ms ratio host_cpu \
    anchor_cpu pg_cpu anchor_pg host_wait anchor_wait load
  for op in DoFormLoad SaveData RemoteDoAction; do
    case $op in RemoteDoAction) svc=NexoAction ;; *) svc=NexoTStruct ;; esac
    case $op in DoFormLoad) success='&quot;n&quot;:&quot;docno&quot;' ;; *) success='{&quot;save&quot;: &quot;success&quot;}' ;; esac
    lua=$work/$op.lua
    printf 'local f = io.open("%s", "rb"); wrk.body = f:read("*a"); f:close()\nwrk.method = "POST"\n' "$work/$op.xml" > "$lua"
    printf 'wrk.headers["Content-Type"] = "text/xml; charset=utf-8"\nwrk.headers["SOAPAction"] = "\\"urn:u%s-%s#%s\\""\n' \
      "$svc" "$svc" "$op" >> "$lua"
    checked_wrk_lua "$lua" "$success"
    # Warm calls, then three captured calls of each build, each in its own excerpt.
    capture_statements "$op" "$warm"
    anchor() {  # anchor BUILD CALLS
      call_statement_replay --app "qvhost_$1" "$2" "$work/$op.$1".{1,2,3}.log
    }
    rows=$(mktemp)
    for round in $(seq "$rounds"); do
      for build in $builds; do
        forget_saves
        url="http://127.0.0.1:${ports[$build]}/$svc/soap/$svc"
        cpu_each $(backends "qvhost_$build") > "$work/pg0"
        h0=$(cpu_ms "${host_pid[$build]}") w0=$(wait_ms "${host_pid[$build]}")
        out=$(wrk -t1 -c1 -d"${seconds}s" -s "$lua" "$url")
        h1=$(cpu_ms "${host_pid[$build]}") w1=$(wait_ms "${host_pid[$build]}")
        if wrk_failed "$out"; then exit 1; fi
        cpu_each $(backends "qvhost_$build") > "$work/pg1"
        calls=$(echo "$out" | awk '/requests in/ {print $1}')
        call_ms=$(wrk_mean_ms "$out")
        forget_saves
        read -r _ anchor_ms anchor_cpu anchor_pg _ anchor_wait _ < <(anchor "$build" "$calls")
        awk -v op="$op" -v b="$build" -v r="$round" -v c="$call_ms" -v a="$anchor_ms" -v h0="$h0" -v h1="$h1" \
          -v pg="$(cpu_between "$work/pg0" "$work/pg1")" -v n="$calls" -v ac="$anchor_cpu" -v ap="$anchor_pg" -v w0="$w0" -v w1="$w1" -v aw="$anchor_wait" \
          -v ld="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
            printf "%-14s %-6s %5s %9.3f %9.3f %6.2f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %6s\n", op, b, r, c, a, c / a,
              (h1 - h0) / n, ac, pg / n, ap, (w1 - w0) / n, aw, ld }' | tee -a "$rows"
      done
    done
    for build in $builds; do
      awk -v op="$op" -v b="$build" '$2 == b { k++; for (i = 4; i <= 12; ++i) v[i][k] = $i } END {
        printf "%-14s %-6s %5s", op, b, "med"
        for (i = 4; i <= 12; ++i) { n = asort(v[i], s); printf (i == 6 ? " %6.2f" : " %9.3f"), (n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2) }
        printf "\n" }' "$rows"
    done
    rm -f "$rows"
    # The statements of one call of each side, from the statement log.
    for build in $builds; do
      forget_saves
      capture_anchor_statements "$op" "$build"
      printf '%-14s %-6s statements per call: %s (the program: %s)\n' "$op" "$build" \
        "$(count_statements "qvhost_$build" "$work/$op.$build.3.log")" \
        "$(count_statements qvanchor "$work/$op.$build.anchor.log")"
    done
  done
  forget_saves
  exit 0
fi

load() {  # load SERVICE OPERATION N SUCCESS: SUCCESS is a text each good answer holds
  local service=$1 op=$2 n=$3 success=$4 c cfg times start end rate out url build
  out=$work/out
  cfg=$(mktemp) times=$(mktemp)
  printf '%-14s %-6s %8s %10s %9s %9s %9s %9s %6s %7s %6s\n' operation build clients calls/s p50_ms p99_ms total_ms \
    dbtime_ms ratio errors load
  # A few calls first, so that no build's first line pays for its pools.
  for build in $builds; do
    for _ in $(seq "$warm"); do
      curl -s -o /dev/null -H 'Content-Type: text/xml; charset=utf-8' \
        -H "SOAPAction: \"urn:u$service-$service#$op\"" --data-binary "@$work/$op.xml" \
        "http://127.0.0.1:${ports[$build]}/$service/soap/$service"
    done
  done
  for c in $clients; do
  for build in $builds; do
    url="http://127.0.0.1:${ports[$build]}/$service/soap/$service"
    rm -rf "$out" && mkdir -p "$out"
    for i in $(seq "$n"); do
      [ "$i" -gt 1 ] && echo next
      printf 'url = "%s"\nrequest = "POST"\nheader = "Content-Type: text/xml; charset=utf-8"\n' "$url"
      printf 'header = "SOAPAction: \\"urn:u%s-%s#%s\\""\ndata-binary = "@%s"\n' "$service" "$service" "$op" "$work/$op.xml"
      printf 'output = "%s/%d"\nwrite-out = "%%{http_code} %%{time_total}\\n"\n' "$out" "$i"
    done > "$cfg"
    log_rows_settled quvexlog  # the last run's rows, that they do not count here
    psql_demo -c "delete from quvexlog" >/dev/null
    start=$(date +%s.%N)
    curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max "$c" -K "$cfg" > "$times"
    end=$(date +%s.%N)
    rate=$(echo "$n / ($end - $start)" | bc -l)
    # The answers' timing fragment, XML-escaped inside the envelope.
    fragments=$(cat "$out"/* | { grep -o 'total&quot;:&quot;[0-9]*&quot;},{&quot;dbtime&quot;:&quot;[0-9]*' || true; } |
      tr -c '0-9\n' ' ' | awk '{ t += $1; d += $2; k++ } END { if (k) printf "%.2f %.2f", t / k, d / k; else print "- -" }')
    if [ "$fragments" = "- -" ]; then
      log_rows_settled quvexlog
      fragments=$(psql_demo -At -F ' ' -c "select coalesce(round(avg(timetaken), 2)::text, '-'),
        coalesce(round(avg(dbtimetaken), 2)::text, '-') from quvexlog")
    fi
    bad=$({ grep -L -F "$success" "$out"/* || true; } | wc -l)
    bad=$(( bad + $({ grep -l -e 'faultstring' -e '{&quot;error&quot;' "$out"/* || true; } | wc -l) ))
    awk -v op="$op" -v build="$build" -v c="$c" -v rate="$rate" -v f="$fragments" -v bad="$bad" \
      -v machine="$(cut -d' ' -f1 /proc/loadavg)" '
      { t[NR] = $2 * 1000; if ($1 != 200) errors++ }
      END {
        asort(t); split(f, m, " ")
        p50 = t[int((NR - 1) * 0.50) + 1]; p99 = t[int((NR - 1) * 0.99) + 1]
        ratio = (m[2] + 0 > 0) ? sprintf("%.2f", m[1] / m[2]) : "-"
        printf "%-14s %-6s %8d %10.1f %9.2f %9.2f %9s %9s %6s %7d %6s\n", op, build, c, rate, p50, p99, m[1], m[2], ratio,
          errors + bad, machine
      }' "$times"
  done
  done
  rm -f "$cfg" "$times"
}

load NexoTStruct DoFormLoad "$n" '&quot;n&quot;:&quot;docno&quot;'
load NexoTStruct SaveData "$n" '{&quot;save&quot;: &quot;success&quot;}'
load NexoAction RemoteDoAction "$n" '{&quot;save&quot;: &quot;success&quot;}'
made=$(( runs * n + warm * $(echo $builds | wc -w) ))
printf 'orders stored by the saves: %s of %s\n' "$(psql_demo -At -c "select count(*) from fdhdr where remarks = 'load'")" \
  "$made"
printf 'orders stored by the save actions: %s of %s\n' \
  "$(psql_demo -At -c "select count(*) from fdhdr where remarks = 'actionload'")" "$made"
