// Definitions over a scratch project on every test engine: stored forms read
// through the provider, and datasets that run on the project's connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Builds TStructDef objects through the fixture's provider and walks the datasets that their
// fields carry in QSelect. One test reads rows from a table by a field's query; the other two read
// fixed lists written in the form itself. Those two set gf.IsService before building, because the
// flag decides whether a list is kept in a cache file.
class StructDbTest : public ProviderTest {
 protected:
  // An unreadable file marks the test failed but does not stop it, so the caller goes on with an
  // empty text.
  static std::string FixtureText(const std::string& file) {
    const std::string text = TestDataText("/structures/" + file);
    if (text.empty()) ADD_FAILURE() << "cannot read " << file;
    return text;
  }
  // A comma follows each value, so an empty one shows as two commas in a row. Rewinding first lets
  // the same dataset be read again for another column.
  static std::string Values(TXDS& ds, const std::string& column) {
    std::string joined;
    for (ds.first(); !ds.eof(); ds.next()) joined += ds.fieldbyname(column).AsString() + ",";
    return joined;
  }
};

TEST_P(StructDbTest, StoredFormIsReadThroughTheProviderAndItsSelectListRunsOnTheProject) {
  auto doc = ParseXmlText(FixtureText("master_detail.xml"));
  // Stored as "sorder" but asked for below as "SOrder", so the lookup has to ignore case.
  provider->SetStructure("tstructs", "sorder", "Sales order", *doc, false);
  Exec("create table customers (custname varchar(30), custcode varchar(10), active varchar(1))");
  // Zeta goes in before Acme and Gone is marked F, so the expected "Acme,Zeta," depends on the
  // field's query to sort and filter.
  Exec("insert into customers values ('Zeta', 'z1', 'T'), ('Acme', 'a1', 'T'), ('Gone', 'g1', 'F')");

  TStructDef sd(provider.get(), "SOrder", "", "");
  EXPECT_EQ(sd.Transid, "sorder");
  EXPECT_EQ(sd.frames.size(), 3u);
  const pFld customer = sd.GetField("customer");
  ASSERT_TRUE(customer && customer->QSelect);
  customer->QSelect->open();
  EXPECT_EQ(Values(*customer->QSelect, "custname"), "Acme,Zeta,");
  EXPECT_EQ(Values(*customer->QSelect, "custcode"), "a1,z1,");

  // A null document takes the fetching path, which must give as many fields, and the same
  // exception for an unknown form, as the constructor without a document.
  TStructDef fetched(provider.get(), "sorder", "", "", nullptr);
  EXPECT_EQ(fetched.flds.size(), sd.flds.size());
  EXPECT_THROW(TStructDef(provider.get(), "unknown", "", ""), QvException);
  EXPECT_THROW(TStructDef(provider.get(), "unknown", "", "", nullptr), QvException);
}

TEST_P(StructDbTest, FixedListIsBuiltOnTheEnginesEmptyListQueryAndReadBackFromItsCache) {
  auto form = [](const std::string& values) {
    return "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3>"
           "<a5>t</a5></dc1><kind cat=\"field\"><a1>kind</a1><a3>c</a3><a6>select</a6><a7><a25>" +
           values + "</a25></a7></kind></root>";
  };
  auto parse = [](const std::string& xml) {
    return TXmlDocPtr(ParseXmlText(xml).release());
  };
  dbm->gf.IsService = false;
  // The name passed to the constructor is empty, so "t1" in the file name comes from the form's
  // header and "kind" from the field.
  const std::filesystem::path cache = startPath / "Structures" / "app" / "t1_kind.cds";

  TStructDef built(provider.get(), "", "", "", parse(form("<v>Retail</v><v/><v>Whole &amp; sale</v>")));
  TXDS& list = *built.flds[0]->QSelect;
  EXPECT_EQ(list.GetSqlText(), dbm->gf.nullcds);
  ASSERT_EQ(list.FieldCount(), 1u);
  EXPECT_EQ(list.RecordCount(), 3u);  // the query's own empty row is not kept
  // The empty <v/> keeps its row, and &amp; arrives decoded.
  EXPECT_EQ(Values(list, "lval"), "Retail,,Whole & sale,");
  ASSERT_TRUE(std::filesystem::exists(cache));

  // The file wins over the definition until it goes.
  TStructDef cached(provider.get(), "", "", "", parse(form("<v>Other</v>")));
  EXPECT_EQ(Values(*cached.flds[0]->QSelect, "lval"), "Retail,,Whole & sale,");
  // With the file gone, the next build has to take its rows from the definition.
  std::filesystem::remove(cache);
  TStructDef rebuilt(provider.get(), "", "", "", parse(form("<v>Other</v>")));
  EXPECT_EQ(Values(*rebuilt.flds[0]->QSelect, "lval"), "Other,");
}

// In service mode a fixed list has no cache file; its column comes from the
// engine's empty-list query, asked once: later lists do not ask again.
TEST_P(StructDbTest, FixedListsOfServiceCallsAskTheEngineOnce) {
  const std::string form =
      "<root><t2 cat=\"tstruct\"><a1>t2</a1></t2><dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>t</a5></dc1>"
      "<kind cat=\"field\"><a1>kind</a1><a3>c</a3><a6>select</a6><a7><a25><v>Retail</v><v>Trade</v></a25></a7></kind>"
      "<size cat=\"field\"><a1>size</a1><a3>c</a3><a6>select</a6><a7><a25><v>S</v><v>L</v></a25></a7></size></root>";
  dbm->gf.IsService = true;
  TStructDef first(provider.get(), "", "", "", TXmlDocPtr(ParseXmlText(form).release()));
  // A marker: it survives only if building the second definition records no statement here.
  dbm->gf.sql_query = "no statement since";
  TStructDef second(provider.get(), "", "", "", TXmlDocPtr(ParseXmlText(form).release()));
  EXPECT_EQ(dbm->gf.sql_query, "no statement since");
  for (const TStructDef* sd : {&first, &second}) {
    ASSERT_EQ(sd->flds.size(), 2u);
    TXDS& kinds = *sd->flds[0]->QSelect;
    ASSERT_EQ(kinds.FieldCount(), 1u);
    EXPECT_EQ(Values(kinds, "lval"), "Retail,Trade,");
    EXPECT_EQ(Values(*sd->flds[1]->QSelect, "lval"), "S,L,");
  }
  EXPECT_FALSE(std::filesystem::exists(startPath / "Structures"));
}

// TEST_P only defines the tests; they run once instantiated with engines.
QV_ON_EVERY_ENGINE(StructDbTest);

}  // namespace
}  // namespace qv::testing
