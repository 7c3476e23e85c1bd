// An empty project for the upgrade's tests and benchmark: the scratch
// schema with everything dropped, the platform tables too.
#pragma once

#include "database/uDBTestProject.h"
#include "platform/sql/SqlPool.h"

namespace qv::testing {

inline void EmptyProject(ScratchProject& project) {
  if (project.dbType == "postgre") {
    project.Raw().Execute("DROP SCHEMA " + project.schema + " CASCADE");
    project.Raw().Execute("CREATE SCHEMA " + project.schema);
  } else {
    project.Raw().Execute("DROP DATABASE " + project.schema);
    project.Raw().Execute("CREATE DATABASE " + project.schema);
    project.Raw().Execute("USE " + project.schema);
  }
  // Pooled connections of the dropped database would have no current one.
  qv::sql::ConnectionPool::Shared().CloseIdle();
}

}  // namespace qv::testing
