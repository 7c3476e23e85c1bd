// The transaction engine's objects: which structure it runs (the server's),
// what it builds for a form, its expression sets and its new-record reset.
#include "transactionengine/uDbCall.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "transactionengine/uDbCallTestFixture.h"
#include "transactionengine/uProvideLink.h"
#include "transactionengine/uTreeObj.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv::testing {
namespace {

class DbCallObjectsTest : public DbCallTest {
 protected:
  // The order form's definition as the server handed it to the client,
  // edited by `edit`.
  std::shared_ptr<pugi::xml_document> ClientDocument(
      const std::function<void(std::string&)>& edit = nullptr) {
    auto stored = provider->GetStructure("tstructs", "ord", "", "");
    std::ostringstream out;
    stored->save(out, "", pugi::format_raw);
    std::string text = out.str();
    if (edit) edit(text);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.c_str());
    return doc;
  }
  static void Rename(std::string& text) {
    const std::string from = "<a2>Order no</a2>";
    text.replace(text.find(from), from.size(), "<a2>Taken from the client</a2>");
  }
};

// The client's structure runs only when it is the stored definition, or
// when the server allows client definitions; on the full and the quick
// path; without a stored definition the form does not exist unless the
// client's may run.
TEST_P(DbCallObjectsTest, TheClientsStructureRunsOnlyWhenItIsTheStoredOneOrTheServerAllowsIt) {
  const struct {
    bool quick;
    bool edited;
    bool allowed;
    const char* caption;
  } cases[] = {
      {false, false, false, "Order no"}, {false, true, false, "Order no"},
      {true, false, false, "Order no"},  {true, true, false, "Order no"},
      {false, true, true, "Taken from the client"}, {true, true, true, "Taken from the client"},
  };
  for (const auto& c : cases) {
    dbm->gf.AllowClientDefinitions = c.allowed;
    TDbCall e;
    e.Dbm = dbm.get();
    e.qvprovider = provider.get();
    e.sxml = c.edited ? ClientDocument(Rename) : ClientDocument();
    if (c.quick) e.CreateObjects("fload", "ord", "", "", "", "");
    else e.SetTransid("ord");
    EXPECT_EQ(e.Struct->XML() == e.sxml, !c.edited || c.allowed) << c.quick << c.edited << c.allowed;
    EXPECT_EQ(e.Struct->GetField("docno")->Caption, c.caption) << c.quick << c.edited << c.allowed;
  }
  {
    dbm->gf.AllowClientDefinitions = true;
    TDbCall e;
    e.Dbm = dbm.get();
    e.qvprovider = provider.get();
    e.sxml = ClientDocument();
    e.SetTransid("nosuch");  // allowed: the client's definition is the form
    EXPECT_EQ(e.Struct->XML(), e.sxml);
  }
  dbm->gf.AllowClientDefinitions = false;
  for (bool quick : {false, true}) {
    TDbCall e;
    e.Dbm = dbm.get();
    e.qvprovider = provider.get();
    e.sxml = ClientDocument();
    EXPECT_THROW(quick ? e.CreateObjects("fload", "nosuch", "", "", "", "") : e.SetTransid("nosuch"),
                 QvException);
    EXPECT_EQ(e.Struct, nullptr);
  }
}

TEST_P(DbCallObjectsTest, AFormGetsItsObjectsOnceAndATreeWriterOnlyWhenItIsATree) {
  TDbCall& e = Engine("ord");
  TStructDef* built = e.Struct.get();
  e.SetTransid("ord");
  e.SetTransid("");
  EXPECT_EQ(e.Struct.get(), built);  // the same id or none builds nothing
  ASSERT_NE(e.Validate, nullptr);
  EXPECT_EQ(e.Validate->Parser, e.Parser.get());
  EXPECT_EQ(e.TreeObj, nullptr);
  EXPECT_FALSE(e.WorkFlow->Active);
  EXPECT_EQ(e.MDMap, nullptr);
  e.CreateMapObjects();
  ASSERT_NE(e.ProvideLink, nullptr);
  EXPECT_EQ(e.ProvideLink->WorkFlow, "approve");  // no workflow: posting as approved
  EXPECT_EQ(e.StoreData->MDMap, e.MDMap.get());
  for (const auto& rec : e.ProvideLink->StoreDataList) EXPECT_EQ(rec->StoreData->MDMap, e.MDMap.get());

  TDbCall& tree = Engine("acc");
  ASSERT_NE(tree.TreeObj, nullptr);
  EXPECT_EQ(tree.TreeObj->TreeTable, "acctree");
  EXPECT_EQ(tree.TreeObj->TreeLink, "acctreelink");
  TDbCall quick;
  quick.Dbm = dbm.get();
  quick.qvprovider = provider.get();
  quick.CreateObjects("fload", "acc", "", "", "", "");
  EXPECT_EQ(quick.TreeObj, nullptr);
}

TEST_P(DbCallObjectsTest, ExpressionSetsRunFromTheirHeader) {
  TDbCall& e = Engine("ord");
  for (const char* line : {"{onscroll dc2}", "scrolled := 2", "{aftersave}", "saved := 1",
                           "{other}", "other := 1"})
    e.Struct->ExprSetList.Add(line);
  const struct {
    const char* component;
    const char* event;
    const char* variable;
  } cases[] = {
      {"2", "OnScroll", "scrolled"},  // a frame number names the frame
      {"", " AfterSave ", "saved"},
      {"", "missing", ""},
  };
  for (const auto& c : cases) {
    e.Parser->RegisterVar("scrolled", 'n', "0");
    e.Parser->RegisterVar("saved", 'n', "0");
    e.Parser->RegisterVar("other", 'n', "0");
    e.DoEvalExprSet(c.component, c.event);
    for (const char* v : {"scrolled", "saved", "other"})
      EXPECT_EQ(e.Parser->GetVarValue(v), std::string(v) == c.variable ? (*c.component ? "2" : "1") : "0")
          << c.event << " " << v;
  }
}

TEST_P(DbCallObjectsTest, NewTransEmptiesTheRecord) {
  TDbCall& e = Engine("ord");
  PutOrder(e, "C1", "10", {{"bolt", "1", "10", "f"}});
  e.Parser->RegisterVar("recordid", 'n', "12");
  e.StoreData->RecordIdList.Add("12");
  dbm->gf.NewTrans = false;
  e.NewTrans();
  EXPECT_TRUE(e.StoreData->FieldList.empty());
  EXPECT_TRUE(e.StoreData->RecordIdList.Empty());
  EXPECT_EQ(e.Parser->GetVarValue("recordid"), "0");
  EXPECT_TRUE(dbm->gf.NewTrans);
}

QV_ON_EVERY_ENGINE(DbCallObjectsTest);

}  // namespace
}  // namespace qv::testing
