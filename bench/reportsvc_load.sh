#!/usr/bin/env bash
# The report service over HTTP.
#
# Load: N GetIView calls with 1, 8 and 25 clients at a time (one curl, that
# many connections), each line giving calls per second, p50 and p99 of a
# call's time and the errors (answers that are not 200 or differ in size
# from the first answer), then the scaling from 1 to 8 clients.
#
#   bench/reportsvc_load.sh URL BODY_FILE [N=400]
#       loads a running service.
#   bench/reportsvc_load.sh [N=400]
#       starts the test servers, the demo project of scripts/run and qvhost
#       from build/ on a free port (of QV_TEST_PORTS, as the test servers'
#       are), and loads it twice: with database
#       connections reused (the default) and with dbpoolsize 0 (a new
#       connection per call). QV_LOAD_HOST=DIR takes qvhost and the service
#       library from DIR instead of build/ (to load an older build beside
#       the current one).
#
# Report JSON: the published report (GetReport) and GetIView (paged in SQL
# and the whole run) of the 100,000-row, 10-column table of the report
# benchmarks over HTTP, beside psql producing the same rows' JSON with
# json_agg, each N times one after the other: the median of each, the
# answers' sizes and the ratio of each median to json_agg's.
#
#   bench/reportsvc_load.sh json [N=10]
#
# Memory: qvhost's resident memory (VmRSS, and the peak VmHWM, started afresh
# before each measure) serving the paged 100,000-row GetIView of the same
# report: at start, the peak of the first call and of one later call beside
# the answer's size and their ratio, the peak of eight calls at once, and
# what the host keeps after every ten of N further calls.
#
#   bench/reportsvc_load.sh memory [N=40]
#
# Anchor: the load's 10-row GetIView page at one client with keep-alive (wrk)
# beside its anchor, bench/CallStatementReplay.cpp (call_statement_replay):
# after warm calls, three calls are captured from PostgreSQL's statement log
# and the program sends exactly what they sent on one kept connection (kept
# statements prepared and run by name, the pool's reset sent after each call
# and awaited at the next). Per round and as medians: the call's mean time
# over HTTP and the program's, their ratio, the host's CPU per call and the
# program's, and the CPU per call of the PostgreSQL server processes that
# served each (the host's by their application name, those there at the end
# of a run, one opened during it counted from its start), and the time per
# call the host's threads and the program waited for a CPU (host_wait,
# anchor_wait: what the machine's load adds), all read from /proc alike
# (bench/load_cpu.sh); then the statements per call of each, counted from
# the statement log by application name. With QV_LOAD_BESIDE=DIR the host of DIR (a build
# folder, or one folder holding qvhost and the service libraries) is
# measured in the same rounds, beside an anchor of its own calls.
#
#   bench/reportsvc_load.sh anchor [ROUNDS=5] [SECONDS=3]
#
# Figures: the anchor with the three services in the host, then the memory
# figures of a host serving reports only and of one serving all three, for
# this build and, with QV_LOAD_BESIDE=DIR, for DIR's.
#
#   bench/reportsvc_load.sh figures [ROUNDS=5] [SECONDS=3] [N=10]
#
# QV_LOAD_ALL_SERVICES=1 loads the form and action services into the host
# beside the report service, as scripts/run does. QV_LOAD_HOST=DIR takes the
# host of DIR (as QV_LOAD_BESIDE) instead of build/.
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

if [ "${1:-}" = figures ]; then
  QV_LOAD_ALL_SERVICES=1 bench/reportsvc_load.sh anchor "${2:-5}" "${3:-3}"
  for all in 0 1; do
    for dir in "" ${QV_LOAD_BESIDE:-}; do
      echo "== memory: $([ "$all" = 1 ] && echo "all three services" || echo "reports only"), ${dir:-this build}"
      QV_LOAD_HOST=$dir QV_LOAD_ALL_SERVICES=$all QV_LOAD_BESIDE= bench/reportsvc_load.sh memory "${4:-10}"
    done
  done
  exit 0
fi

load() {  # load URL BODY N
  local url=$1 body=$2 n=$3 c cfg times start end rate
  local reference
  reference=$(curl -s -o /dev/null -w '%{size_download}' -X POST -H 'Content-Type: application/json' \
    --data-binary @"$body" "$url")
  cfg=$(mktemp) times=$(mktemp)
  for i in $(seq "$n"); do
    # "next" between transfers: each has its own options (else data would add up).
    [ "$i" -gt 1 ] && echo next
    printf 'url = "%s"\nrequest = "POST"\nheader = "Content-Type: application/json"\ndata-binary = "@%s"\n' "$url" "$body"
    printf 'output = "/dev/null"\nwrite-out = "%%{http_code} %%{size_download} %%{time_total}\\n"\n'
  done > "$cfg"
  declare -A rates=()
  printf '%8s %12s %10s %10s %7s\n' clients calls/s p50_ms p99_ms errors
  for c in 1 8 25; do
    start=$(date +%s.%N)
    curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max "$c" -K "$cfg" > "$times"
    end=$(date +%s.%N)
    rate=$(echo "$n / ($end - $start)" | bc -l)
    rates[$c]=$rate
    awk -v c="$c" -v rate="$rate" -v ref="$reference" '
      { t[NR] = $3 * 1000; if ($1 != 200 || $2 != ref) errors++ }
      END {
        asort(t)
        p50 = t[int((NR - 1) * 0.50) + 1]; p99 = t[int((NR - 1) * 0.99) + 1]
        printf "%8d %12.1f %10.2f %10.2f %7d\n", c, rate, p50, p99, errors + 0
      }' "$times"
  done
  printf 'scaling 1 -> 8 clients: %.2fx\n' "$(echo "${rates[8]} / ${rates[1]}" | bc -l)"
  rm -f "$cfg" "$times"
}

if [ $# -ge 2 ] && [ "$1" != json ] && [ "$1" != memory ] && [ "$1" != anchor ]; then
  load "$1" "$2" "${3:-400}"
  exit 0
fi

mode=load
if [ "${1:-}" = json ] || [ "${1:-}" = memory ] || [ "${1:-}" = anchor ]; then
  mode=$1
  shift
fi
case $mode in
  json) n=${1:-10} ;;
  memory) n=${1:-40} ;;
  anchor) rounds=${1:-5} seconds=${2:-3} ;;
  *) n=${1:-400} ;;
esac

env_file=$(scripts/test-servers start)
# shellcheck disable=SC1090
source "$env_file"
servers_dir=$QV_TEST_SERVERS_DIR
work=$(mktemp -d)
host_pid=
host_pids=()
cleanup() {
  local pid
  for pid in "${host_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  scripts/test-servers stop "$servers_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

export PGPASSWORD=$QV_PG_PASSWORD
psql_demo() {
  PGOPTIONS=--search_path=demo psql -q -v ON_ERROR_STOP=1 -h "$QV_PG_HOST" -p "$QV_PG_PORT" -U "$QV_PG_USER" -d "$QV_PG_DB" "$@"
}
psql_demo -c "create schema demo" >/dev/null
psql_demo -f testdata/schema/platform_postgres.sql >/dev/null
psql_demo -f testdata/reportsvc/reportsvc_postgres.sql >/dev/null

services=$work/services
mkdir -p "$services/MobileLog"
cat > "$services/qvapps.xml" <<XML
<connections><demo><dbuser>demo\\$QV_PG_USER</dbuser><db>PostgreSQL</db><version></version><dbcon>host=$QV_PG_HOST;port=$QV_PG_PORT;connecttimeout=2;database=$QV_PG_DB</dbcon><driver></driver><pwd>$QV_PG_PASSWORD</pwd></demo></connections>
XML
echo "<root/>" > "$services/qvprops.xml"
build/services/report/NexoIViewRestDemo "$services" demo testdata/reportsvc/salesreport.xml

# start_host [DIR [NAME]]: qvhost and the services of DIR (a build folder, or
# one folder holding qvhost and the libraries; QV_LOAD_HOST or build/ when
# none) on a free port (port, host_pid); its database connections carry the
# application name qvhost_NAME.
start_host() {
  local dir=${1:-${QV_LOAD_HOST:-build}} name=${2:-this} host report form action
  if [ -x "$dir/apps/qvhost/qvhost" ]; then
    host=$dir/apps/qvhost report=$dir/services/report form=$dir/services/form action=$dir/services/action
  else
    host=$dir report=$dir form=$dir action=$dir
  fi
  port=$(scripts/test-servers port)
  local others=()
  # QV_LOAD_ALL_SERVICES=1: the form and action services loaded beside, as scripts/run does.
  if [ "${QV_LOAD_ALL_SERVICES:-0}" = 1 ]; then
    others=(--extension "$(realpath "$form/libNexoTStruct.so")" --extension "$(realpath "$action/libNexoAction.so")")
  fi
  PGAPPNAME=qvhost_$name "$host/qvhost" --listen "127.0.0.1:$port" --services-dir "$services" \
    --extension "$(realpath "$report/libNexoIViewRest.so")" "${others[@]}" > "$work/qvhost_$name.log" &
  host_pid=$!
  host_pids+=("$host_pid")
  for _ in $(seq 50); do grep -q listening "$work/qvhost_$name.log" 2>/dev/null && break; sleep 0.1; done
}

# The median of the numbers on stdin.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ "$mode" = json ] || [ "$mode" = memory ]; then
  # The table and report of bench/ReportBenchTable.h, and the published
  # API's user "viewer" (testdata/reportsvc/pubapi).
  psql_demo -f testdata/reportsvc/pubapi_postgres.sql >/dev/null
  psql_demo -c "create table wide (id integer, region varchar(20), city varchar(20), amount numeric(12,2),
      qty integer, ratio numeric(12,4), note varchar(60), flag integer, code varchar(10), big numeric(15));
    insert into wide select n, concat('R', n % 10), concat('C', n % 100), n * 1.25, n % 1000, n / 7.0,
      concat('note \"', n, E'\"\\\\\\n'), n % 2, concat('K', n % 97), n * 3 from generate_series(1, 100000) n"
  sql="select id, region, city, amount, qty, ratio, note, flag, code, big from wide order by id"
  {
    echo "<root><wide cat=\"iview\"><a0>wide</a0><a2>Wide</a2><a32>1</a32></wide>"
    echo "<sql1 cat=\"sql\"><a1>sql1</a1><a2>$sql</a2><a4>reportsql</a4></sql1>"
    for col in id:n:0 region:c:0 city:c:0 amount:n:2 qty:n:0 ratio:n:4 note:c:0 flag:n:0 code:c:0 big:n:0; do
      IFS=: read -r name type dec <<< "$col"
      echo "<$name cat=\"querycol\"><a1>sql1</a1><a2>$name</a2><a3>$name</a3><a4>$type</a4><a5>$dec</a5><a17>60</a17></$name>"
    done
    echo "</root>"
  } > "$work/wide.xml"
  build/services/report/NexoIViewRestDemo "$services" demo "$work/wide.xml" >/dev/null
  number=813377140512 seed=a1b2c3
  echo "<root><publishedapinumber>$number</publishedapinumber></root>" > "$services/qvprops.xml"
  token=$(printf '%s' "$seed$number$seed" | md5sum | cut -d' ' -f1)
  # The user key of "viewer" with offset 5083 (session/uSessionKey.h).
  key=$(printf '%04d' 6) offset=5083
  user=viewer
  for j in $(seq 0 $((${#user} - 1))); do
    o=${offset:$j:1}
    key+=$(printf '%04d' $(( $(printf '%d' "'${user:$j:1}") + $(printf '%d' "'${o:-0}") )))
  done
  key+="${offset}0000"
  printf '{"getreport":{"token":"%s","seed":"%s","userauthkey":"%s","project":"demo","name":"wide"}}' \
    "$token" "$seed" "$key" > "$work/body.json"
  start_host
  if [ "$mode" = memory ]; then
    status_mb() { awk -v f="$1:" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$host_pid/status"; }
    fresh_peak() { echo 5 > "/proc/$host_pid/clear_refs"; }
    iview="http://127.0.0.1:$port/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView"
    printf '{"getiview":{"s":"sess1","qvpapp":"demo","name":"wide","sqlpagination":"true","pageno":"1","pagesize":"100000"}}' \
      > "$work/paged.json"
    call() { curl -s -o "$work/paged.answer" -X POST -H 'Content-Type: application/json' --data-binary @"$work/paged.json" "$iview"; }
    printf 'host at start:              %8s MB\n' "$(status_mb VmRSS)"
    fresh_peak
    call
    size=$(stat -c %s "$work/paged.answer")
    if ! grep -q '"row":\[' "$work/paged.answer"; then
      echo "GetIView failed: $(head -c 300 "$work/paged.answer")" >&2
      exit 1
    fi
    mb=$(echo "$size / 1048576" | bc -l)
    peak=$(status_mb VmHWM)
    printf 'answer:                     %8.1f MB  (%d bytes, md5 %s)\n' "$mb" "$size" "$(md5sum < "$work/paged.answer" | cut -c1-8)"
    printf 'peak of the first call:     %8s MB  %6.2fx the answer\n' "$peak" "$(echo "$peak / $mb" | bc -l)"
    printf 'kept after it:              %8s MB\n' "$(status_mb VmRSS)"
    fresh_peak
    call
    peak=$(status_mb VmHWM)
    printf 'peak of a later call:       %8s MB  %6.2fx the answer\n' "$peak" "$(echo "$peak / $mb" | bc -l)"
    fresh_peak
    for _ in 1 2 3 4 5 6 7 8; do
      curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary @"$work/paged.json" "$iview" &
    done
    wait $(jobs -p | grep -v "^$host_pid\$") 2>/dev/null || true
    printf 'peak of eight at once:      %8s MB\n' "$(status_mb VmHWM)"
    for i in $(seq "$n"); do
      call
      if [ $((i % 10)) -eq 0 ]; then printf 'kept after %3d more calls:   %8s MB\n' "$i" "$(status_mb VmRSS)"; fi
    done
    exit 0
  fi
  url="http://127.0.0.1:$port/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetReport"
  curl -s -o "$work/answer.json" -w '%{http_code}\n' -X POST -H 'Content-Type: application/json' \
    --data-binary @"$work/body.json" "$url" > "$work/status"
  if [ "$(cat "$work/status")" != 200 ]; then
    echo "GetReport failed: $(head -c 300 "$work/answer.json")" >&2
    exit 1
  fi
  # The median of N calls' times in ms: http_median URL BODY_FILE
  http_median() {
    for _ in $(seq "$n"); do
      curl -s -o /dev/null -w '%{time_total}\n' -X POST -H 'Content-Type: application/json' \
        --data-binary @"$2" "$1"
    done | awk '{ print $1 * 1000 }' | median
  }
  http=$(http_median "$url" "$work/body.json")
  # GetIView of the same report for the session of the demo: one page of
  # all rows paged in SQL, and the whole run (which also keeps the rows in
  # the report's file).
  iview="http://127.0.0.1:$port/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView"
  for paged in true false; do
    printf '{"getiview":{"s":"sess1","qvpapp":"demo","name":"wide","sqlpagination":"%s","pageno":"1","pagesize":"100000"}}' \
      "$paged" > "$work/iview_$paged.json"
    curl -s -o "$work/iview_$paged.answer" -X POST -H 'Content-Type: application/json' \
      --data-binary @"$work/iview_$paged.json" "$iview"
    if ! grep -q '"row":\[' "$work/iview_$paged.answer"; then
      echo "GetIView failed: $(head -c 300 "$work/iview_$paged.answer")" >&2
      exit 1
    fi
  done
  paged=$(http_median "$iview" "$work/iview_true.json") whole=$(http_median "$iview" "$work/iview_false.json")
  for _ in $(seq "$n"); do
    started=$(date +%s%N)
    psql_demo -At -c "select json_agg(t) from ($sql) t" > "$work/agg.json"
    echo $(( ($(date +%s%N) - started) / 1000000 ))
  done > "$work/psql_ms"
  agg=$(median < "$work/psql_ms")
  printf 'psql json_agg:            %8.1f ms  (%d bytes)\n' "$agg" "$(stat -c %s "$work/agg.json")"
  printf 'GetReport over HTTP:      %8.1f ms  (%d bytes)  %6.2fx json_agg\n' "$http" \
    "$(stat -c %s "$work/answer.json")" "$(echo "$http / $agg" | bc -l)"
  printf 'GetIView paged over HTTP: %8.1f ms  (%d bytes)  %6.2fx json_agg\n' "$paged" \
    "$(stat -c %s "$work/iview_true.answer")" "$(echo "$paged / $agg" | bc -l)"
  printf 'GetIView whole over HTTP: %8.1f ms  (%d bytes)  %6.2fx json_agg\n' "$whole" \
    "$(stat -c %s "$work/iview_false.answer")" "$(echo "$whole / $agg" | bc -l)"
  # The answers' digests, to compare the bytes of two builds' answers.
  md5sum "$work/answer.json" "$work/iview_true.answer" "$work/iview_false.answer" | sed "s|$work/||"
  exit 0
fi

iview_path=/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView
printf '%s' '{"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":"%"}}}' \
  > "$work/body.json"

if [ "$mode" = anchor ]; then
  scripts/build call_statement_replay >/dev/null
  declare -A ports=() pid_of=()
  builds=this
  start_host "" this
  ports[this]=$port pid_of[this]=$host_pid
  if [ -n "${QV_LOAD_BESIDE:-}" ]; then
    start_host "$QV_LOAD_BESIDE" beside
    ports[beside]=$port pid_of[beside]=$host_pid
    builds="this beside"
  fi
  log=$servers_dir/pg/server.log
  statement_log_prefix
  call() {  # call BUILD: one call, which must succeed
    local status
    status=$(curl -s -o "$work/answer" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
      --data-binary @"$work/body.json" "http://127.0.0.1:${ports[$1]}$iview_path")
    checked_answer "$work/answer" "$status" '"row":[' || exit 1
  }
  anchor() { build/bench/call_statement_replay --app "qvhost_$1" "$2" "$work/GetIView.$1".{1,2,3}.log; }
  lua=$work/GetIView.lua
  printf 'local f = io.open("%s", "rb"); wrk.body = f:read("*a"); f:close()\nwrk.method = "POST"\n' "$work/body.json" > "$lua"
  printf 'wrk.headers["Content-Type"] = "application/json"\n' >> "$lua"
  checked_wrk_lua "$lua" '"row":['
  # The page as the demo's five sales rows give it (no count of the rows),
  # then at its full size: 25 more rows, so that the page holds 10 and the
  # rows are counted.
  for page in 5 10; do
    label=GetIView/$page
    if [ "$page" = 10 ]; then
      psql_demo -c "insert into sales select n, 'North', concat('C', n), n, 'more', '0.10' from generate_series(6, 30) n" >/dev/null
    fi
    capture_statements GetIView 20
    printf '%-11s %-6s %5s %9s %9s %6s %9s %9s %9s %9s %9s %9s %6s\n' operation build round call_ms anchor_ms ratio host_cpu \
      anchor_cpu pg_cpu anchor_pg host_wait anchor_wait load
    rows=$work/rows.$page
    for round in $(seq "$rounds"); do
      for build in $builds; do
        cpu_each $(backends "qvhost_$build") > "$work/pg0"
        h0=$(cpu_ms "${pid_of[$build]}") w0=$(wait_ms "${pid_of[$build]}")
        out=$(wrk -t1 -c1 -d"${seconds}s" -s "$lua" "http://127.0.0.1:${ports[$build]}$iview_path")
        h1=$(cpu_ms "${pid_of[$build]}") w1=$(wait_ms "${pid_of[$build]}")
        cpu_each $(backends "qvhost_$build") > "$work/pg1"
        if wrk_failed "$out"; then exit 1; fi
        calls=$(echo "$out" | awk '/requests in/ {print $1}')
        call_ms=$(wrk_mean_ms "$out")
        read -r _ anchor_ms anchor_cpu anchor_pg _ anchor_wait _ < <(anchor "$build" "$calls")
        awk -v op="$label" -v b="$build" -v r="$round" -v c="$call_ms" -v a="$anchor_ms" -v h0="$h0" -v h1="$h1" -v pg="$(cpu_between "$work/pg0" "$work/pg1")" \
          -v n="$calls" -v ac="$anchor_cpu" -v ap="$anchor_pg" -v w0="$w0" -v w1="$w1" -v aw="$anchor_wait" -v ld="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
            printf "%-11s %-6s %5s %9.3f %9.3f %6.2f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %6s\n", op, b, r, c, a, c / a,
              (h1 - h0) / n, ac, pg / n, ap, (w1 - w0) / n, aw, ld }' | tee -a "$rows"
      done
    done
    for build in $builds; do
      awk -v op="$label" -v b="$build" '$2 == b { k++; for (i = 4; i <= 12; ++i) v[i][k] = $i } END {
        printf "%-11s %-6s %5s", op, b, "med"
        for (i = 4; i <= 12; ++i) { n = asort(v[i], s); printf (i == 6 ? " %6.2f" : " %9.3f"), (n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2) }
        printf "\n" }' "$rows"
    done
    # The statements of one call of each side, from the statement log.
    for build in $builds; do
      capture_anchor_statements "GetIView" "$build"
      printf '%-11s %-6s statements per call: %s (the program: %s)\n' "$label" "$build" \
        "$(count_statements "qvhost_$build" "$work/GetIView.$build.3.log")" \
        "$(count_statements qvanchor "$work/GetIView.$build.anchor.log")"
    done
  done
  exit 0
fi

start_host
url="http://127.0.0.1:$port$iview_path"
# The call log's own figures: a call's time, its statements' time and their ratio.
log_figures() {
  log_rows_settled qvmwslog
  psql_demo -At -c "select 'per call from qvmwslog: ' || round(avg(timetaken), 2) || ' ms, statements ' ||
    round(avg(dbtimetaken), 2) || ' ms, ratio ' ||
    coalesce(round(sum(timetaken) / nullif(sum(dbtimetaken), 0), 2)::text, '-') from qvmwslog"
  psql_demo -c "delete from qvmwslog"
}
echo "== connections reused (dbpoolsize default)"
load "$url" "$work/body.json" "$n"
log_figures
echo "<root><dbpoolsize>0</dbpoolsize></root>" > "$services/qvprops.xml"
echo "== a new connection per call (dbpoolsize 0)"
load "$url" "$work/body.json" "$n"
log_figures
