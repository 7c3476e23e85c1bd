// The process engine's test fixture: the order form pgo (testdata/peg) on
// the test project, process definitions written per test, saves through the
// form's transaction engine and the rows written read back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "transaction/uDbCallTestFixture.h"

namespace qv::testing {

using Cols = std::map<std::string, std::string>;

// One definition row: level, type, task name, grouping and further columns.
struct Row {
  int index;
  std::string type, task, group;
  Cols more = {};
};

class QvPEGTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../peg/peg");
    Publish("pgo", "../peg/pgo.xml");
    dbm->gf.username = "clerk";
  }

  static std::string Quoted(const std::string& v) {
    std::string out = "'";
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  // A process with its master row and definition rows for the form pgo.
  void Process(const std::string& name, const std::vector<Row>& rows, const std::string& logTable = "pegolog") {
    Exec("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values (" +
         Quoted(name) + ", " + Quoted(logTable) + ", 'owner', '0')");
    int id = 0;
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
      Exec("insert into qvprocessdefv2 (" + cols + ") values (" + vals + ")");
      ++id;
    }
  }
  void Clear() {
    for (const char* t : {"qvprocessdefv2", "qvpdef_peg_processmaster", "QvActiveTasks",
                          "QvActiveTaskStatus", "QvActiveTaskParams", "pegolog"})
      Exec(std::string("delete from ") + t);
  }
  // A new order saved through the form's engine as the form service saves it.
  double Save(const std::string& docno, const Cols& values = {}, std::string* trace = nullptr) {
    TDbCall& e = Engine("pgo");
    e.SubmitValue("docno", docno, "", 0, 0, 0);
    Cols v{{"amount", "250"}, {"region", "North, East"}};
    for (const auto& [k, x] : values) v[k] = x;
    for (const auto& [k, x] : v) e.SubmitValue(k, x, "", 0, 0, 0);
    const auto tracer = dbm->gf.DoDebug.Msg;
    if (trace) dbm->gf.DoDebug.Msg = [&](const std::string& line) { *trace += line + "\n"; };
    const std::string failed = DbCallTest::Save(e);
    dbm->gf.DoDebug.Msg = tracer;
    EXPECT_EQ(failed, "");
    return e.LastSavedId;
  }
  // The rows of `sql` as "a/b/c" lines joined by "|".
  std::string Rows(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    std::string out;
    for (r->First(); !r->Eof(); r->Next()) {
      std::string line;
      for (size_t i = 0; i < r->ColumnCount(); ++i) line += (i ? "/" : "") + r->Text(i);
      out += (out.empty() ? "" : "|") + line;
    }
    return out;
  }
  std::string Tasks() { return Rows("select taskname from QvActiveTasks order by indexno, subindexno, taskname"); }
  std::string Statuses() {
    return Rows("select taskname, taskstatus from QvActiveTaskStatus order by indexno, taskname");
  }

  int defs = 0;
};

}  // namespace qv::testing
