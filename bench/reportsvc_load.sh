#!/usr/bin/env bash
# Load on a running report service: N GetIView calls, C at a time, through
# curl. Prints calls per second and the first answer (its own timing lines
# are in the call log qvmwslog: timetaken, dbtimetaken).
# usage: bench/reportsvc_load.sh URL BODY_FILE [N=200] [C=25]
set -euo pipefail
url=$1 body=$2 n=${3:-200} c=${4:-25}
start=$(date +%s.%N)
seq "$n" | xargs -P "$c" -I{} curl -s -o /dev/null -w '%{http_code}\n' -X POST \
  -H 'Content-Type: application/json' --data-binary @"$body" "$url" | sort | uniq -c
end=$(date +%s.%N)
echo "calls per second: $(echo "$n / ($end - $start)" | bc -l | cut -c1-8)"
curl -s -X POST -H 'Content-Type: application/json' --data-binary @"$body" "$url" | cut -c1-400; echo
