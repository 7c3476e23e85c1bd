// The form SQL builder's statements run on the rows of a sale form (header,
// detail grid, two source-key fields of one source table, a text field) on
// every test engine: list statements with date windows and export
// conditions, search statements per data type, and placeholders filled by
// the expression engine's rule for values from outside.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "expression/uDunmereEval.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "structuretools/uFrameSQL.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class FrameSQLRows : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../structures/framesale");
    SetDialectStrings(dbm->gf, dbm->Connection->DbType, false);
    std::shared_ptr<pugi::xml_document> doc(ParseXmlText(TestDataText("/structures/framesale.xml")).release());
    sd = std::make_unique<TStructDef>(provider.get(), "sale", "", "", doc);
    parser = std::make_unique<TDunmereEVAL>(provider.get());
  }
  void TearDown() override {
    parser.reset();
    sd.reset();
    ProviderTest::TearDown();
  }
  // The first column of each row of sql, joined by ",".
  std::string Ids(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    std::string out;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      rows->MoveTo(r);
      out += (r ? "," : "") + rows->Text(0);
    }
    return out;
  }
  // The message of what f raises, or "<none>".
  template <typename F>
  static std::string Failure(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<none>";
  }
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TDunmereEVAL> parser;
  TStringList fields;
};

TEST_P(FrameSQLRows, ListStatementsKeepTheNewestFirstAndTheirDateWindow) {
  struct Case {
    std::string block, ids;
  } cases[] = {
      {"", "101,102,103"},
      // Measured back from the newest row of the form's table (2024-03-07,
      // another form's), not from today.
      {"Month", "101,102"},
      {"Week", "101,102"},
      {"Day", ""},
      {"Fortnight", "101,102,103"},
  };
  for (const Case& c : cases) {
    fields.SetText("docno\nitem\nqty\nnote\n");
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.ForListView = true;
    frame.task = "listview";
    frame.block = c.block;
    frame.Parser = parser.get();  // no view filter: no placeholder either
    const std::string sql = frame.FrameListSQL();
    EXPECT_EQ(Ids(sql), c.ids) << c.block << ": " << sql;
  }
  // The source column stands under the field's name.
  fields.SetText("docno\nitem\naltitem\n");
  TFrameSQL frame(sd.get(), &fields, "", "");
  frame.ForListView = true;
  frame.Parser = parser.get();
  EXPECT_EQ(Rows("select recordid, docno, item, altitem from (" + frame.FrameListSQL() + ") x order by recordid"),
            "101|S-1|Apple|Banana;102|O'Neil|Banana|Apple;103|back\\slash|Apple|;");
}

TEST_P(FrameSQLRows, ExportConditionsSelectTheirRowsOrFailClearly) {
  struct Case {
    std::string conditions, ids;
  } cases[] = {
      {"$$qty$$between$$1$$5", "101,103"},
      {"$$qty$$>$$4\nand$$docno$$starts with$$s", "101"},
      {"$$qty$$=$$12\nand$$docno$$=$$x\nor$$docno$$ends with$$SLASH", "103"},
      {"$$docno$$=$$O'Neil", "102"},
      {"$$docno$$=$$back\\slash", "103"},
      {"$$docdate$$>=$$01/03/2024", "101,102"},
      {"$$docdate$$between$$01/02/2024$$01/03/2024", "102,103"},
      // A source-key field compares the value it shows, in its own join.
      {"$$item$$starts with$$ban", "102"},
      {"$$altitem$$=$$banana", "101"},
  };
  for (const Case& c : cases) {
    fields.SetText("docno\nitem\naltitem\nqty\n");
    TStringList conditions;
    conditions.SetText(c.conditions);
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.ForListView = true;
    frame.act = "export";
    frame.CondStr = &conditions;
    const std::string sql = frame.FrameListSQL();
    EXPECT_EQ(Ids(sql), c.ids) << c.conditions << ": " << sql;
  }
  struct Refusal {
    std::string conditions, message;
  } refusals[] = {
      {"and$$qty$$=$$abc", "'abc' is not a valid floating point value"},
      {"and$$qty$$=$$1 or 1=1", "'1 or 1=1' is not a valid floating point value"},
      {"and$$qty$$between$$1", "'' is not a valid floating point value"},
      {"and$$docdate$$=$$abc", "'abc' is not a valid date and time"},
      {"and$$docdate$$=$$2024-03-05' or '1'='1", "'2024-03-05' or '1'='1' is not a valid date and time"},
      {"and$$nosuch$$=$$1", "Incorrect field name has been entered for search field."},
      {"and$$altitem$$=$$x", "The condition field altitem is not one of the exported fields."},
      // An operator the export does not know, or none, selected every row.
      {"$$qty$$unknown$$1", "The condition operator unknown of qty is not known"},
      {"$$qty$$$$1", "The condition on qty has no operator"},
  };
  for (const Refusal& r : refusals) {
    fields.SetText("docno\nitem\nqty\n");
    TStringList conditions;
    conditions.SetText(r.conditions);
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.act = "export";
    frame.CondStr = &conditions;
    EXPECT_EQ(Failure([&] { frame.FrameListSQL(); }), r.message) << r.conditions;
  }
}

TEST_P(FrameSQLRows, SearchValuesAreDataOfTheirFieldsType) {
  struct Case {
    std::string field, value, ids;
  } cases[] = {
      {"docno", "'S%'", "101"},
      {"Doc no", "'%neil%'", "102"},
      // A backslash reaches like as written on both engines.
      {"docno", "'back\\\\%'", "103"},
      {"docno", "x' or '1'='1", ""},
      {"docno", "'%%'", "101,102,103"},
      {"qty", "'%12%'", "102"},
      {"qty", "12.00", "102"},
      {"docdate", "05/03/2024", "101"},
      {"item", "'ban%'", "102"},
      {"altitem", "'ban%'", "101"},
      // A search field without a value adds no condition.
      {"qty", "", "101,102,103"},
      {"docno~~qty", "'%'~~'%5%'", "101"},
  };
  for (const Case& c : cases) {
    fields.SetText("docno\nitem\naltitem\nqty\n");
    TFrameSQL frame(sd.get(), &fields, c.field, c.value);
    frame.Parser = parser.get();
    const std::string sql = frame.FrameSQL();
    EXPECT_EQ(Ids("select * from (" + sql + ") x order by 1"), c.ids) << c.field << " " << c.value << ": " << sql;
  }
  struct Refusal {
    std::string field, value, message;
  } refusals[] = {
      {"qty", "abc", "Incorrect numeric value has been entered for search value."},
      {"qty", "1 or 1=1", "Incorrect numeric value has been entered for search value."},
      {"docdate", "2024-13-45", "Incorrect date value has been entered for search value."},
  };
  for (const Refusal& r : refusals) {
    fields.SetText("docno\nqty\ndocdate\n");
    TFrameSQL frame(sd.get(), &fields, r.field, r.value);
    frame.Parser = parser.get();
    EXPECT_EQ(Failure([&] { frame.FrameSQL(); }), r.message) << r.value;
  }
}

TEST_P(FrameSQLRows, PlaceholdersTakeOutsideValuesAsData) {
  parser->RegisterOutsideVar("who", 'c', "x' or '1'='1");
  parser->RegisterOutsideVar("picked", 'c', "'S-1','O''Neil'");
  parser->RegisterOutsideVar("trick", 'c', "'S-1') or ('1'='1");
  parser->RegisterOutsideVar("nested", 'c', "{inner}");
  parser->RegisterVar("inner", 'c', "'S-1'");
  parser->RegisterVar("filter", 'c', "docno = {inner}");
  parser->RegisterVar("loop", 'c', "{loop}");
  parser->RegisterVar("empty", 'n', "");
  const std::string base = "select salesid from sales where transid = 'sale' and ";
  struct Case {
    std::string where, ids;
  } cases[] = {
      {"docno = '{who}'", ""},
      {"docno = {who}", ""},
      {"docno = {nested}", ""},
      {"{filter}", "101"},
      {"docno = { inner }", "101"},
      {"docno in (:picked)", "101,102"},
      {"docno in (:trick)", ""},
      {"docno in (:absent)", ""},
      {"salesid > {empty}", "101,102,103"},
      // A closing brace before the opening one is text.
      {"docno <> '}' and docno = {inner}", "101"},
  };
  for (const Case& c : cases) {
    TFrameSQL frame(sd.get(), &fields, "", "");
    frame.Parser = parser.get();
    const std::string sql = frame.FillCompanyParams(base + c.where + " order by salesid");
    EXPECT_EQ(Ids(sql), c.ids) << c.where << ": " << sql;
  }
  TFrameSQL frame(sd.get(), &fields, "", "");
  frame.Parser = parser.get();
  EXPECT_EQ(Failure([&] { frame.FillCompanyParams(base + "docno = {inner"); }), "Invalid SQL");
  EXPECT_NE(Failure([&] { frame.FillCompanyParams(base + "docno = {loop}"); }).find("substituted more than"),
            std::string::npos);
}

QV_ON_EVERY_ENGINE(FrameSQLRows);

}  // namespace
}  // namespace qv::testing
