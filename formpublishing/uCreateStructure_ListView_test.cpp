// The default list view of a published form, on every engine: removed and
// built again from the structure XML, its columns, SQL and record-opening
// column.
#include <gtest/gtest.h>

#include <string>

#include "formpublishing/uCreateStructure.h"
#include "definitions/uListView.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// The tests call DeleteListView and CreateListView directly on a publisher whose fxml is loaded
// from test data, so no designer rows and no import step are involved. The results are read back
// through the provider.
class PublishedListView : public ProviderTest {
 protected:
  std::unique_ptr<TCreateStructure> Publisher(const std::string& formXml) {
    auto cs = std::make_unique<TCreateStructure>(provider.get());
    cs->FName = "sorder";
    cs->FCaption = "Sales order";
    // Without this flag DeleteListView would not read the former link, and the cases that keep it
    // could not pass.
    cs->createlview = true;
    cs->fxml = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(cs->fxml->load_string(formXml.c_str()));
    return cs;
  }
  static std::string Form() { return TestDataText("/definitions/listview/published_form.xml"); }
  // A list view row with `source` as its record-opening column.
  void StoreView(const std::string& user, const std::string& source) {
    // The row holds just the hyperlinks part, which is all that GetLviewHyperlinkField reads. The
    // user "all" makes it the shared view; another name makes it that user's own.
    pugi::xml_document doc;
    doc.load_string(("<root><hyperlinks cat=\"hyperlinks\"><selfhyp source=\"" + source +
                     "\"/></hyperlinks></root>").c_str());
    provider->SetStructure("lviews", "sorder", "", user, "sorder", doc, false);
  }
  TXmlDoc Shared() { return provider->GetStructure("lviews", "sorder", "", "", "all"); }
  // Lists the names of the querycol children in document order, each followed by a comma, so one
  // comparison checks both the set of columns and their order.
  static std::string Columns(pugi::xml_node root) {
    std::string names;
    for (pugi::xml_node c : root.children())
      if (std::string_view(c.attribute("cat").value()) == "querycol") names += std::string(c.name()) + ",";
    return names;
  }
};

TEST_P(PublishedListView, BuiltFromTheFirstFramesSavedFields) {
  // Only ann has a view here, so the shared lookup finds nothing and "party" must not become the
  // link.
  StoreView("ann", "party");
  auto cs = Publisher(Form());
  cs->DeleteListView("sorder");
  cs->CreateListView();
  EXPECT_EQ(Rows("select username, transid from lviews"), "all|sorder;");
  TXmlDoc view = Shared();
  pugi::xml_node root = view->document_element();
  // No image, unsaved, view-filter or second-frame field; the hidden one hidden.
  EXPECT_EQ(Columns(root),
            "docno,party,amount,secret,recordid,wkstatus,createdby,createdon,username,modifiedon,cancel,"
            "cancelremarks,");
  EXPECT_STREQ(root.attribute("attach").value(), "t");
  EXPECT_STREQ(root.attribute("track").value(), "f");
  EXPECT_STREQ(root.attribute("pform").value(), "t");
  // A hidden field still gets a column; it is marked hidden in a21 and not dropped.
  EXPECT_EQ(std::string(root.child("secret").child("a21").text().get()), "True");
  EXPECT_STREQ(root.child("amount").attribute("ctype").value(), "Currency");
  EXPECT_STREQ(root.child("amount").attribute("encrypted").value(), "T");
  EXPECT_STREQ(root.child("docno").attribute("encrypted").value(), "F");
  EXPECT_STREQ(root.child("party").child("a69").attribute("mask").value(), ">");
  EXPECT_EQ(std::string(root.child("wkstatus").child("a21").text().get()), "false");
  EXPECT_EQ(std::string(root.child("iview").child("a3").attribute("ptable").value()), "orders");
  const std::string sql = root.child("row1").child("a2").text().get();
  EXPECT_NE(sql.find("a1.ordersid recordid"), std::string::npos) << sql;
  EXPECT_NE(sql.find("a1.amount"), std::string::npos) << sql;
  EXPECT_NE(sql.find("order by a1.modifiedon"), std::string::npos) << sql;
  // ann's own view is gone; without a shared one before, the auto-generated
  // visible field opens the record.
  EXPECT_STREQ(root.child("hyperlinks").child("selfhyp").attribute("source").value(), "docno");
  EXPECT_EQ(dbm->gf.listvieworderby, "modifiedon ");
}

TEST_P(PublishedListView, TheRecordOpeningColumn) {
  std::string noAutoGenerate = Form();
  noAutoGenerate.replace(noAutoGenerate.find("AutoGenerate"), 12, "accept");
  std::string firstHidden = noAutoGenerate;
  // The 14 is the length of the whole replaced element with its tags. Hiding the first field moves
  // the first visible column from docno to party.
  firstHidden.replace(firstHidden.find("<a8>False</a8>"), 14, "<a8>True</a8>");
  const struct {
    const char* kept;  // the shared view's column before
    std::string form;
    const char* source;
  } cases[] = {
      {"party", Form(), "party"},          // kept: visible, no source key, first frame
      {"secret", Form(), "docno"},         // hidden: the auto-generated field instead
      {"line", Form(), "docno"},           // second frame
      {"gone", noAutoGenerate, "docno"},   // the first visible column
      {"", firstHidden, "party"},
  };
  // The cases share one database. The last one stores no view of its own, so DeleteListView reads
  // "docno" from the view that the case before it built; that form hides docno, and the link falls
  // to party.
  for (const auto& c : cases) {
    if (*c.kept) StoreView("all", c.kept);
    auto cs = Publisher(c.form);
    cs->DeleteListView("sorder");
    cs->CreateListView();
    EXPECT_STREQ(Shared()->document_element().child("hyperlinks").child("selfhyp").attribute("source").value(),
                 c.source)
        << c.kept;
  }
}

TEST_P(PublishedListView, AFormWithoutAListViewLosesItsViews) {
  StoreView("all", "party");
  StoreView("ann", "party");
  auto cs = Publisher(Form());
  // With the flag off the link is not even read, yet the shared view and ann's own are both
  // removed.
  cs->createlview = false;
  cs->DeleteListView("sorder");
  EXPECT_EQ(Scalar("select count(*) from lviews"), "0");
  EXPECT_EQ(cs->sLvwHlinkField, "");
}

TEST_P(PublishedListView, TheLocalOrderAndTheFailureNamingItsField) {
  pugi::xml_document props;
  props.load_string("<root><orderby>docno</orderby></root>");
  // LocalProps is a handle into props and does not own it, so props must live as long as the
  // publishers use it.
  dbm->gf.LocalProps = props.document_element();
  auto cs = Publisher(Form());
  cs->CreateListView();
  EXPECT_EQ(dbm->gf.listvieworderby, "docno");
  EXPECT_NE(std::string(Shared()->document_element().child("row1").child("a2").text().get()).find(
                "order by a1.docno"),
            std::string::npos);
  // A view named as the provider's reserved word is refused, naming the last field.
  auto refused = Publisher(Form());
  // The failure comes after the column loop, so the field it names is the last one examined in the
  // first frame. ViewFilter is named although it never becomes a column.
  refused->FName = "resource";
  EXPECT_EQ(FailureOf([&] { refused->CreateListView(); }),
            "Error in CreateListView for tstruct(resource) at field-ViewFilter:Resource is an reserved "
            "word..Use another name to save the structure..");
}

QV_ON_EVERY_ENGINE(PublishedListView);

}  // namespace
}  // namespace qv::testing
