// Test support shared by the process engine's tests in the library and over
// the form service: process definitions of the order form pgo (testdata/peg)
// written through the caller's SQL runner, and the notification templates of
// the messages a queue peer received.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/uJson.h"

namespace qv::testing {

using Cols = std::map<std::string, std::string>;

// One definition row: level, type, task name, grouping and further columns.
struct Row {
  int index;
  std::string type, task, group;
  Cols more = {};
};

inline std::string Quoted(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A process with its master row and definition rows for the form pgo;
// `defs` numbers the definition rows across calls.
inline void WriteProcess(const std::function<void(const std::string&)>& exec, int& defs, const std::string& name,
                         const std::vector<Row>& rows, const std::string& logTable = "pegolog") {
  exec("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values (" + Quoted(name) +
       ", " + Quoted(logTable) + ", 'owner', '0')");
  for (const Row& r : rows) {
    Cols c{{"qvprocessdefv2id", std::to_string(++defs)}, {"processname", name}, {"TaskName", r.task},
           {"TaskType", r.type}, {"IndexNo", std::to_string(r.index)}, {"groupwithprior", r.group},
           {"transid", "pgo"}, {"KeyField", "docno"}, {"active", "t"}};
    for (const auto& [k, v] : r.more) c[k] = v;
    std::string cols, vals;
    for (const auto& [k, v] : c) {
      cols += (cols.empty() ? "" : ", ") + k;
      vals += (vals.empty() ? "" : ", ") + Quoted(v);
    }
    exec("insert into qvprocessdefv2 (" + cols + ") values (" + vals + ")");
  }
}

// The two-step approval "Buy": the maker raises, the user `approver` checks
// (assigned by name), a holder of `role` gives the final approval (assigned
// by role, mapped on the region). Each approval step notifies on opening
// and after its approval.
inline std::vector<Row> TwoStepApproval(const std::string& approver, const std::string& role) {
  return {{1, "make", "Raise", "f", {{"assigntoflg", "7"}}},
          {2, "approve", "Check", "f",
           {{"assigntoflg", "5"}, {"assignto", approver}, {"tasknotification", "tn_check"},
            {"PostNotify", "pn_check"}}},
          {3, "approve", "Final", "f",
           {{"assigntoflg", "3"}, {"AssignToRole", role}, {"MapField", "region"},
            {"tasknotification", "tn_final"}, {"PostNotify", "pn_final"}}}};
}

// The notification templates of queue messages (bodies as the peer got them), in order.
inline std::vector<std::string> NotifyTemplates(const std::vector<std::pair<std::string, std::string>>& posts) {
  std::vector<std::string> out;
  for (const auto& [path, body] : posts) {
    const Json wrapper = Json::parse(Json::parse(body).at("queuedata").get<std::string>());
    out.push_back(wrapper.at("payload").at("scriptsapi").at("notifytemplate").get<std::string>());
  }
  return out;
}

}  // namespace qv::testing
