# The call-log rows as the load scripts read them (sourced by
# bench/formsvc_load.sh and bench/reportsvc_load.sh, which define
# psql_demo): the host writes them just after the answers.

# log_rows_settled TABLE: waits (10 s at most) until TABLE's row count holds
# still, the rows of the calls answered all written.
log_rows_settled() {
  local was now=-1
  for _ in $(seq 50); do
    was=$now
    now=$(psql_demo -At -c "select count(*) from $1")
    [ "$now" = "$was" ] && return 0
    sleep 0.2
  done
}
