// The definition upgrade over stored forms (the form catalogue) and reports
// (a fixture template) on every test engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uPropsXML.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structuretools/uStructUpgrade.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class StructUpgradeTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    catalogue = TPropsXML().ConstructXML();
    const std::string text = TestDataText("/structures/ivtemplate.xml");
    if (text.empty()) ADD_FAILURE() << "cannot read ivtemplate.xml";
    iviewTemplate = TStructUpgrade::Doc(ParseXmlText(text).release());
    KeepTrace();
  }
  // A component named `name` of kind `cat` with every catalogue property of
  // its kind but those in `without`, each with its default.
  std::string Component(const std::string& name, const std::string& cat, std::vector<std::string> without = {},
                        const std::string& extra = "") {
    std::string out = "<" + name + " cat=\"" + cat + "\">";
    for (pugi::xml_node p : Entry(LowerCase(cat)).children()) {
      bool skip = false;
      for (const std::string& w : without) skip = skip || w == p.name();
      if (!skip) out += "<" + std::string(p.name()) + ">" + XmlEscaped(p.text().get()) + "</" + p.name() + ">";
    }
    return out + extra + "</" + name + ">";
  }
  pugi::xml_node Entry(const std::string& kind) { return catalogue->document_element().child(kind.c_str()); }
  std::string LastName(const std::string& kind) { return Entry(kind).last_child().name(); }
  static std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
  }
  void Store(const char* sname, const std::string& name, const std::string& caption, const std::string& xml) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure(sname, name, caption, *doc, false);
  }
  // Child element names of the node at `path` of the stored definition.
  std::string Names(const char* sname, const std::string& name, const char* path) {
    TXmlDoc doc = provider->GetStructure(sname, name, "", "");
    std::string out;
    for (pugi::xml_node c : doc->select_node(path).node().children()) out += std::string(out.empty() ? "" : ",") + c.name();
    return out;
  }
  std::string Text(const char* sname, const std::string& name, const char* path) {
    TXmlDoc doc = provider->GetStructure(sname, name, "", "");
    return doc->select_node(path).node().text().get();
  }
  std::string CatalogueNames(const std::string& kind) {
    std::string out;
    for (pugi::xml_node c : Entry(kind).children()) out += std::string(out.empty() ? "" : ",") + c.name();
    return out;
  }
  std::vector<std::string> Run() {
    std::vector<std::string> shown;
    TStructUpgrade up;
    up.qvp = provider.get();
    up.ReportTemplate = iviewTemplate;
    int steps = 0;
    up.pb = [&] { ++steps; };
    up.ShowMessage = [&](const std::string& m) { shown.push_back(m); };
    up.Execute();
    lastSteps = steps;
    return shown;
  }
  std::shared_ptr<pugi::xml_document> catalogue;
  TStructUpgrade::Doc iviewTemplate;
  int lastSteps = 0;
};

// Properties the catalogue does not list are kept while they hold a value
// (readers take some of them) and dropped when empty.
TEST_P(StructUpgradeTest, FormsKeepValuedUnknownAndGainMissingPropertiesAndAFailedOneIsSkipped) {
  const std::string fieldLess = Entry("field").first_child().next_sibling().name();  // the second code
  Store("tstructs", "fa", "A form",
        "<root name=\"fa\">" + Component("hdr", "tstruct", {"a20"}) + Component("dc1", "dc", {LastName("dc")}) +
            Component("qty", "Field", {fieldLess}, "<zz1>x</zz1><zz2>y</zz2>") +
            "<act cat=\"actions\"><zz3>z</zz3></act><odd><zz4/></odd></root>");
  Store("tstructs", "fb", "B same", "<root name=\"fb\">" + Component("hdr", "tstruct") + "</root>");
  Store("tstructs", "fd", "D last",
        "<root name=\"fd\">" + Component("hdr", "tstruct", {}, "<zz5/>") + "</root>");
  Exec("insert into tstructs (name, caption, props, blobno) values ('fc', 'C broken', 'not xml', 1)");
  Exec("update tstructs set updatedby = 'untouched' where name = 'fb'");
  dbm->gf.userroles = "clerk";  // granted nothing

  const std::vector<std::string> shown = Run();

  EXPECT_EQ(dbm->gf.userroles, "clerk");
  EXPECT_EQ(Names("tstructs", "fa", "/root/qty"), CatalogueNames("field") + ",zz1,zz2");
  EXPECT_EQ(Text("tstructs", "fa", "/root/qty/zz2"), "y");
  EXPECT_EQ(Names("tstructs", "fa", "/root/dc1"), CatalogueNames("dc"));
  EXPECT_EQ(Names("tstructs", "fa", "/root/hdr"), CatalogueNames("tstruct"));
  EXPECT_EQ(Text("tstructs", "fa", "/root/hdr/a20"), "False");   // added
  EXPECT_EQ(Text("tstructs", "fb", "/root/hdr/a20"), Entry("tstruct").child("a20").text().get());  // kept
  EXPECT_EQ(Names("tstructs", "fa", "/root/act"), "zz3");
  EXPECT_EQ(Names("tstructs", "fa", "/root/odd"), "zz4");
  EXPECT_EQ(Scalar("select updatedby from tstructs where name = 'fb'"), "untouched");
  // The broken form is reported and the one after it still upgraded.
  EXPECT_EQ(Names("tstructs", "fd", "/root/hdr"), CatalogueNames("tstruct"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error in upgrading tstruct C broken(fc).");
  EXPECT_EQ(TraceLinesStartingWith("Error in upgrading tstruct C broken(fc)."), 1);
  // The broken one fails at reading, before its trace and step.
  EXPECT_EQ(TraceLinesStartingWith("Upgrading TStruct "), 3);
  EXPECT_EQ(TraceLinesStartingWith("Structure upgradation is over"), 1);
  EXPECT_EQ(lastSteps, 3);
}

TEST_P(StructUpgradeTest, ReportsFollowTheTemplateAndKeepWhatTheyHold) {
  Store("iviews", "ra", "A report",
        "<root><v cat=\"iview\"><a2>Cap</a2><zz>x</zz><b1>Verdana</b1><b2/></v><q cat=\"querycol\"><a2>item</a2></q>"
        "<c cat=\"column\"><a2>v</a2><a69>keep</a69><a9>f</a9></c>"
        "<s cat=\"subtotals\"><adv/><x9>u</x9></s><b cat=\"buttons\"><zz/></b><o cat=\"Sql\"><zz/></o></root>");
  Run();
  // The font name stays (the report's headings are drawn in it); an empty
  // unknown property goes.
  EXPECT_EQ(Names("iviews", "ra", "/root/v"), "a0,a2,a3,zz,b1");
  EXPECT_EQ(Text("iviews", "ra", "/root/v/b1"), "Verdana");
  EXPECT_EQ(Text("iviews", "ra", "/root/v/a2"), "Cap");
  EXPECT_EQ(Text("iviews", "ra", "/root/v/a3"), "def3");
  EXPECT_EQ(Names("iviews", "ra", "/root/q"), "a1,a2,a3,a69");  // the template has a69
  EXPECT_EQ(Names("iviews", "ra", "/root/c"), "a2,a3,a4,a69,a9");  // it has not: kept
  EXPECT_EQ(Text("iviews", "ra", "/root/c/a69"), "keep");
  EXPECT_EQ(Names("iviews", "ra", "/root/s"), "a1,a4,adv,x9");
  EXPECT_EQ(Names("iviews", "ra", "/root/b"), "zz");
  EXPECT_EQ(Names("iviews", "ra", "/root/o"), "zz");  // kinds are exact in reports
}

TEST_P(StructUpgradeTest, AMissingTemplateIsAnErrorAndTheRolesComeBack) {
  dbm->gf.userroles = "clerk";
  for (auto doc : {TStructUpgrade::Doc(), TStructUpgrade::Doc(ParseXmlText("<root><iview/></root>").release())}) {
    TStructUpgrade up;
    up.qvp = provider.get();
    up.ReportTemplate = doc;
    try {
      up.Execute();
      ADD_FAILURE() << "no error";
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "The report property template is not available");
    }
    EXPECT_EQ(dbm->gf.userroles, "clerk");
  }
}

QV_ON_EVERY_ENGINE(StructUpgradeTest);

}  // namespace
}  // namespace qv::testing
