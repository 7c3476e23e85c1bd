# The calls of the load scripts' anchors (sourced by bench/formsvc_load.sh
# and bench/reportsvc_load.sh): only calls that succeeded are timed, and the
# first one that did not ends the run with its status and text; and the
# statements of captured calls, which the anchors replay.

# checked_answer FILE STATUS SUCCESS: true when the call answered STATUS 200
# and its answer FILE holds the text SUCCESS and no fault or error answer;
# else prints the call's status and the first bytes of its answer and
# answers false.
checked_answer() {
  local file=$1 status=$2 success=$3
  if [ "$status" = 200 ] && grep -q -F -- "$success" "$file" &&
    ! grep -q -e 'faultstring' -e '{&quot;error&quot;' -e '^{"error"' "$file"; then
    return 0
  fi
  echo "a call failed (HTTP $status): $(head -c 400 "$file")" >&2
  return 1
}

# checked_wrk_lua LUA SUCCESS: appends to the wrk script LUA the check of
# every answer: the first one that is not a 200 holding SUCCESS (and no
# fault or error answer) stops the run, and wrk then prints it on a line of
# its own starting "failed call:". wrk then prints the run's time over its
# calls on a line "mean call: MS" (wrk_mean_ms reads it).
checked_wrk_lua() {
  local lua=$1 success=$2
  cat >> "$lua" <<LUA
local success = [==[$success]==]
local threads = {}
function setup(thread) table.insert(threads, thread) end
function response(status, headers, body)
  if failed == nil and (status ~= 200 or not body:find(success, 1, true) or body:find("faultstring", 1, true)
      or body:find("{&quot;error&quot;", 1, true) or body:sub(1, 9) == '{"error":') then
    failed = "HTTP " .. status .. ": " .. body:sub(1, 400)
    wrk.thread:stop()
  end
end
function done(summary, latency, requests)
  for _, thread in ipairs(threads) do
    local f = thread:get("failed")
    if f then io.write("failed call: " .. f .. "\n") end
  end
  if summary.requests > 0 then
    io.write(string.format("mean call: %.6f\n", summary.duration / 1000 / summary.requests))
  end
end
LUA
}

# wrk_mean_ms OUT: the mean time of a call of the wrk run whose output is
# OUT, in ms: the run's time over its calls. wrk's own "Latency" figure is
# not that mean: wrk adds to it calls it takes to have been held back behind
# a slow one, as if they had been due at a fixed rate, so a few slow calls
# on a loaded machine count many times over. With one connection nothing is
# held back; this is the mean the anchor gives, its time over its calls.
wrk_mean_ms() {
  printf '%s\n' "$1" | awk '/^mean call: / { print $3 }'
}

# wrk_failed OUT: true (after printing it) when the wrk output OUT reports a
# failed call.
wrk_failed() {
  local line
  line=$(printf '%s\n' "$1" | grep -m1 '^failed call: ' || true)
  [ -z "$line" ] && return 1
  echo "a timed call failed: ${line#failed call: }" >&2
  return 0
}

# capture_statements NAME WARM: for each build of $builds, WARM calls ("call
# BUILD", the script's own), then three more, the lines each added to the
# statement log $log kept in $work/NAME.BUILD.{1,2,3}.log (statement_log
# turns the log on and off).
capture_statements() {
  local name=$1 warm=$2 build k start
  for build in $builds; do
    for _ in $(seq "$warm"); do call "$build"; done
    statement_log all
    for k in 1 2 3; do
      start=$(wc -l < "$log")
      call "$build"
      sleep 0.2
      tail -n +$((start + 1)) "$log" > "$work/$name.$build.$k.log"
    done
    statement_log none
  done
}

# capture_anchor_statements NAME BUILD: the lines that one call of BUILD's
# anchor ("anchor BUILD 1", the script's own) adds to the statement log, in
# $work/NAME.BUILD.anchor.log.
capture_anchor_statements() {
  local start
  statement_log all
  start=$(wc -l < "$log")
  anchor "$2" 1 >/dev/null
  sleep 0.2
  tail -n +$((start + 1)) "$log" > "$work/$1.$2.anchor.log"
  statement_log none
}
