// The step that indexes the record column of every form's frame tables, on
// every test engine: a grid table and a one-row frame table of a stored form
// get the index, the primary table and a table another form's frame names
// twice get none twice, an index that begins with the column already stands
// for it, and a second run makes nothing more.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uRecordIndex.h"
#include "metadata/uXmlText.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

class UpgradeRecordIndexesTest : public TUpgradeStepsTest {
 protected:
  // Form `name` of primary table `header` and the frame tables `frames`
  // (the first a grid), with its tables as an older publication made them.
  void StoreForm(const std::string& name, const std::string& header, const std::vector<std::string>& frames) {
    std::string xml = "<root><t1 cat=\"tstruct\"><a1>" + name + "</a1><a2>F</a2></t1><dc1 cat=\"dc\"><a1>dc1</a1>"
                      "<a3>1</a3><a5>" + header + "</a5><a6>False</a6></dc1>";
    Exec("create table " + header + " (" + header + "id numeric(16) primary key)");
    for (size_t i = 0; i < frames.size(); ++i) {
      const std::string dc = "dc" + std::to_string(i + 2);
      xml += "<" + dc + " cat=\"dc\"><a1>" + dc + "</a1><a3>" + std::to_string(i + 2) + "</a3><a5>" + frames[i] +
             "</a5><a6>" + (i == 0 ? "True" : "False") + "</a6></" + dc + ">";
      Exec("create table " + frames[i] + " (" + frames[i] + "id numeric(16) primary key, " + header +
           "id numeric(16))");
    }
    auto doc = ParseXmlText(xml + "</root>");
    provider->SetStructure("tstructs", name, name, *doc, false);
  }
  std::string Indexed(const std::string& table, const std::string& column) {
    return HasIndexOn(*provider, table, column) ? "indexed" : "none";
  }
};

TEST_P(UpgradeRecordIndexesTest, EveryFrameTableOfAStoredFormGetsItsRecordIndexOnce) {
  StoreForm("ord", "ordhdr", {"ordlines", "ordnote"});
  StoreForm("inv", "invhdr", {"invlines"});
  // An index an older hand made on the column stands for the record index.
  Exec("create index invlines_by_record on invlines (invhdrid)");
  RunStep("AddRecordIndexes");
  EXPECT_TRUE(engine->Failures().empty());
  EXPECT_EQ(Indexed("ordlines", "ordhdrid"), "indexed");
  EXPECT_EQ(Indexed("ordnote", "ordhdrid"), "indexed");
  EXPECT_EQ(Indexed("ordhdr", "ordhdrid"), "indexed") << "its primary key";
  const std::string made = "select count(*) from " +
                           std::string(OnMariaDb() ? "information_schema.statistics where table_schema = database() "
                                                     "and lower(index_name) like 'qvrec%'"
                                                   : "pg_indexes where schemaname = current_schema() and "
                                                     "indexname like 'qvrec%'");
  EXPECT_EQ(Scalar(made), "2") << "the invoice lines keep the index they had";
  RunStep("AddRecordIndexes");
  EXPECT_EQ(Scalar(made), "2");
}

QV_ON_EVERY_ENGINE(UpgradeRecordIndexesTest);

}  // namespace
}  // namespace qv
