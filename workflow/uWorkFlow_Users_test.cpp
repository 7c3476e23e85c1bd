// The workflow definition store's people on every engine: roles with and
// without an active column, users, user fields declared and removed on
// QvUsers and QvTasks, and delegations added, listed and removed.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkFlowStoreFixture.h"

namespace qv::testing {
namespace {

class WorkflowPeopleTest : public WorkflowStoreFixture {
 protected:
  static TStringList List(std::initializer_list<const char*> items) {
    TStringList l;
    for (const char* i : items) l.Add(i);
    return l;
  }
  std::string Declarations() {
    auto rows = project->Raw().Query(
        "select fldname, fldtype, fldwidth, fldordno from QvTempUserFields order by fldordno, fldname");
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      std::string line;
      for (size_t c = 0; c < 4; ++c) {
        std::string v = rows->IsNullAt(r, c) ? "" : rows->TextAt(r, c);
        if (c >= 2 && !v.empty()) v = std::to_string(static_cast<int>(std::stod(v)));
        line += (c ? "/" : "") + v;
      }
      out += (out.empty() ? "" : "|") + line;
    }
    return out;
  }
};

TEST_P(WorkflowPeopleTest, RolesComeActiveOnlyOrAllByNameAndUsersByName) {
  Exec("drop table if exists qvusergroups");
  Exec("create table qvusergroups (groupname varchar(50), userroles varchar(250))");
  Exec("insert into qvusergroups values ('staff', ''), ('audit', ''), ('head', '')");
  auto names = [](TXDS& q) {
    std::string out;
    for (q.first(); !q.eof(); q.next()) out += (out.empty() ? "" : ",") + q.fieldbyname("rname").AsString();
    return out;
  };
  EXPECT_EQ(names(*store->GetRoles()), "audit,head,staff");
  Exec("alter table qvusergroups add active varchar(1)");
  Exec("update qvusergroups set active = 'T' where groupname <> 'audit'");
  const std::string active = names(*store->GetRoles());
  EXPECT_TRUE(active == "staff,head" || active == "head,staff") << active;
  const TStringList users = store->LoadUsers();
  EXPECT_EQ(users.Count(), 11u);
  EXPECT_EQ(users[0], "aud1");
  EXPECT_EQ(users[10], "old1");
}

TEST_P(WorkflowPeopleTest, UserFieldsAreAddedWhereMissingAndAlwaysDeclared) {
  TQvProvider& p = *designer->p;
  // dept is a column of both tables already; region of neither; grade has
  // no type; bad;name is no column name; level has no whole-number width.
  store->AddUserFields(List({"dept", "region", "grade", "bad;name", "level"}), List({"c", "Character", "", "c", "n"}),
                       List({"50", "20", "5", "10", "x"}));
  EXPECT_TRUE(p.FieldFound("region", "QvUsers"));
  EXPECT_TRUE(p.FieldFound("region", "QvTasks"));
  EXPECT_FALSE(p.FieldFound("grade", "QvUsers"));
  EXPECT_FALSE(p.FieldFound("level", "QvUsers"));
  // Order numbers go on from the largest present (1).
  EXPECT_EQ(Declarations(), "dept/c/50/1|dept/c/50/2|region/C/20/3|grade//5/4|bad;name/c/10/5|level/n/0/6");
  Exec("update QvUsers set region = 'North' where username = 'clerk'");

  store->DeleteUserFields(List({}));
  EXPECT_TRUE(p.FieldFound("region", "QvUsers"));
  // region goes from both tables; grade is no column but its declaration goes.
  store->DeleteUserFields(List({"region", "grade", ""}));
  EXPECT_FALSE(p.FieldFound("region", "QvUsers"));
  EXPECT_FALSE(p.FieldFound("region", "QvTasks"));
  EXPECT_EQ(Declarations(), "dept/c/50/1|dept/c/50/2|bad;name/c/10/5|level/n/0/6");
  // The identity list follows the declarations.
  const std::string identity = store->GetUserIdentity()->Text();
  EXPECT_NE(identity.find("dept\n"), std::string::npos) << identity;
  EXPECT_EQ(identity.find("region"), std::string::npos) << identity;
}

TEST_P(WorkflowPeopleTest, AFirstDeclarationCreatesTheTable) {
  Exec("drop table QvTempUserFields");
  store->AddUserFields(List({"zone"}), List({"c"}), List({"10"}));
  EXPECT_EQ(Declarations(), "zone/c/10/0");
}

TEST_P(WorkflowPeopleTest, DelegationsAreAddedListedNewestFirstAndRemoved) {
  Exec("delete from QvDelegateUsers");
  TWorkflow& w = *store;
  EXPECT_EQ(w.SaveDelegation("head1", "o'neil", "01/02/2024", "10/02/2024"), "");
  EXPECT_EQ(w.SaveDelegation("head1", "deleg", "15/03/2024 10:30", ""), "");  // no end; the time is dropped
  EXPECT_EQ(w.SaveDelegation("head1", "deleg", "31/02/2024", ""), "'31/02/2024' is not a valid date");
  EXPECT_EQ(w.SaveDelegation("head1", "deleg", "01/01/2024", "soon"), "'soon' is not a valid date");
  EXPECT_EQ(Count("QvDelegateUsers"), 2);
  std::ostringstream xml;
  w.LoadDelegations()->document_element().print(xml, "", pugi::format_raw);
  EXPECT_EQ(xml.str(),
            "<root><row1 fromuser=\"head1\" touser=\"deleg\" fromdate=\"15/03/2024\" todate=\"\"/>"
            "<row2 fromuser=\"head1\" touser=\"o'neil\" fromdate=\"01/02/2024\" todate=\"10/02/2024\"/></root>");

  // The delegation without end is removed by an empty to date, not by another one.
  EXPECT_EQ(w.RemoveDelegation("head1", "deleg", "15/03/2024", "20/03/2024"), "");
  EXPECT_EQ(Count("QvDelegateUsers"), 2);
  EXPECT_EQ(w.RemoveDelegation("head1", "deleg", "15/03/2024", ""), "");
  EXPECT_EQ(w.RemoveDelegation("head1", "o'neil", "01/02/2024", "10/02/2024"), "");
  EXPECT_EQ(Count("QvDelegateUsers"), 0);
  EXPECT_THROW(w.RemoveDelegation("head1", "deleg", "someday", ""), QvException);
}

QV_ON_EVERY_ENGINE(WorkflowPeopleTest);

}  // namespace
}  // namespace qv::testing
