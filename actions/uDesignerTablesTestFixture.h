// The designer tables of the metadata catalogue that the platform schema
// holds and the metadata cases leave out, dropped from a scratch project so
// that its catalogue is the fixture's.
#pragma once

#include <string>

#include "database/uDBTestProject.h"

namespace qv::testing {

inline void DropUnusedDesignerTables(ScratchProject& p, bool fixtureTablesToo = false) {
  for (const char* t : {"dwb_iviews", "executeapidef", "qvp_vp", "qvpdef_dc", "qvpdef_qvvars", "qvpdef_tstruct",
                        "qvpstructconfig", "qvtoolbar", "qvusergroups"})
    // The designer views over them go with them.
    p.Raw().Execute(std::string("drop table ") + t + (p.dbType == "postgre" ? " cascade" : ""));
  if (!fixtureTablesToo) return;
  for (const char* t : {"qvpdef_jobs", "qvp_cards", "emaildef"}) p.Raw().Execute(std::string("drop table ") + t);
}

}  // namespace qv::testing
