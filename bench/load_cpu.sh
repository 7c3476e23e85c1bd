# The CPU time of processes as the load scripts' anchors read it (sourced by
# bench/formsvc_load.sh and bench/reportsvc_load.sh): from /proc, every
# thread, alike for every process measured.

# sched_ms FIELD PID...: a field of schedstat summed over every thread of the
# processes, in milliseconds (1: the time they ran, 2: the time they waited
# runnable for a CPU).
sched_ms() {
  local f=$1 p t ns=0
  shift
  for p in "$@"; do
    for t in /proc/"$p"/task/*/schedstat; do [ -r "$t" ] && ns=$((ns + $(cut -d' ' -f"$f" "$t" 2>/dev/null || echo 0))); done
  done
  echo "$ns" | awk '{ printf "%.3f", $1 / 1e6 }'
}

# CPU milliseconds of processes so far.
cpu_ms() { sched_ms 1 "$@"; }

# Milliseconds processes have waited so far with work to do and no CPU to do
# it on: what the machine's load adds to a call beside its own CPU.
wait_ms() { sched_ms 2 "$@"; }

# "pid ms" per process: its CPU milliseconds so far.
cpu_each() {
  local p
  for p in "$@"; do echo "$p $(cpu_ms "$p")"; done
}

# The CPU milliseconds the processes of reading AFTER spent since reading
# BEFORE (files of cpu_each): a process started since counts from its start;
# one that ended in between, whose time /proc no longer shows, counts
# nothing, never less than nothing.
cpu_between() {
  awk 'FILENAME == ARGV[1] { was[$1] = $2; next } { spent += $2 - ($1 in was ? was[$1] : 0) }
    END { printf "%.3f", spent }' "$1" "$2"
}
