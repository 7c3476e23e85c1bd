// TQvProvider: the users' password history.
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

bool TQvProvider::CheckPrevPwds(const std::string& newpwd, const std::string& uname) {
  TGeneralFunctions& g = gf();
  x->close();
  x->SetSqlText("select prevpwds from qvuserspwdpolicy where " + g.SQLLower + "(username) = :uname");
  x->ClearParams();
  x->AssignParams(qv::sql::Params{TextParam("uname", LowerCase(uname))});
  x->open();
  std::string history = x->isempty() ? std::string() : x->Fields(0).AsString();
  x->close();
  if (!history.empty() && history[0] == ',') history.erase(0, 1);
  std::vector<std::string> items;
  for (int i = 1;; ++i) {
    std::string item = TGeneralFunctions::GetNthString(history, i);
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  for (const std::string& item : items)
    if (SameText(item, newpwd)) return false;
  // One item goes per change: a history longer than a lowered policy stays longer.
  if (!items.empty() && static_cast<int>(items.size()) >= g.pwdprevnos) items.erase(items.begin());
  items.push_back(newpwd);
  prev_pwds.clear();
  for (size_t i = 0; i < items.size(); ++i) prev_pwds += (i ? "," : "") + items[i];
  return true;
}

}  // namespace qv
