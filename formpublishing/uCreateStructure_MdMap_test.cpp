// The master-detail map nodes of a published form on every test engine: the
// node of a plain map, the rules that turn a vw_mdmap row into properties,
// the form service's older node, and the maps that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// The tests put design rows in through `rows`, let a TCreateStructure build the form, and judge
// the resulting document or the failure text. Root serves the builds that must succeed and Failure
// those that must be refused. Both set bSkipSaveStructureToDB and read the result from the builder
// itself, not from a stored definition.
class MdMapTest : public DesignViewsTest {
 protected:
  // The smallest form a map can hang on: one frame with two fields. The names matter, since the
  // default map row points at "qty" and "item", and qty must stay the last field because a test
  // looks for the first map right after it.
  void Form(const std::string& id) {
    rows->Form(id);
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "item", 1);
    rows->Field(id, "dc1", "qty", 2, {{"datatype", "Numeric"}});
  }
  // The node returned is a bare pugi handle into the builder's document, and the builder dies
  // here. Keeping fxml in `doc` keeps the tree alive, until the next Root call replaces it; don't
  // use a node from an earlier call after that.
  pugi::xml_node Root(const std::string& id) {
    TCreateStructure builder(provider.get());
    builder.bSkipSaveStructureToDB = true;
    builder.FName = id;
    builder.SaveStructure(id);
    doc = builder.fxml;
    return doc->document_element();
  }
  // The failure of building `id` and the builder's errstr after it.
  std::pair<std::string, std::string> Failure(const std::string& id) {
    TCreateStructure builder(provider.get());
    builder.bSkipSaveStructureToDB = true;
    builder.FName = id;
    try {
      builder.SaveStructure(id);
    } catch (const QvException& e) {
      // errstr is copied here because the builder goes out of scope with the return.
      return {e.what(), builder.errstr};
    }
    // A build that unexpectedly succeeds gives two empty strings, which match no expected failure.
    return {};
  }
  // Maps are recognised by their cat attribute, since their element names are free. A node without
  // the attribute yields "" and is passed over; the result keeps document order.
  static std::vector<std::string> MapNames(pugi::xml_node root) {
    std::vector<std::string> names;
    for (pugi::xml_node c : root.children())
      if (std::string_view(c.attribute("cat").value()) == "mdmap") names.push_back(c.name());
    return names;
  }
  std::shared_ptr<pugi::xml_document> doc;
};

TEST_P(MdMapTest, APlainMapIsTheExpectedNodeAfterTheFieldsInViewOrder) {
  Form("stk");
  rows->MdMap("stk", "mdbal", {{"caption", "Balance"}, {"purpose", "  keeps stock  "}});
  rows->MdMap("stk", "mdval", {{"masterfield", "value"}});
  // A map of another form, which the query's stransid condition must keep out.
  rows->MdMap("other", "alien");
  const pugi::xml_node root = Root("stk");
  EXPECT_EQ(MapNames(root), (std::vector<std::string>{"mdbal", "mdval"}));
  EXPECT_STREQ(root.child("qty").next_sibling().name(), "mdbal");
  // The children stand in the order of the copied template, not of the SetChild calls: a14 is set
  // before a12 yet follows a15 here. The empty a15 shows that a map that is not extended keeps the
  // template's child. The purpose loses its outer blanks.
  EXPECT_EQ(XmlText(root.child("mdbal")),
            "<mdbal cat=\"mdmap\"><a1>mdbal</a1><a2>Balance</a2><a16>False</a16><a3>itemm</a3><a4>balance</a4>"
            "<a5>qty</a5><a6>itemname</a6><a7>item</a7><a8>itembal</a8><a9>Add</a9><a11/><a12>False</a12>"
            "<a13>True</a13><a15/><a14>0</a14><a59>keeps stock</a59><a17>False</a17><a18>False</a18></mdbal>");

  Form("bare");
  EXPECT_TRUE(MapNames(Root("bare")).empty());
}

TEST_P(MdMapTest, RowValuesBecomePropertiesByTheirRules) {
  // Each case changes a few columns of the default row and checks one property. For a3, "A (b)
  // (c)" is cut after its first bracket to "b) (c)" and then loses its last character; the
  // two-byte ending loses its continuation byte first and its lead byte next, leaving "gewicht".
  struct Case {
    const char* name;
    DesignRows::Values values;
    const char* code;
    const char* expected;
  } cases[] = {
      {"caption and transid", {{"mastertransaction", "Stock items (itemm)"}}, "a3", "itemm"},
      {"no bracket: the last character goes", {{"mastertransaction", "itemm"}}, "a3", "item"},
      {"after the first bracket", {{"mastertransaction", "A (b) (c)"}}, "a3", "b) (c"},
      {"a last character of two bytes", {{"mastertransaction", "Lager (gewicht\xc3\xa9"}}, "a3", "gewicht"},
      {"empty master", {{"mastertransaction", ""}}, "a3", ""},
      {"extended in capitals", {{"extended", "TRUE"}, {"maptext", "balance=qty"}}, "a16", "True"},
      {"extended: its map text", {{"extended", "TRUE"}, {"maptext", "balance=qty"}}, "a15", "balance=qty"},
      {"not extended: no map text", {{"extended", "false"}, {"maptext", "balance=qty"}}, "a15", ""},
      {"append", {{"append", "True"}}, "a12", "True"},
      {"append other word", {{"append", "yes"}}, "a12", "False"},
      {"empty initondel", {{"initondel", ""}}, "a13", "False"},
      {"on approve", {{"onapprove", "tRuE"}}, "a17", "True"},
      {"on reject letter", {{"onreject", "t"}}, "a18", "False"},
      {"decimals as read", {{"masterfielddec", "2"}}, "a14", "2"},
      {"control field", {{"controlfield", "posted"}}, "a11", "posted"},
      {"update type as read", {{"updatetype", "Highest"}}, "a9", "Highest"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form id per case, f1, f2 and so on, so that the single map read back is that case's
    // own.
    const std::string id = "f" + std::to_string(++n);
    Form(id);
    rows->MdMap(id, "md", c.values);
    // A missing child also reads as "", so the cases expecting "" do not prove that the element
    // exists. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(Root(id).child("md").child(c.code).text().get(), std::string(c.expected));
  }
}

TEST_P(MdMapTest, TheFormServiceKeepsTheCataloguesDecimals) {
  Form("stk");
  rows->MdMap("stk", "md", {{"masterfielddec", "3"}});
  // Must be set before Root, as AddMDMapNodes asks FormService() while building. The row's 3 is
  // then not written and a14 keeps the template's 0.
  dbm->gf.CallService = "NexoTStruct";
  EXPECT_STREQ(Root("stk").child("md").child("a14").text().get(), "0");
}

TEST_P(MdMapTest, MapsThatCannotBeWrittenFailNamingTheMap) {
  struct Case {
    const char* name;
    const char* map;
    std::string failure;
  } cases[] = {
      {"empty name", "", "MDMap() - MDMap name '' is not a valid XML element name"},
      {"leading digit", "1st", "MDMap(1st) - MDMap name '1st' is not a valid XML element name"},
      {"blank inside", "md bal", "MDMap(md bal) - MDMap name 'md bal' is not a valid XML element name"},
      {"markup", "md<x>", "MDMap(md<x>) - MDMap name 'md<x>' is not a valid XML element name"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "f" + std::to_string(++n);
    Form(id);
    // A valid map goes first, so the failure has to name the row that was being read, not simply
    // the form's first map.
    rows->MdMap(id, "good");
    rows->MdMap(id, c.map);
    const auto [failure, errstr] = Failure(id);
    EXPECT_EQ(failure, c.failure);
    // errstr holds the message without the "MDMap(...) - " prefix that the exception adds.
    EXPECT_EQ("MDMap(" + std::string(c.map) + ") - " + errstr, c.failure);
  }
  // A column the view lacks fails with the dataset's error, naming the map.
  Form("nocol");
  rows->MdMap("nocol", "md");
  // The view is rebuilt without onreject. Its `select *` still opens, so the failure comes from
  // reading the column, after the map's name is known.
  Exec("drop view vw_mdmap");
  Exec("create view vw_mdmap as select stransid, dcname, name, caption, extended, mastertransaction, masterfield, "
       "detailfield, mastersearchfield, detailsearchfield, mastertable, updatetype, controlfield, append, initondel, "
       "maptext, masterfielddec, purpose, onapprove from qvpdef_mdmap");
  const std::string failure = Failure("nocol").first;
  // Just the prefix and the column's name are checked, leaving the rest of the wording open.
  EXPECT_EQ(failure.rfind("MDMap(md) - ", 0), 0u) << failure;
  EXPECT_NE(failure.find("onreject"), std::string::npos) << failure;
}

QV_ON_EVERY_ENGINE(MdMapTest);

}  // namespace
}  // namespace qv::testing
