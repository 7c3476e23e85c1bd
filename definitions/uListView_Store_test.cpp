// The list-view store on every engine: own and shared saves, the spread of a
// shared save into the users' own views, the refused name, Remove and the
// cache files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "definitions/uListView.h"
#include "metadata/uProviderTestFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Adds to ProviderTest the form document the views are built from, the cache folder, and helpers
// that store and read rows of lviews. The form is a fixture member because each TListView made by
// View holds a node of it.
class ListViewStore : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp ends only that function, so without this check the set-up would go
    // on for a skipped test.
    if (IsSkipped()) return;
    form.load_string(TestDataText("/definitions/listview/form.xml").c_str());
    // Touch opens files with ofstream, which does not create folders, so the folder has to exist
    // first.
    fs::create_directories(Cache(""));
  }
  // The tests name cache files as view, lviews and user: sorder.lviews.ann belongs to ann's sorder
  // view.
  fs::path Cache(const std::string& file) const { return startPath / "Structures" / "app" / file; }
  void Touch(const fs::path& file) { std::ofstream(file) << "cached"; }
  // Sets the fields only and leaves Init to the caller. The view keeps the address of doc, so doc
  // must outlive it.
  std::unique_ptr<TListView> View(pugi::xml_document& doc, const std::string& uname,
                                  TListViewVariant variant = TListViewVariant::Action) {
    auto lv = std::make_unique<TListView>(variant);
    lv->Qvp = provider.get();
    lv->xml = &doc;
    lv->orgNode = form.document_element();
    lv->name = "sorder";
    lv->caption = "Sales order";
    lv->uname = uname;
    lv->ptable = "orders";
    lv->source = "docno";
    return lv;
  }
  // A user's own view stored straight through the provider.
  void StoreOwn(const std::string& user, const std::string& text) {
    // TListView::Save puts an own view under the session user, so rows for ann and bob have to be
    // written through the provider, which takes the user as given.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    provider->SetStructure("lviews", "sorder", "Sales order", user, doc, false);
  }
  // Reads the SQL back through the provider, so the checks see what was stored and not a document
  // still in memory.
  std::string StoredView(const std::string& user) {
    TXmlDoc doc = provider->GetStructure("lviews", "sorder", "", "", user);
    return doc->document_element().child("row1").child("a2").text().get();
  }
  // Lists the querycol nodes in document order, each followed by a comma, so an expected text ends
  // in a comma too.
  std::string Columns(const std::string& user) {
    TXmlDoc doc = provider->GetStructure("lviews", "sorder", "", "", user);
    std::string names;
    for (pugi::xml_node c : doc->document_element().children())
      if (std::string_view(c.attribute("cat").value()) == "querycol") names += std::string(c.name()) + ",";
    return names;
  }
  pugi::xml_document form;
};

// One shared save has to show both outcomes: ann's view differs after a refresh, so her row is
// rewritten and her cache file deleted, while bob's row and file stay.
TEST_P(ListViewStore, SharedSaveSpreadsIntoChangedOwnViewsOnly) {
  // ann's view holds a column the form no longer has, beside the fixed columns.
  StoreOwn("ann",
           "<root><docno cat=\"querycol\"/><oldfield cat=\"querycol\"/><recordid cat=\"querycol\"/>"
           "<wkstatus cat=\"querycol\"/><createdby cat=\"querycol\"/><cancelremarks cat=\"querycol\"/>"
           "<row1 cat=\"sql\"><a2>select a1.ordersid recordid,a1.docno,a1.oldfieldname,a1.oldfield,"
           "a1.createdby from orders a1 where a1.oldfield &gt; 0</a2></row1></root>");
  // bob's view is what a refresh makes of it already: it must stay untouched.
  pugi::xml_document bobDoc;
  bobDoc.load_string("<root><docno cat=\"querycol\"/><row1 cat=\"sql\"><a2>select a1.docno from orders a1</a2></row1></root>");
  // Refreshed twice: a refresh keeps selfhyp first and appends the form's links.
  View(bobDoc, "bob")->GetXML();
  View(bobDoc, "bob")->GetXML();
  // GetXML also gives columns hl__ links, which RefreshHyperlinks removes and does not rebuild by
  // itself. They are taken out here so that the stored document equals a refreshed one.
  for (pugi::xml_node link = bobDoc.document_element().child("hyperlinks").first_child(); link;) {
    // Read before the removal, because a removed node no longer leads to its sibling.
    pugi::xml_node next = link.next_sibling();
    if (std::string_view(link.name()).rfind("hl__", 0) == 0) link.parent().remove_child(link);
    link = next;
  }
  provider->SetStructure("lviews", "sorder", "Sales order", "bob", bobDoc, false);
  // The marker is read back after the save to show whether bob's row was written again.
  Exec("update lviews set updatedon = 'untouched' where username = 'bob'");
  for (const char* file : {"sorder.lviews.ann", "sorder.lviews.bob", "sorder.lviews.all", "sorder.lviews.admin"})
    Touch(Cache(file));

  pugi::xml_document shared;
  shared.load_string("<root/>");
  // The user name all makes this a shared save; with another name the row would go to the session
  // user and no other view would be the subject.
  auto lv = View(shared, "all");
  lv->Init();
  lv->ViewDefaultProperties("orders");
  lv->ViewDefaultSqlProperties("select a1.ordersid recordid,a1.docno from orders a1");
  lv->RecordidCol();
  lv->Save();

  EXPECT_EQ(Columns("ann"), "docno,recordid,wkstatus,createdby,cancelremarks,");
  // Only the whole item goes: not "oldfield" inside "oldfieldname" or the condition.
  EXPECT_EQ(StoredView("ann"),
            "select a1.ordersid recordid,a1.docno,a1.oldfieldname,a1.createdby from orders a1 where a1.oldfield > 0");
  EXPECT_EQ(Scalar("select updatedon from lviews where username = 'bob'"), "untouched");
  EXPECT_FALSE(fs::exists(Cache("sorder.lviews.ann")));
  EXPECT_TRUE(fs::exists(Cache("sorder.lviews.bob")));
  // In service mode the publishing variant keeps the shared cache files.
  EXPECT_TRUE(fs::exists(Cache("sorder.lviews.all")));
  EXPECT_TRUE(fs::exists(Cache("sorder.lviews.admin")));
  EXPECT_EQ(Rows("select name, caption, username, transid from lviews where username = 'all'"),
            "sorder|Sales order|all|sorder;");
  // ann's view got the form's links and the self link.
  TXmlDoc ann = provider->GetStructure("lviews", "sorder", "", "", "ann");
  EXPECT_STREQ(ann->document_element().child("hyperlinks").child("selfhyp").attribute("source").value(), "docno");
}

// With no own views stored, the save writes just the shared row. The variant decides about the
// cache files of all and admin: Action leaves them, Report and Form delete them.
TEST_P(ListViewStore, SharedSaveAloneAndTheServicesCacheFiles) {
  struct Case {
    TListViewVariant variant;
    bool filesDeleted;
  } cases[] = {{TListViewVariant::Action, false}, {TListViewVariant::Report, true}, {TListViewVariant::Form, true}};
  for (const Case& c : cases) {
    Touch(Cache("sorder.lviews.all"));
    Touch(Cache("sorder.lviews.admin"));
    Touch(Cache("sorder.lviews.other"));
    pugi::xml_document shared;
    shared.load_string("<root/>");
    auto lv = View(shared, "all", c.variant);
    lv->Init();
    lv->Save();
    // Stays 1 through the three rounds, since a save replaces the row of the same name and user.
    EXPECT_EQ(Scalar("select count(*) from lviews"), "1");
    EXPECT_EQ(fs::exists(Cache("sorder.lviews.all")), !c.filesDeleted);
    EXPECT_EQ(fs::exists(Cache("sorder.lviews.admin")), !c.filesDeleted);
    // This file belongs to neither all nor admin, so it survives in each variant.
    EXPECT_TRUE(fs::exists(Cache("sorder.lviews.other")));
  }
}

// The name somebody does not become the owner: the row lands under admin, the session user. The
// passed document is itself changed and gains the selfhyp link, but an own view gets no toolbar.
TEST_P(ListViewStore, OwnSaveGoesUnderTheSessionUser) {
  pugi::xml_document own;
  own.load_string("<root/>");
  auto lv = View(own, "somebody");
  lv->Init();
  lv->Save();
  EXPECT_EQ(Rows("select name, caption, username from lviews"), "sorder|Sales order|admin;");
  EXPECT_FALSE(own.document_element().child("comps"));
  EXPECT_TRUE(own.document_element().child("hyperlinks").child("selfhyp"));
}

// The reserved name is matched without regard to case, as ReSource shows, and is refused for
// shared and own saves alike.
TEST_P(ListViewStore, TheReservedNameFailsAndStoresNothing) {
  for (const char* uname : {"all", "somebody"}) {
    pugi::xml_document doc;
    doc.load_string("<root/>");
    auto lv = View(doc, uname);
    lv->name = "ReSource";
    lv->Init();
    EXPECT_EQ(FailureOf([&] { lv->Save(); }),
              "Resource is an reserved word..Use another name to save the structure..");
  }
  EXPECT_EQ(Scalar("select count(*) from lviews"), "0");
}

// Remove takes the rows of all users for the name, but of the cache files just those of all and
// admin: ann's file stays although her row goes.
TEST_P(ListViewStore, RemoveDeletesEveryRowOfTheNameAndOnlyItsOwnCacheFiles) {
  StoreOwn("ann", "<root/>");
  StoreOwn("bob", "<root/>");
  pugi::xml_document other;
  other.load_string("<root/>");
  // The name sorders begins with sorder, so its surviving row shows that names are compared whole.
  provider->SetStructure("lviews", "sorders", "", "all", "sorders", other, false);
  pugi::xml_document shared;
  shared.load_string("<root/>");
  provider->SetStructure("lviews", "sorder", "", "all", "sorder", shared, false);
  for (const char* file : {"sorder.lviews.ann", "sorder.lviews.all", "sorder.lviews.admin"}) Touch(Cache(file));
  // Names that would lead out of the cache folder delete nothing there.
  Touch(startPath / "Structures" / "x.lviews.all");

  // Remove gets by with the provider and the name, so no document, form or Init is set up.
  TListView lv;
  lv.Qvp = provider.get();
  lv.name = "sorder";
  lv.Remove();
  EXPECT_EQ(Rows("select name, username from lviews"), "sorders|all;");
  EXPECT_FALSE(fs::exists(Cache("sorder.lviews.all")));
  EXPECT_FALSE(fs::exists(Cache("sorder.lviews.admin")));
  EXPECT_TRUE(fs::exists(Cache("sorder.lviews.ann")));

  // Seen from Structures/app, both ../x and a/../../x lead to Structures/x.lviews.all, the file
  // touched above.
  for (const char* name : {"../x", "..", "a/../../x"}) {
    TListView outside;
    outside.Qvp = provider.get();
    outside.name = name;
    outside.Remove();
  }
  EXPECT_TRUE(fs::exists(startPath / "Structures" / "x.lviews.all"));
  EXPECT_EQ(Rows("select name, username from lviews"), "sorders|all;");
}

QV_ON_EVERY_ENGINE(ListViewStore);

}  // namespace
}  // namespace qv::testing
