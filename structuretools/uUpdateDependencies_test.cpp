// The relations rebuild over stored fixture forms on every test engine: the
// relation rows, the dependents lists and SQL attributes written back, the
// whole-form transaction, the role list and a second run.
#include <gtest/gtest.h>

#include <string>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structuretools/uUpdateDependencies.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class RelationsTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    Exec("drop table if exists qvrelations");
    Exec("create table qvrelations (mstruct varchar(5), dstruct varchar(5), mfield varchar(50), "
         "dfield varchar(50), rtype varchar(2))");
    const std::string text = TestDataText("/structures/relations.xml");
    if (text.empty()) ADD_FAILURE() << "cannot read relations.xml";
    Store("rel", text);
    Store("ok2", "<root name=\"ok2\" caption=\"Quote\"><a cat=\"field\"><a3>N</a3></a>"
                 "<b cat=\"field\"><a3>N</a3><a13>a * 2</a13></b></root>");
    // a13 holding an element makes the rebuild of this form fail.
    Store("bad", "<root name=\"bad\" caption=\"Bad\"><a cat=\"field\"><a3>C</a3></a>"
                 "<b cat=\"field\"><a3>C</a3><a13><x/></a13><a58><e>kept</e></a58></b></root>");
    Exec("insert into qvrelations values ('bad', 'bad', 'q', 'w', 'ex')");
  }
  void Store(const std::string& name, const std::string& xml) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure("tstructs", name, "c", *doc, false);
  }
  std::string Stored(const std::string& name, const char* path) {
    TXmlDoc doc = provider->GetStructure("tstructs", name, "", "");
    pugi::xpath_node n = doc->select_node(path);
    if (n.attribute()) return n.attribute().value();
    return n.node() ? XmlText(n.node()) : std::string("<none>");
  }
  std::string Rows() {
    return ProviderTest::Rows(
        "select mstruct, dstruct, mfield, dfield, rtype from qvrelations order by mstruct, rtype, mfield, dfield");
  }
  void Rebuild() {
    TUDependencies deps;
    deps.Qvprovider = provider.get();
    deps.UpdateDependencies();
  }
};

TEST_P(RelationsTest, RelationsAndListsAreRebuiltForEveryFormWhateverTheRoles) {
  dbm->gf.userroles = "clerk";  // granted no form
  Rebuild();
  EXPECT_EQ(dbm->gf.userroles, "clerk");
  const std::string expected =
      "bad|bad|q|w|ex;"  // the failed form keeps its rows
      "ok2|ok2|a|b|ex;"
      "rel|rel|a|b|ex;rel|rel|a|z|fl;rel|rel|a|s|sp;rel|rel|z|s|sp;rel|rel|a|b|vx;";
  EXPECT_EQ(Rows(), expected);

  // Lists under the parents' a58, including one that a field before it wrote.
  EXPECT_EQ(Stored("rel", "/root/a/a58"), "<a58><s>s</s><e>b</e><f>z</f></a58>");
  EXPECT_EQ(Stored("rel", "/root/z/a58"), "<a58><s>s</s></a58>");
  EXPECT_EQ(Stored("rel", "/root/s/a58"), "<a58/>");
  EXPECT_EQ(Stored("ok2", "/root/a/a58"), "<a58><e>b</e></a58>");

  // SQL attributes.
  EXPECT_EQ(Stored("rel", "/root/s/a7/a22/@param"), "y");
  EXPECT_EQ(Stored("rel", "/root/s/a7/a22/@pcount"), "2");
  EXPECT_EQ(Stored("rel", "/root/s/a7/a22/@firesql"), "False");
  EXPECT_EQ(Stored("rel", "/root/z/a7/a22/@param"), "n");
  EXPECT_EQ(Stored("rel", "/root/z/a7/a22/@firesql"), "False");  // kept
  EXPECT_EQ(Stored("rel", "/root/fg/a5/@plist"), "b");
  EXPECT_EQ(Stored("rel", "/root/fg/a5/@pcount"), "1");
  EXPECT_EQ(Stored("rel", "/root/fg/a5/@param"), "y");
  EXPECT_EQ(Stored("rel", "/root/e/a7"), "<a7><a22 param=\"n\" pcount=\"0\"/></a7>");
  EXPECT_EQ(Stored("rel", "/root/e/a58"), "<a58/>");

  // The failed form's document is as it was.
  EXPECT_EQ(Stored("bad", "/root/b/a58"), "<a58><e>kept</e></a58>");
  EXPECT_EQ(Stored("bad", "/root/b/a7"), "<none>");
}

TEST_P(RelationsTest, ASecondRunLeavesTheSameRowsAndDocuments) {
  Rebuild();
  const std::string rows = Rows();
  const std::string doc = Stored("rel", "/root");
  Rebuild();
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(Stored("rel", "/root"), doc);
}

TEST_P(RelationsTest, AnSqlWithoutParametersGetsFireSqlAndNoProviderIsAnError) {
  Store("np", "<root name=\"np\"><a cat=\"field\"><a3>C</a3><a7><a22>select 1</a22></a7></a></root>");
  // Longer than mstruct: its rows fail, the rest of the form still stands.
  Store("longform", "<root name=\"longform\"><a cat=\"field\"><a3>N</a3></a>"
                    "<b cat=\"field\"><a3>N</a3><a13>a + 1</a13></b></root>");
  Rebuild();
  EXPECT_EQ(Stored("np", "/root/a/a7/a22/@firesql"), "True");
  EXPECT_EQ(Stored("np", "/root/a/a7/a22/@pcount"), "0");
  EXPECT_EQ(Stored("longform", "/root/a/a58"), "<a58><e>b</e></a58>");

  TUDependencies none;
  try {
    none.UpdateDependencies();
    ADD_FAILURE() << "no error";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "qvprovider not assigned.");
  }
}

QV_ON_EVERY_ENGINE(RelationsTest);

}  // namespace
}  // namespace qv::testing
