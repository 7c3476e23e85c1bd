// The data types that a report's design rows give its parameters. A free
// function; safe across threads (each call opens its own dataset).
#pragma once

#include <string>
#include <vector>

namespace qv {

class TDBManager;

// "name~letter" for each of `names` that report `report` has a parameter row
// of (dwb_iviewparams; report and parameter names compared lower-cased), the
// letter being the first of the row's data type, lower-cased; joined by
// commas in the order of `names`, "" when none has a row. Raises what the
// database raises.
std::string ReportParamTypes(TDBManager& dbm, const std::string& report, const std::vector<std::string>& names);

}  // namespace qv
