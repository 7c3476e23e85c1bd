// The workflow definition store on every engine: definitions saved, named,
// listed and removed; attachments single and multi-condition with their
// condition checks; condition texts turned into condition lines; a form's
// history table and workflow columns; the history-table copy and its questions.
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "metadata/uQvProvider.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowSql.h"
#include "workflow/uWorkFlowStoreFixture.h"

namespace qv::testing {
namespace {

// The condition lines as "f|o|v1|v2|j" lines.
std::string Lines(const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("cond");
  TWorkflow::ExtractFldFromConditon(text, node);
  std::string out;
  int n = 0;
  for (pugi::xml_node l : node.children()) {
    // The children must be named l1, l2 and so on without gaps, in the order of the conditions.
    EXPECT_EQ(std::string(l.name()), "l" + std::to_string(++n));
    std::string line;
    // Only the name "f" starts with f, so each later part gets a bar before it, even when empty. A
    // line therefore has four bars of its own: "status|Is Empty|||" has no values and no joiner.
    for (const char* c : {"f", "o", "v1", "v2", "j"}) line += std::string(*c == 'f' ? "" : "|") + l.child_value(c);
    out += line + "\n";
  }
  return out;
}

TEST(WorkflowConditionLines, EachConditionGivesItsFieldOperatorValuesAndJoiner) {
  struct Case {
    const char* text;
    const char* lines;
  };
  // Between splits "1,3" at its comma into v1 and v2, while a one-value operator leaves v2 empty.
  // The joiner stands on the line of the condition before it, so the last line has none. Operators
  // that contain others, such as "Less Than or Equal to" and "Not Contains", must be found whole.
  // Text without a known operator still gives one line, with all five parts empty, but empty text
  // gives no line.
  const Case cases[] = {
      {"(amount Greater Than 500) And (region Equal to North) Or (grade Between 1,3)",
       "amount|Greater Than|500||And\nregion|Equal to|North||Or\ngrade|Between|1|3|\n"},
      {"(status Is Empty)", "status|Is Empty|||\n"},
      // Two values need their comma.
      {"(name Contains abc)", "name|Contains|||\n"},
      {"(qty Less Than or Equal to 5) And (x Not Equal to 3)",
       "qty|Less Than or Equal to|5||And\nx|Not Equal to|3||\n"},
      {"(y Not Contains a, b) Or (z Greater Than or Equal to 1.5)",
       "y|Not Contains|a| b|Or\nz|Greater Than or Equal to|1.5||\n"},
      {"(price Less Than 2.5)", "price|Less Than|2.5||\n"},
      // The joiners are case-sensitive words: "and" joins nothing.
      {"(a Equal to 1) and (b Equal to 2)", "a|Equal to|1) and (b = 2||\n"},
      {"(nothing known here)", "||||\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

TEST(WorkflowHistoryTableColumns, EachEngineGetsItsOwnTypes) {
  // The text is compared character by character, double spaces included, so a change of spacing in
  // HistoryTableColumns fails here too.
  EXPECT_EQ(HistoryTableColumns("ms sql"),
            "recordid numeric(16), comments varchar(250),  updusername varchar(50), app_datetime "
            "varchar(25), app_level numeric(3),  app_desc numeric(1)");
  // Postgre and MariaDB are held to the ms sql text itself, so a type changed for one of the three
  // must be changed for all or be given its own expectation.
  EXPECT_EQ(HistoryTableColumns("postgre"), HistoryTableColumns("ms sql"));
  EXPECT_EQ(HistoryTableColumns("mariadb"), HistoryTableColumns("ms sql"));
  EXPECT_EQ(HistoryTableColumns("oracle"),
            "recordid numeric(16), comments varchar2(250),  updusername varchar2(50), app_datetime "
            "varchar2(25), app_level numeric(3),  app_desc number(1)");
  EXPECT_EQ(HistoryTableColumns("access"),
            "recordid double, comments text(250), updusername text(50), app_datetime text(25), "
            "app_level integer, app_desc integer");
}

class WorkflowStoreTest : public WorkflowStoreFixture {
 protected:
  static pugi::xml_document Xml(const std::string& text) {
    pugi::xml_document d;
    d.load_string(text.c_str());
    return d;
  }
  // Raw format prints no indentation or line breaks, so that whole documents can be compared as
  // one string.
  static std::string Text(const pugi::xml_document& d) {
    std::ostringstream out;
    d.document_element().print(out, "", pugi::format_raw);
    return out.str();
  }
  static std::string Joined(const TStringList& l) {
    std::string out;
    for (const std::string& s : l.Items()) out += (out.empty() ? "" : ";") + s;
    return out;
  }
};

TEST_P(WorkflowStoreTest, DefinitionsAreSavedNamedListedAndRemoved) {
  TWorkflow& w = *store;
  // The fixture's workflows end at WK4, so the next id is WK5. Asking does not reserve it: GetId
  // gives WK6 only after WK5 has been saved.
  EXPECT_EQ(w.GetId(), "WK5");
  const auto props = Xml("<root maxlevel=\"1\"><Level1 role=\"cfo\"/></root>");
  EXPECT_EQ(w.SaveWorkflow("WK5", "O'Brien's trip", props, "", "http://x/?", "Sub", true, "pdf", false), "");
  // The apostrophe in the caption must come back unchanged, which it would not if the caption were
  // put unescaped into the SQL.
  EXPECT_EQ(Scalar("select caption from qvworkflow where name = 'WK5'"), "O'Brien's trip");
  EXPECT_EQ(Scalar("select appemail from qvworkflow where name = 'WK5'"), "F");
  EXPECT_EQ(Scalar("select chkms from qvworkflow where name = 'WK5'") + Scalar("select auth from qvworkflow where name = 'WK5'"), "TF");
  // Saved again: the one row is updated.
  EXPECT_EQ(w.SaveWorkflow("WK5", "Trip", props, "Dear {user}", "u", "s", false, "", true), "");
  EXPECT_EQ(Count("qvworkflow", "name = 'WK5'"), 1);
  EXPECT_EQ(Scalar("select appemail from qvworkflow where name = 'WK5'") + Scalar("select auth from qvworkflow where name = 'WK5'"), "TT");
  // The number in the id is also stored as wno, here 5 for WK5.
  EXPECT_EQ(Number("select wno from qvworkflow where name = 'WK5'"), 5);
  EXPECT_EQ(Text(*w.GetWorkflowprops("WK5")), "<root maxlevel=\"1\"><Level1 role=\"cfo\"/></root>");
  EXPECT_EQ(Text(*w.GetWorkflowprops("WK4")), "<root/>");  // empty props
  EXPECT_EQ(w.GetId(), "WK6");
  // An id whose tail is no number throws, and the count after it shows that no row was left
  // behind.
  EXPECT_THROW(w.SaveWorkflow("WKx", "Bad", props, "", "", "", false, "", false), std::exception);
  EXPECT_EQ(Count("qvworkflow", "caption = 'Bad'"), 0);

  // This check ignores case on every engine but compares the whole caption: "PURCHASE" is taken,
  // "Purchase order" is free.
  EXPECT_TRUE(w.CheckDuplicate("PURCHASE"));
  EXPECT_FALSE(w.CheckDuplicate("Purchase order"));
  // The second argument names the workflow being edited, whose own row does not count as a
  // duplicate. The same caption under WK5 does.
  EXPECT_FALSE(w.CheckDuplicateCaption("Purchase", "WK1"));  // its own row
  EXPECT_TRUE(w.CheckDuplicateCaption("Purchase", "WK5"));
  // Compared as the database compares: MariaDB's collation ignores case.
  EXPECT_EQ(w.CheckDuplicateCaption("purchase", "WK5"), GetParam() == "mariadb");

  EXPECT_EQ(Joined(w.ListWorkflows()), "WK1=Purchase;WK2=Expense;WK3=Big purchase;WK4=Empty;WK5=Trip");
  const std::string names = w.GetWorkflowNames("PUR");
  // The order of the two names is not fixed, so both orders pass.
  EXPECT_TRUE(names == "WK3~Big purchase,WK1~Purchase" || names == "WK1~Purchase,WK3~Big purchase") << names;
  EXPECT_EQ(w.GetWorkflowNames("none"), "");
  // The forms with workflow enabled, each with its workflows.
  designer->m->gf.userroles = "default";
  Exec("update tstructs set workflow = 'T' where name in ('pur', 'exp')");
  const std::string forms = Joined(w.LoadTransactions());
  // An entry reads form=caption$id~caption. For pur only the start of the first id is checked,
  // which leaves open which workflow comes first.
  EXPECT_NE(forms.find("exp=exp$WK2~Expense"), std::string::npos) << forms;
  EXPECT_NE(forms.find("pur=pur$WK"), std::string::npos) << forms;

  // The refusal is returned as a message, not thrown, so the count is needed to show that the row
  // is still there.
  EXPECT_EQ(w.Remove("Purchase", "WK1"), "Workflow has been attached to a transaction. Cannot Remove.");
  EXPECT_EQ(Count("qvworkflow", "name = 'WK1'"), 1);
  EXPECT_EQ(w.Remove("Trip", "WK5"), "Workflow Trip has been Removed");
  EXPECT_EQ(Count("qvworkflow", "name = 'WK5'"), 0);
  EXPECT_EQ(w.Remove("Big purchase", "WK3", "2"), "Workflow Big purchase has been Removed");
  // The two counts are added, so the sum is 0 only if both the definition and its attachments are
  // gone.
  EXPECT_EQ(Count("qvworkflow", "name = 'WK3'") + Count("qvattachworkflow", "wkid = 'WK3'"), 0);
}

TEST_P(WorkflowStoreTest, AttachmentsKeepTheirIifConditionAndRefuseOneWithout) {
  TWorkflow& w = *store;
  w.GetSchemaAndTables("pur");
  // GetSchemaAndTables fills Wschema and WPtable for the form; an empty Wschema goes with a table
  // name that needs no prefix.
  EXPECT_EQ(w.Wschema, "");
  EXPECT_EQ(w.WPtable, "purhdr");
  Exec("delete from qvattachworkflow");
  struct Case {
    const char* wkid;
    const char* condition;
    const char* stored;
  };
  // What is stored starts at the iif, so "when: " is cut off. The case of IIF and the doubled
  // quote in 'D''1' are kept as written, and an empty condition is accepted as no condition.
  const Case cases[] = {
      {"WK1", "when: iif(amount > 1, {T}, {F})", "iif(amount > 1, {T}, {F})"},
      {"WK2", "IIF(dept = 'D''1', {T}, {F})", "IIF(dept = 'D''1', {T}, {F})"},
      {"WK3", "", ""},
  };
  for (const Case& c : cases) {
    w.SaveAttachInfo("shown " + std::string(c.wkid), c.wkid, "pur", c.condition, "t", "f", "t");
    // The coalesce lets a null and an empty text both read as "", so the third case holds however
    // the empty condition is stored.
    EXPECT_EQ(Scalar(std::string("select coalesce(wf_condition, '') from qvattachworkflow where wkid = '") + c.wkid + "'"), c.stored)
        << c.condition;
  }
  // A written condition that is no iif expression would make the workflow apply always.
  EXPECT_THROW(w.SaveAttachInfo("x", "WK4", "pur", "amount > 1", "t", "f", "t"), QvException);
  EXPECT_EQ(Count("qvattachworkflow", "wkid = 'WK4'"), 0);
  // Saved again: the one row of (form, workflow) is updated.
  w.SType = "po";
  // SType is set before the attachment is saved, and goes with it: GetId then finds WK1 for pur
  // under "po" and nothing under "so".
  w.SaveAttach("WK1", "pur", "", "again", "f", "t", "f");
  EXPECT_EQ(Count("qvattachworkflow", "wkid = 'WK1'"), 1);
  EXPECT_EQ(w.GetId("pur", "po"), "WK1");
  EXPECT_EQ(w.GetId("pur", "so"), "");

  const std::string details = Text(*w.GetAttachDetails("pur"));
  // The last three arguments of SaveAttach are cancel, edit and reapproval in that order, so "f",
  // "t", "f" shows up here as cancel f, edit t, reapproval f.
  EXPECT_NE(details.find("<WK1 caption=\"Purchase\" condtext=\"again\" cancel=\"f\" edit=\"t\" reapproval=\"f\"/>"),
            std::string::npos)
      << details;
  EXPECT_NE(details.find("<WK2 caption=\"Expense\" condtext=\"shown WK2\""), std::string::npos) << details;
  // Asked for one workflow, the answer has a fixed element name, WORK, in place of the id, and
  // carries no caption.
  EXPECT_EQ(Text(*w.GetAttachDetails("pur", "WK3")),
            "<root><WORK condtext=\"shown WK3\" cancel=\"t\" edit=\"f\" reapproval=\"t\"/></root>");
  // Both lookups ignore case: "PUR" finds the form pur, and "wk2" below finds WK2.
  const std::string byForm = Joined(w.GetWorkflowConditions("PUR", ""));
  EXPECT_NE(byForm.find("WK2~Expense$shown WK2"), std::string::npos) << byForm;
  // Asked by workflow, the entry holds the shown text, then cancel, edit and reapproval (t, f, t
  // as saved above), and last the stored condition. The empty places between the $ signs are part
  // of the format.
  EXPECT_EQ(Joined(w.GetWorkflowConditions("", "wk2")),
            "shown WK2~t$f$$t$$$IIF(dept = 'D''1', {T}, {F})");
  // The attachment row stays; only its shown text is replaced by the third argument, here with an
  // apostrophe that must survive.
  w.RemoveCondition("WK2", "", "it's gone");
  EXPECT_EQ(Scalar("select condtext from qvattachworkflow where wkid = 'WK2'"), "it's gone");
  w.DeleteAttaches("pur");
  EXPECT_EQ(Count("qvattachworkflow"), 0);

  // The multi-condition row of a form holds its condition XML.
  const auto cond = Xml("<root><lines><l1>iif(amount &gt; 1, {qvpworkflow := 'Purchase'}, {})</l1></lines></root>");
  EXPECT_TRUE(w.SaveMultiCondAttach("pur", cond));
  // Saving the same form twice must update its one row, which the count of 1 confirms.
  EXPECT_TRUE(w.SaveMultiCondAttach("pur", cond));
  EXPECT_EQ(Count("qvattachworkflow", "transid = 'pur'"), 1);
  EXPECT_EQ(Text(*w.GetMultiCondAttachDetails("pur")), Text(cond));
  EXPECT_EQ(Text(*w.GetMultiCondAttachDetails("exp")), "<root/>");
}

TEST_P(WorkflowStoreTest, WhatTheStoreWritesTheRuntimeRuns) {
  TWorkflow& w = *store;
  w.SaveWorkflow("WK5", "Travel",
                 Xml("<root maxlevel=\"1\"><Level1 role=\"cfo\"><actions approve=\"y\" reject=\"y\"/></Level1></root>"),
                 "", "", "", false, "", false);
  // The attachments present for pur are removed first, so that the states below can come only from
  // the one saved here.
  w.DeleteAttaches("pur");
  w.GetSchemaAndTables("pur");
  w.SaveAttachInfo("amount above 900", "WK5", "pur", "iif(amount > 900, {T}, {F})", "t", "f", "t");
  // The amount 1000 is above the 900 of the condition, so WK5 applies and its first level, role
  // cfo, opens a task for cfo1.
  const double big = Create(As("clerk", "staff"), "D1", "1000");
  EXPECT_EQ(State(big), "WK5/0/0/0/");
  EXPECT_EQ(OpenTasks(big), "cfo1@0");
  // A state begins with the workflow id. The search at position 0 for "/" succeeds only when that
  // id is empty, as it must be for 10, which is not above 900.
  EXPECT_EQ(State(Create(As("clerk", "staff"), "D1", "10")).rfind("/", 0), 0u);  // no workflow applies

  w.DeleteAttaches("pur");
  // The expression yields a caption, not an id, so it depends on WK5 being saved as "Travel"
  // above. 5000 is above 1000 and gives Travel, WK5; 10 gives Purchase, WK1.
  w.SaveMultiCondAttachInfo(
      "pur", Xml("<root><lines><l1>qvpworkflow := iif(amount > 1000, {Travel}, {Purchase})</l1></lines></root>"));
  EXPECT_EQ(State(Create(As("clerk", "staff"), "D1", "5000")), "WK5/0/0/0/");
  EXPECT_EQ(State(Create(As("clerk", "staff"), "D1", "10")), "WK1/0/0/0/");
}

TEST_P(WorkflowStoreTest, AFormGetsItsHistoryTableAndWorkflowColumns) {
  TWorkflow& w = *store;
  TQvProvider& p = *designer->p;
  w.GetSchemaAndTables("ord");
  EXPECT_EQ(w.WPtable, "ordhdr");
  // The table must be absent beforehand, or finding it later would not show that SaveAttachInfo
  // created it.
  ASSERT_FALSE(p.TableFound("ordWorkflow"));
  w.SaveAttachInfo("", "WK1", "ord", "", "t", "t", "t");
  EXPECT_TRUE(p.TableFound("ordWorkflow"));
  EXPECT_TRUE(p.FieldFound("app_datetime", "ordWorkflow"));
  for (const char* c : {"wkid", "app_level", "app_desc"}) EXPECT_TRUE(p.FieldFound(c, "ordhdr")) << c;
  // Again: nothing is created, nothing fails.
  Exec("insert into ordWorkflow (recordid, app_level, app_desc) values (1, 0, 0)");
  // The row inserted just before must survive this call: a table dropped and made again would
  // count 0.
  w.createWorkTables("", "ordWorkflow", "ordhdr");
  EXPECT_EQ(Count("ordWorkflow"), 1);
  // A history table that cannot be made fails clearly; names must be SQL names.
  try {
    // The first argument is a prefix put straight before the table name, so it carries its own
    // dot.
    w.createWorkTables("nosuchschema.", "ordWorkflow", "ordhdr");
    FAIL() << "no failure";
  } catch (const QvException& e) {
    EXPECT_EQ(std::string(e.what()), "The history table nosuchschema.ordWorkflow could not be created");
  }
  // The name is refused before it can become part of a statement.
  EXPECT_THROW(w.createWorkTables("", "ord;drop table ordhdr", "ordhdr"), QvException);
  w.AlterPrimaryTable("ordhdr where 1=1");  // ignored, as every failure here
}

TEST_P(WorkflowStoreTest, TheHistoryCopyOverwritesAndDropsOnlyWhatTheHostAgreesTo) {
  const std::string db = GetParam();
  const std::string other = "wfc" + project->schema;
  Exec(db == "postgre" ? "create schema " + other : "create database " + other);
  struct Drop {
    std::function<void()> f;
    // The destructor drops the second schema or database even when a failed ASSERT leaves the test
    // early, so that nothing remains on the server.
    ~Drop() { f(); }
  } dropOther{[&] { Exec(db == "postgre" ? "drop schema " + other + " cascade" : "drop database " + other); }};
  TWorkflow& w = *store;
  const std::string from = project->schema + ".", to = other + ".";
  // This table has one column and one row, unlike a real history table. The row shows that a
  // refused copy left it alone; the missing app_datetime lets a later check tell the copy from the
  // old table.
  Exec("create table " + to + "purworkflow (recordid numeric(16))");
  Exec("insert into " + to + "purworkflow values (7)");

  // No host to ask: the existing table is not overwritten.
  EXPECT_FALSE(w.createWorkTables(from, to, "purworkflow", ""));
  EXPECT_EQ(Number("select count(*) from " + to + "purworkflow"), 1);
  // The host declines the overwrite.
  std::vector<std::string> asked;
  w.OnConfirm = [&](const std::string& q) {
    asked.push_back(q);
    return false;
  };
  EXPECT_FALSE(w.createWorkTables(from, to, "purworkflow", ""));
  // Only the overwrite is asked about: once it is declined, the copy stops before the question
  // about dropping the source. The ASSERT guards the index used next.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Table " + to + "purworkflow already exists. Do you want to overwrite?");
  // It agrees to both: the copy replaces the table and the old one goes.
  asked.clear();
  w.OnConfirm = [&](const std::string& q) {
    asked.push_back(q);
    return true;
  };
  EXPECT_TRUE(w.createWorkTables(from, to, "purworkflow", ""));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "Do you want to drop table " + from + "purworkflow?");
  EXPECT_TRUE(designer->p->FieldFound("app_datetime", TSqlName::Checked(to + "purworkflow")));
  EXPECT_FALSE(designer->p->TableFound(TSqlName::Checked(from + "purworkflow")));
  // Copied back without a host: nothing to overwrite, and nothing is dropped.
  w.OnConfirm = nullptr;
  // The direction is reversed. The table under `from` was dropped in the step before, so the copy
  // needs no consent to overwrite, and without a host the drop of its source is not carried out.
  EXPECT_TRUE(w.createWorkTables(to, from, "purworkflow", ""));
  EXPECT_TRUE(designer->p->TableFound(TSqlName::Checked(to + "purworkflow")));
  EXPECT_TRUE(designer->p->TableFound(TSqlName::Checked(from + "purworkflow")));
}

// Runs each TEST_P of the suite once for every engine; GetParam() gives the engine's name within a
// test.
QV_ON_EVERY_ENGINE(WorkflowStoreTest);

}  // namespace
}  // namespace qv::testing
