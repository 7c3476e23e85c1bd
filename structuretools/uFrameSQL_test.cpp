// The form SQL builder's statements by their text, per engine: a sale form
// with a header table, a detail grid and a source-key field, on a connection
// double (no server needed).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uFrameSQL.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "structure/uStructTestBackend.h"

namespace qv {
namespace {

// The sale form all expected texts are built from: sales holds docno and docdate, and the grid
// table salesdetail holds item, qty and note. Item is the source-key field: its a26 names column
// itemname of table items, so the statements show a3.itemname and join on a2.item=a3.itemsid. The
// tags a1, a2 and so on are properties of a definition node and have nothing to do with the SQL
// aliases a1, a2, a3 in the expected statements.
const char* kSale =
    "<root><sale cat=\"tstruct\"><a1>sale</a1><a2>Sale</a2></sale>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>sales</a5><a6>False</a6></dc1>"
    "<docno cat=\"field\"><a1>docno</a1><a2>Doc no</a2><a3>Character</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a7/>"
    "<a9>True</a9><a12>True</a12><a15>True</a15></docno>"
    "<docdate cat=\"field\"><a1>docdate</a1><a2>Date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5><a6>accept</a6><a7/>"
    "<a9>True</a9><a12>True</a12><a15>True</a15></docdate>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>salesdetail</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5><a6>select</a6>"
    "<a7><a26 table=\"items\">itemname</a26><a22>select itemsid, itemname from items</a22></a7>"
    "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17></item>"
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5><a6>accept</a6><a7/>"
    "<a9>True</a9><a12>True</a12><a15>True</a15></qty>"
    "<note cat=\"field\"><a1>note</a1><a2>Note</a2><a3>Text</a3><a4>2000</a4><a5>0</a5><a6>accept</a6><a7/>"
    "<a9>True</a9><a12>True</a12><a15>True</a15></note></root>";

// A test calls Engine before it builds a TFrameSQL, since sd is null until then. The wanted list
// is shared too, and because a builder call rewrites it, the loops fill it again for each frame.
class FrameSQLTest : public ::testing::Test {
 protected:
  FrameSQLTest() {
    testing::AttachListBackend(dbm);
    provider = std::make_unique<TQvProvider>(&dbm);
  }
  // Switches the double to one engine and parses the form afresh. The former definition is
  // destroyed here, so a frame built on it must not be used after the next call. ASSERT_TRUE needs
  // a function returning void, which is why the definition is left in sd instead of being
  // returned.
  void Engine(const std::string& dbase) {
    SetDialectStrings(dbm.gf, dbase, false);
    dbm.gf.dbase = dbase;
    // The trailing blank shows up in the expected texts: "a1.modifiedon " followed by " desc"
    // gives the two spaces in "order by a1.modifiedon  desc".
    dbm.gf.listvieworderby = "modifiedon ";
    auto doc = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(doc->load_string(kSale));
    sd = std::make_unique<TStructDef>(provider.get(), "sale", "", "", doc);
  }
  // Declared first so that it is destroyed last, after the provider and the definition that were
  // built on it.
  TDBManager dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sd;
  TStringList fields;
};

// Only the join style differs between the cases. MS SQL and MariaDB put outer joins in the from
// clause, Oracle marks them with (+) in the where clause, and Access gets plain equalities there,
// which drop a sale without lines. No Parser is set, so {viewfilter} must come through unfilled.
TEST_F(FrameSQLTest, TheListStatementJoinsPerEngine) {
  // The part all engines share, with the audit columns that the "listview" task adds. Texts are
  // compared whole, so the blanks before the commas count.
  const std::string select =
      "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks ,a1.createdby ,a1.createdon "
      ",a1.username ,a1.modifiedon , a1.docno, a3.itemname as item, a2.qty";
  struct Case {
    std::string dbase, rest;
  } cases[] = {
      {"ms sql", " from sales a1 left outer join salesdetail a2 on a1.salesid=a2.salesid left outer join items a3 on "
                 "a2.item=a3.itemsid where a1.transid='sale' {viewfilter}  order by a1.modifiedon  desc"},
      {"oracle", " from sales a1, salesdetail a2, items a3 where a1.transid='sale' and a1.salesid=a2.salesid (+) and "
                 "a2.item=a3.itemsid (+) {viewfilter}  order by a1.modifiedon  desc"},
      {"access", " from sales a1, salesdetail a2, items a3 where a1.transid='sale' and a1.salesid=a2.salesid and "
                 "a2.item=a3.itemsid {viewfilter}  order by a1.modifiedon  desc"},
      // MariaDB joins as MySQL: a sale without lines stays in the list.
      {"mariadb", " from sales a1 left outer join salesdetail a2 on a1.salesid=a2.salesid left outer join items a3 on "
                  "a2.item=a3.itemsid where a1.transid='sale' {viewfilter}  order by a1.modifiedon  desc"},
  };
  for (const Case& c : cases) {
    Engine(c.dbase);
    fields.SetText("docno\nitem\nqty\n");
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.ForListView = true;
    frame.task = "listview";
    EXPECT_EQ(frame.FrameListSQL(), select + c.rest) << c.dbase;
  }
}

// Shows how a value's form follows its field's type. Text keeps its pattern, with outer quotes
// taken as the literal's own and inner ones doubled. For qty, '%12%' loses quotes and percent
// signs and becomes = 12. The date 05/03/2024 is read day first, as 2024-03-05. The bare pattern
// '%%' also accepts null, so rows without a docno are still found.
TEST_F(FrameSQLTest, TheSearchStatementComparesTheValueAsData) {
  Engine("postgre");
  struct Case {
    std::string wanted, field, value, where;
  } cases[] = {
      // Captions or names, the search field's own table joined; a quote in
      // the value stays inside its literal.
      {"Doc no,Qty", "docno", "'A%'", " where a1.transid='sale'   and lower(a1.docno) like lower('A%')    order by a1.docno"},
      {"docno", "docno", "x' or '1'='1", " where a1.transid='sale'   and lower(a1.docno) like lower('x'' or ''1''=''1')    order by a1.docno"},
      {"docno", "qty", "'%12%'", " where a1.transid='sale'   and  a2.qty = 12    order by a2.qty"},
      {"docno", "docdate", "05/03/2024", " where a1.transid='sale'   and  a1.docdate = timestamp '2024-03-05'    order by a1.docdate"},
      {"docno", "docno", "'%%'", " where a1.transid='sale'   and  (lower(a1.docno) like lower('%%') or lower(a1.docno) is null)    order by a1.docno"},
  };
  // Without an engine the view filter's place is filled empty.
  for (const Case& c : cases) {
    // Add appends, so the names of the case before would otherwise stay in the list.
    fields.Clear();
    // Splits wanted at its comma into two names: "Doc no,Qty" gives "Doc no" and "Qty". Without a
    // comma the searched field becomes the second name, so "docno" searched by qty asks for docno
    // and qty, and searched by docno it lists docno twice.
    for (const std::string& f : {c.wanted.substr(0, c.wanted.find(',')), c.wanted.find(',') == std::string::npos ? c.field : c.wanted.substr(c.wanted.find(',') + 1)})
      fields.Add(f);
    TFrameSQL frame(sd.get(), &fields, c.field, c.value);
    const std::string sql = frame.FrameSQL();
    // Only the start and the end are compared; the other columns and the joins between them may
    // vary from case to case.
    EXPECT_TRUE(sql.starts_with("select a1.salesid, a1.docno")) << sql;
    EXPECT_TRUE(sql.ends_with(c.where)) << c.value << ": " << sql;
  }
  // Here qty is searched without being wanted, and its value is still checked. "1 or 1=1" begins
  // with a number but is refused as a whole, so it can't become a condition.
  for (const char* bad : {"abc", "1 or 1=1"}) {
    fields.SetText("docno\n");
    TFrameSQL frame(sd.get(), &fields, "qty", bad);
    // EXPECT_THROW checks the type alone, so the inner try compares the message and then rethrows;
    // without the rethrow the outer check would see no exception and fail.
    EXPECT_THROW(
        {
          try {
            frame.FrameSQL();
          } catch (const QvException& e) {
            EXPECT_STREQ(e.what(), "Incorrect numeric value has been entered for search value.");
            throw;
          }
        },
        QvException);
  }
}

// Conditions are bracketed in pairs: the first two form one group, the third stands alone in the
// next, and the third line's "or" joins the groups, giving ((A and B) or (C)). Text values are
// lowered while the literal is written, AB to 'ab%', whereas the search statement leaves that to
// the server with lower('A%').
TEST_F(FrameSQLTest, ExportConditionsGroupTwoByTwoBeforeTheOrder) {
  Engine("postgre");
  fields.SetText("docno\nqty\n");
  TStringList conditions;
  // The first item's joining word, if any, joins nothing.
  for (const char* first : {"", "and", "or"}) {
    conditions.SetText(std::string(first) + "$$docno$$starts with$$AB\nand$$qty$$between$$1$$5\nor$$docno$$=$$O'Neil\n");
    fields.SetText("docno\nqty\n");
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.ForListView = true;
    frame.act = "export";
    frame.CondStr = &conditions;
    const std::string sql = frame.FrameListSQL();
    EXPECT_NE(sql.find("where a1.transid='sale'   and ((lower(a1.docno) like 'ab%' and (a2.qty between 1 and 5)) or "
                       "(lower(a1.docno) = 'o''neil'))  order by a1.modifiedon  desc "),
              std::string::npos)
        << sql;
  }
  conditions.SetText("$$nosuch$$=$$1\n");
  TFrameSQL unknown(sd.get(), &fields, "", "");
  unknown.act = "export";
  unknown.CondStr = &conditions;
  try {
    unknown.FrameListSQL();
    // Reached only when nothing was raised; without it a silently ignored condition would pass the
    // test.
    ADD_FAILURE() << "an unknown field is refused";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "Incorrect field name has been entered for search field.");
  }
}

TEST_F(FrameSQLTest, ServerVersionsServicesSchemasAndThePlainSelect) {
  const std::string head = "select a1.salesid recordid,a1.wkid,a1.app_desc,a1.cancel ,a1.cancelremarks ";
  const std::string order = " {viewfilter}  order by a1.modifiedon  desc";
  TStringList conditions;
  conditions.SetText("$$qty$$=$$1\n");
  struct Case {
    std::string name, dbase, version, service;
    // Sets the case's options on a frame that is already built and picks the statement to compare.
    // ViewFields points at the fixture's list, so a case can replace the default docno and note.
    std::function<std::string(TFrameSQL&)> build;
    std::string sql;
  } cases[] = {
      {"text cast with the Unicode prefix", "ms sql", "Above 2012", "NexoTStruct",
       [](TFrameSQL& f) { return f.FrameListSQL(); },
       head + ", a1.docno, cast(a2.note as Ntext) as note from sales a1 left outer join salesdetail a2 on "
              "a1.salesid=a2.salesid where a1.transid='sale'" + order},
      {"no cast on older servers", "ms sql", "2012", "NexoTStruct", [](TFrameSQL& f) { return f.FrameListSQL(); },
       head + ", a1.docno, a2.note from sales a1 left outer join salesdetail a2 on a1.salesid=a2.salesid where "
              "a1.transid='sale'" + order},
      // The report service's builder: no prefix, no audit columns, no export
      // conditions.
      {"report service", "ms sql", "Above 2012", "NexoIViewRest",
       [&](TFrameSQL& f) {
         f.task = "listview";
         f.act = "export";
         f.CondStr = &conditions;
         return f.FrameListSQL();
       },
       head + ", a1.docno, cast(a2.note as text) as note from sales a1 left outer join salesdetail a2 on "
              "a1.salesid=a2.salesid where a1.transid='sale'" + order},
      {"schema", "postgre", "", "NexoTStruct",
       [&](TFrameSQL& f) { return f.FrameListSQL(); },
       head + ", a1.docno, a2.note from crm.sales a1 left outer join crm.salesdetail a2 on a1.salesid=a2.salesid "
              "where a1.transid='sale'" + order},
      {"window and named audit columns", "oracle", "", "NexoTStruct",
       [&](TFrameSQL& f) {
         // createdby is no field of the form; with modify_view set it moves in among the audit
         // columns ahead of docno. As note is no longer wanted, salesdetail isn't joined. "Month"
         // becomes 30 days back from the table's newest modifiedon.
         f.ViewFields->SetText("docno\ncreatedby\n");
         f.modify_view = "yes";
         f.block = "Month";
         return f.FrameListSQL();
       },
       head + ",a1.createdby , a1.docno from sales a1 where a1.transid='sale' {viewfilter}  and a1.modifiedon  >= "
              "(select max(modifiedon ) from sales) - 30   order by a1.modifiedon  desc"},
      // A table without the workflow columns: a list view reads an empty
      // app_desc in their place, an export neither.
      {"no workflow columns", "postgre", "", "NexoTStruct",
       [&](TFrameSQL& f) {
         f.WithWkid = f.WithAppDesc = false;
         return f.FrameListSQL();
       },
       "select a1.salesid recordid,a1.cancel ,a1.cancelremarks , a1.docno, a2.note from sales a1 left outer join "
       "salesdetail a2 on a1.salesid=a2.salesid where a1.transid='sale'" + order},
      {"no workflow columns in a list view", "postgre", "", "NexoTStruct",
       [&](TFrameSQL& f) {
         f.WithWkid = f.WithAppDesc = false;
         f.EmptyAppDesc = true;
         return f.FrameListSQL();
       },
       "select a1.salesid recordid,null as app_desc,a1.cancel ,a1.cancelremarks , a1.docno, a2.note from sales a1 "
       "left outer join salesdetail a2 on a1.salesid=a2.salesid where a1.transid='sale'" + order},
      {"plain select", "postgre", "", "NexoTStruct",
       [&](TFrameSQL& f) {
         // The plain select has no transid condition, puts the record id last and ends with OrdBy
         // as given, so OrdBy brings its own leading blank. Order by 1 sorts on docno, the first
         // column.
         f.ViewFields->SetText("docno\nitem\n");
         f.ForListView = false;
         f.OrdBy = " order by 1";
         return f.FrameSelectSQL();
       },
       "select  a1.docno, a3.itemname as item, a1.salesid from sales a1 left outer join salesdetail a2 on "
       "a1.salesid=a2.salesid left outer join items a3 on a2.item=a3.itemsid order by 1"},
  };
  for (const Case& c : cases) {
    Engine(c.dbase);
    // Engine has just passed false for the last argument, so this call must come after it to take
    // effect.
    SetDialectStrings(dbm.gf, c.dbase, true);
    dbm.Connection->MsDBverno = c.version;
    // The setting stays on dbm between cases, so each case writes its own; otherwise those after
    // the report service would get that service's builder.
    dbm.gf.CallService = c.service;
    // Chosen by the case's name, so renaming the case would lose the crm prefix. The schema
    // doesn't reach later cases, because Engine makes a new definition each time.
    if (c.name == "schema") sd->SchemaName = "crm";
    fields.SetText("docno\nnote\n");
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.ForListView = true;
    EXPECT_EQ(c.build(frame), c.sql) << c.name;
  }
}

// An empty {x} leaves just the blanks around it, while (:y) becomes (' '), since an empty list
// after "in" would not be valid SQL. The wanted list is empty here: filling works on the text
// passed in.
TEST_F(FrameSQLTest, PlaceholdersWithoutAnEngineAreEmptyAndABraceMustClose) {
  Engine("postgre");
  TFrameSQL frame(sd.get(), &fields, "", "");
  EXPECT_EQ(frame.FillCompanyParams("select * from t where a = {x} and b in (:y)"), "select * from t where a =  and b in (' ')");
  EXPECT_THROW(frame.FillCompanyParams("select {x from t"), QvException);
}

}  // namespace
}  // namespace qv
