# The PostgreSQL statement log as the load scripts' anchors read it (sourced
# by bench/formsvc_load.sh and bench/reportsvc_load.sh, which define
# psql_demo): each line names its server process and application, so that
# the statements of one host are counted apart from the others'.

# Names each line's server process and application.
statement_log_prefix() {
  psql_demo -c "alter system set log_line_prefix = '%m [%p] %a: '" -c "select pg_reload_conf()" >/dev/null
}

# statement_log all|none: logs every statement, or none.
statement_log() {
  psql_demo -c "alter system set log_statement = '$1'" -c "select pg_reload_conf()" >/dev/null
  sleep 0.3
}

# count_statements APP FILE: the statements of APP in a log excerpt, as the
# server logged them.
count_statements() { grep -c -e "\] $1: LOG:  statement: " -e "\] $1: LOG:  execute " "$2" || true; }

# backends APP: the server processes of APP's connections.
backends() { psql_demo -At -c "select pid from pg_stat_activity where application_name = '$1'"; }
