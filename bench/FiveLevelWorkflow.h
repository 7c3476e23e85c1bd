// The five-level workflow of the workflow benchmarks, on a PostgreSQL project
// with the tables of testdata/workflow: WK5 is the purchase form's only
// workflow, each level's role r<n> holds `users` active users u<n>_<i>, and
// every level is narrowed by the department user field, which all users
// share with the record (D1).
#pragma once

#include <string>

#include "platform/sql/SqlConnection.h"

namespace qv::bench {

inline void AddFiveLevelWorkflow(qv::sql::Connection& raw, int users) {
  std::string props = "<root maxlevel=\"5\">";
  for (int l = 1; l <= 5; ++l)
    props += "<Level" + std::to_string(l) + " role=\"r" + std::to_string(l) +
             "\"><actions approve=\"y\" reject=\"y\" return=\"y\"/><identification>dept"
             "</identification></Level" + std::to_string(l) + ">";
  props += "</root>";
  raw.Execute("delete from QvAttachWorkflow");
  raw.Execute("insert into QvWorkFlow (name, caption, props, blobno, wno) values ('WK5', 'Five', '" + props +
              "', 1, 5)");
  raw.Execute("insert into QvAttachWorkflow (wkid, transid, wf_condition) values ('WK5', 'pur', '')");
  raw.Execute("insert into QvUsers select 'u' || l || '_' || g, 't', '', '', '', 'D1' from "
              "generate_series(1,5) l, generate_series(1," + std::to_string(users) + ") g");
  raw.Execute("insert into QVUSERLEVELGROUPS select 'u' || l || '_' || g, 'r' || l, NULL, NULL "
              "from generate_series(1,5) l, generate_series(1," + std::to_string(users) + ") g");
}

}  // namespace qv::bench
