#!/usr/bin/env bash
# Load on the report service over HTTP: N GetIView calls with 1, 8 and 25
# clients at a time (one curl, that many connections), each line giving calls
# per second, p50 and p99 of a call's time and the errors (answers that are
# not 200 or differ in size from the first answer), then the scaling from 1
# to 8 clients.
#
#   bench/reportsvc_load.sh URL BODY_FILE [N=400]
#       loads a running service.
#   bench/reportsvc_load.sh [N=400]
#       starts the test servers, the demo project of scripts/run and qvhost
#       from build/ on a free port, and loads it twice: with database
#       connections reused (the default) and with dbpoolsize 0 (a new
#       connection per call).
set -euo pipefail
cd "$(dirname "$0")/.."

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

if [ $# -ge 2 ]; then
  load "$1" "$2" "${3:-400}"
  exit 0
fi

n=${1:-400}
env_file=$(scripts/test-servers start)
# shellcheck disable=SC1090
source "$env_file"
servers_dir=$QV_TEST_SERVERS_DIR
work=$(mktemp -d)
host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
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

port=$(( 20000 + RANDOM % 20000 ))
build/apps/qvhost/qvhost --listen "127.0.0.1:$port" --services-dir "$services" \
  --extension "$PWD/build/services/report/libNexoIViewRest.so" > "$work/qvhost.log" &
host_pid=$!
for _ in $(seq 50); do grep -q listening "$work/qvhost.log" 2>/dev/null && break; sleep 0.1; done

url="http://127.0.0.1:$port/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView"
printf '%s' '{"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":"%"}}}' \
  > "$work/body.json"
# The call log's own figures: a call's time and its statements' time.
log_figures() {
  psql_demo -At -c "select 'per call from qvmwslog: ' || round(avg(timetaken), 2) || ' ms, statements ' ||
    round(avg(dbtimetaken), 2) || ' ms' from qvmwslog"
  psql_demo -c "delete from qvmwslog"
}
echo "== connections reused (dbpoolsize default)"
load "$url" "$work/body.json" "$n"
log_figures
echo "<root><dbpoolsize>0</dbpoolsize></root>" > "$services/qvprops.xml"
echo "== a new connection per call (dbpoolsize 0)"
load "$url" "$work/body.json" "$n"
log_figures
