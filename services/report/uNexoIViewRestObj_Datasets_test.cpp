#include <gtest/gtest.h>

#include "database/uDBTestProject.h"
#include "database/uXDS.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {
namespace {

class DatasetConvertersTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    dbm = project->Manager(false, false);
    dbm->gf.DoDebug.Msg = [this](const std::string& line) { trace.push_back(line); };
    worker.dbm = dbm.get();
  }
  void TearDown() override { worker.dbm = nullptr; }

  // Two rows of every kind of value the converters treat apart.
  std::unique_ptr<TXDS> Rows(const std::string& where = "") {
    const bool pg = project->dbType == "postgre";
    const std::string ts = pg ? "timestamp" : "datetime";
    const std::string q = pg ? "\"" : "`";
    // MariaDB reads a backslash in a literal as an escape.
    const std::string backslash = pg ? "\\" : "\\\\";
    const std::string row =
        "select 1 as " + q + "QVRNUM" + q + ", 2 as " + q + "QvRnum" + q + ", 3 as qvrnum, " +
        "null as nothing, '' as blank, cast('2024-03-05' as " + ts + ") as midnight, " +
        "cast('2024-03-05 14:30:00' as " + ts + ") as afternoon, cast('14:30:00' as time) as clock, " +
        "cast(12.50 as decimal(10,2)) as amount, 'Zoë \"q\" " + backslash + "' as " + q + "Name" + q +
        " from (select 1 as one) d";
    auto x = dbm->GetXDS();
    x->SetBuffered(true);
    x->SetSqlText(where.empty() ? row + " union all " + row : row + " " + where);
    x->open();
    trace.clear();
    return x;
  }

  std::unique_ptr<TDBManager> dbm;
  std::vector<std::string> trace;
  TNexoIViewObj worker;
};

// Every value is a string; the row number is left out in any case; null and
// empty read "*"; dates take the short date and the time unless midnight; a
// time-only column stays a time; rows with equal names stay apart.
TEST_P(DatasetConvertersTest, RowsBecomeStringMembersAndElements) {
  auto rows = Rows();
  const Json expected = Json::parse(R"({"nothing":"*","blank":"*","midnight":"05/03/2024",
      "afternoon":"05/03/2024 14:30:00","clock":"14:30:00","amount":"12.5","Name":"Zoë \"q\" \\"})");
  const Json array = worker.DatasetToJSONArray(*rows);
  EXPECT_EQ(array, Json::array({expected, expected}));
  EXPECT_TRUE(rows->eof());
  EXPECT_EQ(trace, std::vector<std::string>{"CDS Record Count : 2"});

  pugi::xml_document doc;
  pugi::xml_node response = doc.append_child("response");
  worker.DatasetToXMLRows(*rows, response);
  EXPECT_TRUE(rows->eof());
  ASSERT_EQ(std::distance(response.children().begin(), response.children().end()), 2);
  for (pugi::xml_node row : response.children()) {
    EXPECT_STREQ(row.name(), "row");
    std::vector<std::pair<std::string, std::string>> got;
    for (pugi::xml_node c : row.children()) got.emplace_back(c.name(), c.text().get());
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& [k, v] : expected.items()) want.emplace_back(k, v.get<std::string>());
    EXPECT_EQ(got, want);
  }
}

TEST_P(DatasetConvertersTest, NoRowsGiveAnEmptyArrayAndNoElements) {
  auto rows = Rows("where 1 = 0");
  EXPECT_EQ(worker.DatasetToJSONArray(*rows), Json::array());
  pugi::xml_document doc;
  pugi::xml_node response = doc.append_child("response");
  worker.DatasetToXMLRows(*rows, response);
  EXPECT_FALSE(response.first_child());
  EXPECT_EQ(trace, (std::vector<std::string>{"CDS Record Count : 0", "CDS Record Count : 0"}));
}

// A column name that cannot name an element fails the call instead of
// writing a malformed document.
TEST_P(DatasetConvertersTest, ColumnNameThatIsNoElementNameRaises) {
  auto x = dbm->GetXDS();
  x->SetBuffered(true);
  x->SetSqlText(project->dbType == "postgre" ? "select 1 as \"1st\"" : "select 1 as `1st`");
  x->open();
  pugi::xml_document doc;
  EXPECT_ANY_THROW(worker.DatasetToXMLRows(*x, doc.append_child("response")));
  EXPECT_EQ(worker.DatasetToJSONArray(*x), Json::parse(R"([{"1st":"1"}])"));
}

QV_ON_EVERY_ENGINE(DatasetConvertersTest);

// The root's attributes in document order, children ignored; the answer text
// carries backslashes and quotes so that the client reads the stored text.
TEST(XMLToJSON, RootAttributesInDocumentOrder) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<root name="sales" caption="a\&quot;b" empty=""><x y="1"/></root>)"));
  const Json answer = TNexoIViewObj::XMLToJSON(doc);
  EXPECT_EQ(answer.dump(), R"({"root":{"name":"sales","caption":"a\\\"b","empty":""}})");
  EXPECT_EQ(Json::parse(answer.dump())["root"]["caption"], "a\\\"b");

  pugi::xml_document bare;
  bare.load_string("<root/>");
  EXPECT_EQ(TNexoIViewObj::XMLToJSON(bare).dump(), R"({"root":{}})");
}

}  // namespace
}  // namespace qv
