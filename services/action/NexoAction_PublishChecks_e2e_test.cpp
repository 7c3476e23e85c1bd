// What a publication checks before it writes, end to end through qvhost on
// every test engine, on both roads a form takes: a script's createtstruct
// from the designer views and the action service's WriteDefinition of a
// definition text. A name that is no plain SQL name is refused before any
// statement holds it, whichever part of the definition brings it; a form
// name longer than the definition tables hold is refused before anything is
// written; a numeric field's column keeps the field's decimals; a form with
// a select-from-list field publishes the first time.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "services/action/PublishActionFixture.h"

namespace qv::testing {
namespace {

// A statement that drops the victim table when a name reaches SQL text.
const std::string kHostile = "zz_victim; commit; drop table zz_victim; --";

// The tests built on this fixture describe one form twice: as designer rows that a script's
// createtstruct publishes, and as a definition text that WriteDefinition takes. They then compare
// the answer with what the database holds. A helper that changes the shape of one description has
// to be matched in the other, or the two roads no longer test the same form.
class PublishChecksE2E : public PublishE2E {
 protected:
  // The victim table and the order form with its two publishing scripts are laid on top of what
  // the base sets up, so the base has to run first.
  void SetUp() override {
    PublishE2E::SetUp();
    // A skip or fatal failure inside the base's SetUp returns from that function only, so it has
    // to be asked for here before a statement runs.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("create table zz_victim (v varchar(5))");
    // Each action's script puts a form name in f and hands it to createtstruct: publish names
    // pubw, publishlong names pubwlong. The action chosen thus decides which designer rows are
    // read.
    StoreOrderForm("<publish localnum=\"1\">" + Script("f := {pubw}", 1) + Script("x := createtstruct({f})", 2) +
                   "</publish><publishlong localnum=\"1\">" + Script("f := {pubwlong}", 1) +
                   Script("x := createtstruct({f})", 2) + "</publishlong>");
  }
  // The definition text of form `id` (named so in its header unless
  // `header` says otherwise): a head frame on `table` holding cust, item
  // and qty, with `more` (component nodes) after the fields.
  static std::string Definition(const std::string& id, const std::string& table = "pubwhdr",
                                const std::string& more = "", const std::string& header = "",
                                const std::string& fieldName = "cust", const std::string& schema = "") {
    // The element name and the a1 name are separate arguments, so a test can put a name that is no
    // valid XML element into a1 while the text still parses.
    const auto field = [](const std::string& element, const std::string& name, const std::string& type,
                          const std::string& width, const std::string& dec, const std::string& extra = "") {
      return "<" + element + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>" +
             width + "</a4><a5>" + dec + "</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>" +
             extra + "</" + element + ">";
    };
    // The first field's node is always called cust, whatever fieldName puts in its a1. The nodes
    // in `more` come after qty, so the text always holds three fields before them.
    return "<root><" + id + " cat=\"tstruct\"><a1>" + (header.empty() ? id : header) + "</a1><a2>Written</a2><a24>" +
           schema + "</a24></" + id + "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>" + table +
           "</a5><a6>False</a6></dc1>" + field("cust", fieldName, "Character", "20", "0") +
           field("item", "item", "Character", "20", "0") + field("qty", "qty", "Numeric", "12", "2") + more +
           "<iframes cat=\"iframes\"/></root>";
  }
  // A master-detail map of qty into the balance of table `table`.
  static std::string MdMap(const std::string& table, const std::string& masterField = "balance",
                           const std::string& text = "") {
    // a16 follows from the text: MdMap("itembal") gives False and an empty a15, while a non-empty
    // text gives True and is carried in a15.
    return "<m1 cat=\"mdmap\"><a1>m1</a1><a2>m1</a2><a16>" + std::string(text.empty() ? "False" : "True") +
           "</a16><a3>itemm</a3><a4>" + masterField + "</a4><a5>qty</a5><a6>itemname</a6><a7>item</a7><a8>" +
           table + "</a8><a9>Add</a9><a11/><a13>True</a13><a15>" + text + "</a15><a14>0</a14></m1>";
  }
  // The id goes into the request apart from the one inside the text, so callers must pass the same
  // form to both: Write("pubx", Definition("pubx", ...)).
  std::string Write(const std::string& transid, const std::string& xml) {
    return Call("WriteDefinition", {{"S", Request("transid=\"" + transid + "\" stype=\"t\"")}, {"sxml", xml}});
  }
  // The answer is that of the whole action call, so an error raised by createtstruct may arrive
  // wrapped in it; tests search this text rather than compare it whole.
  std::string Publish(const std::string& action = "publish") { return Remote(FormAction(action), OrderRow("C-1")); }
  // True when the test's scratch database holds `table`.
  bool HasTable(const std::string& table) {
    // MySQL's family and PostgreSQL name the current schema differently. Without this condition a
    // table of the same name in another schema of the server would be counted too.
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    // The catalog is compared with a string, and PostgreSQL folds unquoted names to lower case, so
    // a mixed-case name has to be lowered first or it would seem absent.
    return Count("information_schema.tables where table_name = '" + LowerCase(table) + "' and table_schema = " +
                 schema) == "1";
  }
  // The data type (a3) of field `field` in the stored definition of `form`.
  std::string StoredType(const std::string& form, const std::string& field) {
    // The definition is read back through the provider with a manager of its own, so what is
    // checked is the stored structure and not the answer of the publication.
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    TXmlDoc doc = provider.GetStructure("tstructs", form, "", "");
    // A form without a document gives a text that no data type equals, so a comparison with an
    // expected type fails visibly instead of reading a null document.
    if (!doc || !doc->document_element()) return "<none>";
    return doc->document_element().child(field.c_str()).child("a3").text().get();
  }
  // The decimals of column `column` of `table`.
  std::string Scale(const std::string& table, const std::string& column) {
    // As in HasTable, the lookup is limited to the current schema, otherwise a column of a
    // same-named table elsewhere could answer.
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    return Value("select numeric_scale from information_schema.columns where table_name = '" + LowerCase(table) +
                 "' and column_name = '" + LowerCase(column) + "' and table_schema = " + schema);
  }
};

// Each case brings a bad name in through one part of the form and runs on both roads. The answer
// must name it, the victim table must still stand, and neither the form nor its head table may
// exist.
TEST_P(PublishChecksE2E, ANameThatIsNoPlainSqlNameIsRefusedBeforeAnyStatementOnEveryRoad) {
  // The engine's keys and map targets exist, so that nothing but the name
  // can stop a statement that holds it.
  Exec("create table itembal (itembalid numeric(16), itemname varchar(20), balance numeric(12,2))");
  // The designer rows are a function and not ready-made rows, because the designer tables are
  // emptied before each run and only the script road fills them again.
  struct Case {
    std::string what;
    std::function<void(DesignRows&)> design;  // the designer rows, for createtstruct
    std::string written;                       // the definition text, for WriteDefinition
    std::string name = kHostile;               // what the answer names
  };
  // The names are put into the XML unescaped. This works because they hold no quote, ampersand or
  // angle bracket; a new case with one of these would need escaping to reach the name check.
  const Case cases[] = {
      {"frame table",
       [](DesignRows& rows) {
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", kHostile}});
         rows.Field("pubw", "dc1", "cust", 1);
       },
       Definition("pubw", kHostile)},
      {"field",
       [](DesignRows& rows) {
         // The frame's table is a plain name here, so the field is the one part that can cause the
         // refusal.
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         rows.Field("pubw", "dc1", kHostile, 1);
       },
       Definition("pubw", "pubwhdr", "", "", kHostile)},
      {"schema",
       [](DesignRows& rows) {
         rows.Form("pubw", {{"schema", kHostile}});
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         rows.Field("pubw", "dc1", "cust", 1);
       },
       Definition("pubw", "pubwhdr", "", "", "cust", kHostile)},
      {"source table",
       [](DesignRows& rows) {
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         // The designer rows make cust itself the selecting field, while the text adds cust2
         // beside a plain cust. Both carry the bad name as the source table.
         rows.Field("pubw", "dc1", "cust", 1,
                    {{"modeofentry", "Select From Form"}, {"sourcekey", "true"}, {"savenormalized", "true"},
                     {"source_table", kHostile}, {"selectfield", "custname"}, {"fromtransid", "pubs"},
                     {"sql", "select custname from pubs"}});
       },
       Definition("pubw", "pubwhdr",
                  "<cust2 cat=\"field\"><a1>cust2</a1><a2>c</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
                  "<a6>select</a6><a7><a26 table=\"" + kHostile + "\" cap=\"pubs\">custname</a26></a7><a9>True</a9>"
                  "<a12>True</a12><a15>True</a15><a17>True</a17></cust2>")},
      {"master table of a map",
       [](DesignRows& rows) {
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         rows.Field("pubw", "dc1", "item", 1);
         // The map in the text refers to item and qty, so the designer rows define both as well,
         // with qty numeric.
         rows.Field("pubw", "dc1", "qty", 2, {{"datatype", "Numeric"}});
         rows.MdMap("pubw", "m1", {{"mastertable", kHostile}});
       },
       Definition("pubw", "pubwhdr", MdMap(kHostile))},
      {"master field of a map",
       [](DesignRows& rows) {
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         rows.Field("pubw", "dc1", "item", 1);
         rows.Field("pubw", "dc1", "qty", 2, {{"datatype", "Numeric"}});
         // This name starts with a real column and table, so a select built around it would be
         // complete up to the first semicolon. It differs from the default, hence the case's own
         // `name` for the answer check.
         rows.MdMap("pubw", "m1", {{"masterfield", "balance from itembal; commit; drop table zz_victim; --"}});
       },
       Definition("pubw", "pubwhdr", MdMap("itembal", "balance from itembal; commit; drop table zz_victim; --")),
       "balance from itembal; commit; drop table zz_victim; --"},
      {"table of a map text",
       [](DesignRows& rows) {
         rows.Form("pubw");
         rows.Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
         rows.Field("pubw", "dc1", "item", 1);
         rows.Field("pubw", "dc1", "qty", 2, {{"datatype", "Numeric"}});
         // In the definition text the map's own table stays itembal, so the tablename line inside
         // the map text is the only carrier of the bad name.
         rows.MdMap("pubw", "m1",
                    {{"extended", "True"},
                     {"maptext", "transid=pubw\ntablename=" + kHostile + "\n@itemname=item\n+balance=qty,1"}});
       },
       Definition("pubw", "pubwhdr",
                  MdMap("itembal", "balance", "transid=pubw\ntablename=" + kHostile + "\n@itemname=item\n+balance=qty,1"))},
  };
  for (const Case& c : cases) {
    for (const bool script : {true, false}) {
      SCOPED_TRACE(c.what + (script ? " through createtstruct" : " through WriteDefinition"));
      // Rows of the previous case would otherwise join this one's form. The map table is emptied
      // too, since a map left over from one case would still be refused in the next.
      for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr", "qvpdef_mdmap"})
        Exec(std::string("delete from ") + table);
      std::string answer;
      if (script) {
        c.design(*rows);
        answer = Publish();
      } else {
        answer = Write("pubw", c.written);
      }
      EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
      EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
      EXPECT_NE(answer.find(c.name), std::string::npos) << "the answer names it: " << answer;
      EXPECT_TRUE(HasTable("zz_victim")) << answer;
      // In most cases the head table's name is fine and only another part is bad, so its absence
      // shows that the whole form was checked before the first table was made.
      EXPECT_FALSE(HasTable("pubwhdr"));
      EXPECT_EQ(Count("tstructs where name = 'pubw'"), "0");
      // The expectations do not stop the loop, so a victim table that was dropped is made anew and
      // the following cases are judged on their own.
      if (!HasTable("zz_victim")) Exec("create table zz_victim (v varchar(5))");
    }
  }
}

TEST_P(PublishChecksE2E, ATableOrFieldNamedByAReservedWordIsRefusedByTheNameCheckOnEveryRoad) {
  // `what` does two jobs: it selects which of the two names is the reserved one, and it is the
  // word the message must use for it.
  struct Case {
    std::string what, table, field;
  } const cases[] = {{"field", "pubwhdr", "select"}, {"table", "order", "cust"}, {"field", "pubwhdr", "From"}};
  // The definition whose head frame on `table` holds field `field`, its node named so.
  const auto written = [](const std::string& table, const std::string& field) {
    std::string text = Definition("pubw", table, "", "", field);
    // Definition always calls the first field's node cust, so the element is renamed along with
    // its a1. The blank in the 6-character search text limits it to the opening tag; for select
    // the node becomes <select cat="field">...</select>.
    text.replace(text.find("<cust "), 6, "<" + field + " ");
    text.replace(text.find("</cust>"), 7, "</" + field + ">");
    return text;
  };
  for (const Case& c : cases) {
    const std::string name = c.what == "field" ? c.field : c.table;
    for (const bool script : {true, false}) {
      SCOPED_TRACE(name + (script ? " through createtstruct" : " through WriteDefinition"));
      for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr"})
        Exec(std::string("delete from ") + table);
      std::string answer;
      if (script) {
        rows->Form("pubw");
        rows->Frame("pubw", "dc1", {{"tablename", c.table}});
        rows->Field("pubw", "dc1", c.field, 1);
        answer = Publish();
      } else {
        answer = Write("pubw", written(c.table, c.field));
      }
      // The check's message, not the engine's syntax error.
      EXPECT_NE(answer.find("The form pubw cannot be imported: the " + c.what), std::string::npos) << answer;
      // The name is expected as it was typed, so From must be refused although it is not in lower
      // case, and the mark straight after it keeps a longer name from matching.
      EXPECT_NE(answer.find(name + "^^dq is a word the database reserves"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
      // For a field case this is pubwhdr, which must not be made for a form with a refused field;
      // for the table case it is order itself.
      EXPECT_FALSE(HasTable(LowerCase(c.table)));
      EXPECT_EQ(Count("tstructs where name = 'pubw'"), "0");
    }
  }
  // A word another engine reserves is a name like any other here.
  const std::string word = GetParam() == "postgre" ? "key" : "user";
  const std::string answer = Write("pubw", written("pubwhdr", word));
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
}

// A frame on one of the platform's own tables would give that table the
// form's columns: it is refused before anything is written, on every road.
TEST_P(PublishChecksE2E, AFrameOnAPlatformTableIsRefusedBeforeAnythingIsWrittenOnEveryRoad) {
  // Counting an unknown column makes the statement fail, and that failure is the answer false. A
  // missing table gives false as well.
  const auto hasColumn = [this](const std::string& table, const std::string& column) {
    try {
      Value("select count(" + column + ") from " + table);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // QvUsers shows that the check ignores case, while the message below must repeat the name as the
  // form wrote it.
  for (const std::string table : {"qvusers", "QvUsers", "tstructs"}) {
    for (const bool script : {true, false}) {
      SCOPED_TRACE(table + (script ? " through createtstruct" : " through WriteDefinition"));
      for (const char* designer : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr"})
        Exec(std::string("delete from ") + designer);
      std::string answer;
      if (script) {
        rows->Form("pubw");
        rows->Frame("pubw", "dc1", {{"tablename", table}});
        rows->Field("pubw", "dc1", "cust", 1);
        answer = Publish();
      } else {
        answer = Write("pubw", Definition("pubw", table));
      }
      EXPECT_NE(answer.find("The form pubw cannot be imported: the table ^^dq" + table +
                            "^^dq of frame dc1 is one of the platform's own tables"),
                std::string::npos)
          << answer;
      // The same frame would be refused again, so the answer must not invite the caller to retry.
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
      EXPECT_FALSE(hasColumn(table, "cust"));
      EXPECT_EQ(Count("tstructs where name = 'pubw'"), "0");
    }
  }
}

TEST_P(PublishChecksE2E, ADefinitionThatDefinesOneFieldNameTwiceIsRefusedNamingItAndNothingIsStored) {
  // Node name and a1 are given apart, so a case can repeat a field's name under a node name of its
  // own.
  const auto field = [](const std::string& element, const std::string& name, const std::string& type) {
    return "<" + element + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
           "</a3><a4>12</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></" + element +
           ">";
  };
  struct Case {
    std::string more, field;
  } const cases[] = {
      {field("item", "item", "Numeric"), "item"},
      // The field's name is its a1, in any case.
      {field("qty2", "QTY", "Character"), "QTY"},
  };
  // Definition already holds item and qty. The first case repeats item with another type; the
  // second has the node qty2, whose a1 QTY equals qty but for case, and the answer must use the
  // later spelling.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string answer = Write("pubw", Definition("pubw", "pubwhdr", c.more));
    EXPECT_NE(answer.find("The form definition of pubw defines the field " + c.field + " twice."), std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
    EXPECT_FALSE(HasTable("pubwhdr"));
    EXPECT_EQ(Count("tstructs where name = 'pubw'"), "0");
  }
  // The same node name qty2 with an a1 of its own is accepted, which shows that the refusal rests
  // on a1 and not on the node.
  const std::string answer = Write("pubw", Definition("pubw", "pubwhdr", field("qty2", "qty2", "Numeric")));
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
}

TEST_P(PublishChecksE2E, AFormNameLongerThanTheDefinitionTablesHoldIsRefusedBeforeAnythingIsWritten) {
  // These rows serve the script road only; the definition text below describes the same form for
  // WriteDefinition.
  rows->Form("pubwlong");
  rows->Frame("pubwlong", "dc1", {{"tablename", "pubwlonghdr"}});
  rows->Field("pubwlong", "dc1", "cust", 1);
  const std::string refusal = "The form name pubwlong is longer than the 5 characters the definition tables hold";
  // Both calls are made while the list is built, before the first expectation runs. pubwlong has 8
  // characters against the 5 allowed, while pubw below has 4.
  for (const std::string& answer : {Publish("publishlong"), Write("pubwlong", Definition("pubwlong", "pubwlonghdr"))}) {
    EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  }
  EXPECT_FALSE(HasTable("pubwlonghdr"));
  EXPECT_EQ(Count("tstructs where name = 'pubwlong'"), "0");
  // The whole table is counted, not just this form's page, so nothing earlier in the test may
  // write a page.
  EXPECT_EQ(Count("qvpages"), "0");
  // A name that fits is written with every mirror row, the form's own too.
  const std::string answer = Write("pubw", Definition("pubw"));
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(Count("qvptstructs where tstruct = 'pubw'"), "1");
  // One mirror row for each of the fields cust, item and qty.
  EXPECT_EQ(Count("qvpflds where tstruct = 'pubw'"), "3");
}

TEST_P(PublishChecksE2E, ANumericFieldsColumnKeepsTheFieldsDecimalsAndASavedValueIsNotRounded) {
  // qty as the shipped definitions write it: two decimals, no database decimals.
  std::string answer = Write("pubw", Definition("pubw"));
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(Scale("pubwhdr", "qty"), "2");
  AddSaveAction("pubw", "Written");
  answer = Remote("stype=\"tstructs\" sname=\"pubw\" actname=\"saveit\"",
                  "<varlist><row><qvp_recid1>0</qvp_recid1><qty>12.5</qty></row></varlist>");
  EXPECT_NE(Body(answer).find("{\"save\": \"success\"}"), std::string::npos) << answer;
  // The second decimal read back comes from the column's scale. A column without decimals would
  // have rounded 12.5 to a whole number.
  EXPECT_EQ(Value("select qty from pubwhdr"), "12.50");

  // A column an older publication made with fewer decimals takes the
  // field's; one whose values cannot take them refuses the write, naming
  // the field.
  Exec("create table pubxhdr (pubxhdrid numeric(16), cust varchar(20), item varchar(20), qty numeric(12,0))");
  // The table is empty, so its qty column can go from no decimals to two without touching a value.
  answer = Write("pubx", Definition("pubx", "pubxhdr"));
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(Scale("pubxhdr", "qty"), "2");
  Exec("create table pubyhdr (pubyhdrid numeric(16), cust varchar(20), item varchar(20), qty numeric(3,0))");
  Exec("insert into pubyhdr (pubyhdrid, qty) values (1, 999)");
  std::string narrow = Definition("puby", "pubyhdr");
  // Only qty has width 12, so the first match is its node. Width 3 with 2 decimals leaves one
  // digit before the point, at most 9.99, so the stored 999 cannot be kept; at width 12 it would
  // fit.
  narrow.replace(narrow.find("<a4>12</a4>"), 11, "<a4>3</a4>");
  answer = Write("puby", narrow);
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\"Field qty has 2 decimals, but its column pubyhdr.qty keeps 0"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Count("tstructs where name = 'puby'"), "0");
  EXPECT_EQ(Value("select qty from pubyhdr"), "999");
}

// A field whose type changes over stored values keeps each value exactly, or
// the publication is refused naming the column before anything is stored,
// on both roads.
TEST_P(PublishChecksE2E, AFieldsTypeChangeKeepsEveryStoredValueOrThePublicationIsRefused) {
  // As a number 007 would lose its zeros and V-4 has no value, and a date would drop 17:45:00, so
  // these are refused. 12.50 reads the same with two decimals and passes. `custom` is used by the
  // designer rows only.
  struct Case {
    std::string type, custom, width, dec, stored, after;  // after: "" when refused
  } const cases[] = {
      {"Numeric", "Numeric", "10", "0", "007", ""},
      {"Numeric", "Numeric", "10", "0", "V-4", ""},
      {"Date/Time", "Date", "10", "0", "2024-03-05 17:45:00", ""},
      {"Numeric", "Numeric", "10", "2", "12.50", "12.50"},
  };
  const std::string refusal =
      "Column[cust] to be modified must be empty to change datatype or to decrease width or decimal.";
  for (const bool script : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.type + " over " + c.stored + (script ? " through createtstruct" : " through WriteDefinition"));
      // The column type left by the previous case would spoil the next, so table, designer rows
      // and stored definition all go and cust starts as Character again.
      Exec("drop table if exists pubwhdr");
      for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr"})
        Exec(std::string("delete from ") + table);
      Exec("delete from tstructs where name = 'pubw'");
      std::string answer;
      if (script) {
        rows->Form("pubw");
        rows->Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
        rows->Field("pubw", "dc1", "cust", 1, {{"datawidth", "20"}});
        answer = Publish();
      } else {
        answer = Write("pubw", Definition("pubw"));
      }
      ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
      // The value goes in between the two publications: the first makes the table, and the second
      // finds the column filled.
      Exec("insert into pubwhdr (pubwhdrid, cust) values (1, '" + c.stored + "')");
      if (script) {
        // The update selects by field name alone, which is enough because the table was emptied
        // and holds only this form's rows.
        Exec("update coretstructhdr set datatype = '" + c.type + "', customdatatype = '" + c.custom +
             "', datawidth = " + c.width + ", fdecimal = " + c.dec + " where name = 'cust'");
        answer = Publish();
      } else {
        std::string changed = Definition("pubw");
        const std::string cust = "<a3>Character</a3><a4>20</a4><a5>0</a5>";
        // item has the same type, width and decimals as cust, so this relies on cust being first
        // in the text: find stops at its nodes and item stays as it was.
        changed.replace(changed.find(cust), cust.size(),
                        "<a3>" + c.type + "</a3><a4>" + c.width + "</a4><a5>" + c.dec + "</a5>");
        answer = Write("pubw", changed);
      }
      if (c.after.empty()) {
        if (script) {
          EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
        } else {
          // WriteDefinition answers with the bare refusal, so the whole text can be compared; the
          // script's answer is only searched for it.
          EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + refusal + "\"}]}");
        }
        EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
        EXPECT_EQ(Value("select cust from pubwhdr"), c.stored);
        // The stored definition must still agree with the unchanged column, so its type is checked
        // along with the value.
        EXPECT_EQ(StoredType("pubw", "cust"), "Character");
      } else {
        EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
        EXPECT_EQ(Value("select cust from pubwhdr"), c.after);
        EXPECT_EQ(StoredType("pubw", "cust"), c.type);
      }
    }
  }
}

// Neither the form nor its table exists before each publication here, so the list field has to
// pass without anything left by an earlier one.
TEST_P(PublishChecksE2E, AFormWithASelectFromListFieldPublishesTheFirstTimeOnEveryRoad) {
  rows->Form("pubw");
  rows->Frame("pubw", "dc1", {{"tablename", "pubwhdr"}});
  rows->Field("pubw", "dc1", "kind", 1, {{"modeofentry", "Select From List"}, {"listvalues", "Retail,Wholesale"}});
  std::string answer = Publish();
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_TRUE(HasTable("pubwhdr"));
  EXPECT_EQ(Count("tstructs where name = 'pubw'"), "1");

  const std::string listField =
      "<kind cat=\"field\"><a1>kind</a1><a2>kind</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>select</a6>"
      "<a7><a25><l>Retail</l><l>Wholesale</l></a25><a26 stype=\"list\"/></a7><a9>True</a9><a12>True</a12>"
      "<a15>True</a15></kind>";
  // Another form and table are used on this road, because a second write of pubw would no longer
  // be a first publication.
  answer = Write("pubx", Definition("pubx", "pubxhdr", listField));
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_TRUE(HasTable("pubxhdr"));
  EXPECT_EQ(Count("tstructs where name = 'pubx'"), "1");
}

// The TEST_P bodies run only through this instantiation. It supplies the engine name that GetParam
// returns, such as postgre, on which the schema lookups and the choice of reserved word depend.
QV_ON_EVERY_ENGINE(PublishChecksE2E);

}  // namespace
}  // namespace qv::testing
