/*
 * Runs one statement text per name, binding the report and the parameter anew each time, and joins
 * the letters found; a name without a row is skipped.
 */
#include "definitions/uReportParamTypes.h"

#include <memory>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

std::string ReportParamTypes(TDBManager& dbm, const std::string& report, const std::vector<std::string>& names) {
  std::string result;
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  const std::string lower = dbm.gf.SQLLower.empty() ? "lower" : dbm.gf.SQLLower;
  q->SetSqlText("select dtype, scripttext from dwb_iviewparams where " + lower + "(iname) = :iname and " + lower +
                "(pname) = :pname");
  for (const std::string& name : names) {
    // The dataset may still be open from the previous name, so it is closed before new values are
    // bound.
    q->close();
    q->parambyname("iname").SetAsString(LowerCase(report));
    q->parambyname("pname").SetAsString(LowerCase(name));
    q->open();
    if (q->isempty()) continue;
    const std::string type = q->Fields(0).AsString();
    result += "," + name + "~" + LowerCase(type.substr(0, 1));
  }
  q->close();
  // Each entry brings its own comma, so ",city~C,qty~n" would start with one; it is cut here.
  return result.empty() ? result : result.substr(1);
}

}  // namespace qv
