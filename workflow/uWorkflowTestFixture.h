// A scratch project for the workflow engine (testdata/workflow on top of the
// transaction engine's project): the forms pur and exp with their workflows,
// users, memberships and delegations. Actors are sessions of one user each,
// with their own manager, provider and form engine, so that every step runs
// as the form service runs it: load the record (the approval bar), then act
// or save inside a transaction of that session. Not safe for concurrent use,
// except that each actor may run on a thread of its own.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "transactionengine/uDbCallTestFixture.h"
#include "transaction/uStoreText.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv::testing {

class WorkflowTest : public DbCallTest {
 protected:
  struct Actor {
    std::unique_ptr<TDBManager> m;
    std::unique_ptr<TQvProvider> p;
    TDbCall* e = nullptr;
    TWorkflowRuntime& wf() const { return *e->WorkFlow; }
  };

  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../workflow/workflow");
    Publish("pur", "../workflow/pur.xml");
    Publish("exp", "../workflow/exp.xml");
  }
  void TearDown() override {
    engines.clear();
    actors.clear();
    DbCallTest::TearDown();
  }

  // A session of `user` in `groups` with an engine for `form`.
  Actor& As(const std::string& user, const std::string& groups, const std::string& form = "pur") {
    auto a = std::make_unique<Actor>();
    a->m = Session("s-" + user + std::to_string(actors.size()), user);
    a->m->gf.usergroup = groups;
    a->p = std::make_unique<TQvProvider>(a->m.get());
    a->e = &Engine(form, a->m.get(), a->p.get());
    actors.push_back(std::move(a));
    return *actors.back();
  }

  // A new record of the actor's form, saved as the form service saves; its id.
  double Create(Actor& a, const std::string& dept, const std::string& amount = "100") {
    TDbCall& e = *a.e;
    e.SubmitValue("docno", "D-" + std::to_string(++docs), "", 0, 0, 0);
    e.SubmitValue("dept", dept, "", 0, 0, 0);
    e.SubmitValue("amount", amount, "", 0, 0, 0);
    const std::string failed = Save(e);
    EXPECT_EQ(failed, "");
    return e.LastSavedId;
  }

  // Loads the record (its approval bar), then acts in a transaction of the
  // actor's session with the bar's levels unless given; "" or the refusal.
  std::string Act(Actor& a, double id, const std::string& action, const std::string& remarks = "",
                  int lno = -999, int elno = -999) {
    a.e->LoadData(id);
    TWorkflowRuntime& wf = a.wf();
    if (lno == -999) lno = wf.Wapplevel;
    if (elno == -999) elno = wf.EnblAppLevel;
    return Attempt(*a.m, [&] {
      wf.SetAction(action, a.e->Struct->PrimaryTable, a.e->transid(), IdText(id), remarks, lno,
                   elno, false);
      if (!wf.ErrString.empty()) throw QvException(wf.ErrString);
    });
  }

  // The record's workflow columns as "wkid/level/status/slevel/roles".
  std::string State(double id, const std::string& table = "purhdr") {
    auto rows = project->Raw().Query("select wkid,app_level,app_desc,app_slevel,wfroles from " +
                                     table + " where " + table + "id = " + IdText(id));
    if (!rows->RecordCount()) return "<none>";
    std::string out;
    for (size_t c = 0; c < 5; ++c) {
      std::string v = rows->IsNullAt(0, c) ? "" : rows->TextAt(0, c);
      if (c >= 1 && c <= 3 && !v.empty()) v = std::to_string(static_cast<int>(std::stod(v)));
      out += (c ? "/" : "") + v;
    }
    return out;
  }
  // The open tasks of the record, "towhom@level" in user order, comma separated.
  std::string OpenTasks(double id, const std::string& form = "pur") {
    auto rows = project->Raw().Query("select towhom, app_level from qvtasks where status = 1 and "
                                     "sname = '" + form + "' and recordid = " + IdText(id) +
                                     " order by towhom");
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r)
      out += (r ? "," : "") + rows->TextAt(r, 0) + "@" +
             std::to_string(static_cast<int>(std::stod(rows->TextAt(r, 1))));
    return out;
  }
  // The history rows oldest first: "user:level:status:comments" separated by "|".
  std::string History(double id, const std::string& form = "pur") {
    auto rows = project->Raw().Query("select updusername, app_level, app_desc, comments, "
                                     "app_datetime from " + form + "workflow where recordid = " +
                                     IdText(id));
    std::vector<std::pair<std::string, std::string>> items;
    for (size_t r = 0; r < rows->RecordCount(); ++r)
      items.emplace_back(rows->TextAt(r, 4),
                         rows->TextAt(r, 0) + ":" +
                             std::to_string(static_cast<int>(std::stod(rows->TextAt(r, 1)))) + ":" +
                             std::to_string(static_cast<int>(std::stod(rows->TextAt(r, 2)))) + ":" +
                             (rows->IsNullAt(r, 3) ? "" : rows->TextAt(r, 3)));
    // The engine writes "yyyy-mm-dd hh:nn:ss" here, which sorts as text.
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& [t, text] : items) out += (out.empty() ? "" : "|") + text;
    return out;
  }

  std::vector<std::unique_ptr<Actor>> actors;
  int docs = 0;
};

}  // namespace qv::testing
