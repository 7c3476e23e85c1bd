// The list-view document builders: view properties, columns, the SQL node,
// the fixed columns, toolbar, tasks and hyperlinks, in the three variants.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "definitions/uListView.h"
#include "foundation/uStringList.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Raw format adds no indentation or line breaks, so two nodes compare equal only if names, text
// and the order of children and attributes agree.
std::string Xml(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// Joins the names in document order, so the checks built on it cover the order of nodes as well as
// their presence.
std::string ChildNames(pugi::xml_node node) {
  std::string names;
  for (pugi::xml_node child : node.children()) names += (names.empty() ? "" : ",") + std::string(child.name());
  return names;
}

// Gives an empty string for a missing child as well as for an empty one, so a comparison with an
// empty text does not tell the two apart.
std::string Prop(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }

// A list view over the fixture form, built in the order publishing builds it.
struct Built {
  // The view holds pointers to these documents and to the field list. Members are destroyed in
  // reverse order, so lv, declared last, goes before what it points to.
  pugi::xml_document form, view;
  TStringList fields;
  std::unique_ptr<TListView> lv;

  // Ends with Init, after the fields are set, because Init already builds the toolbar and tasks of
  // a shared view from the caption and the form. Tests that look at just those parts need no
  // Publish.
  explicit Built(TListViewVariant variant = TListViewVariant::Action, const std::string& uname = "all",
                 const std::string& formXml = TestDataText("/definitions/listview/form.xml")) {
    form.load_string(formXml.c_str());
    view.load_string("<root attach=\"t\" track=\"f\" pform=\"f\"/>");
    lv = std::make_unique<TListView>(variant);
    lv->xml = &view;
    lv->orgNode = form.document_element();
    lv->name = "sorder";
    lv->caption = "Sales order";
    lv->uname = uname;
    lv->ptable = "orders";
    lv->source = "docno";
    lv->Init();
  }
  // The order matters: columns are added first, ColumnsReset then drops those that are not wanted,
  // and RecordidCol comes last so that the fixed columns stand after row1.
  void Publish(const std::string& sql = "select a1.ordersid recordid, a1.docno, a1.party, a1.amount from orders a1") {
    lv->ViewDefaultProperties("orders");
    for (pugi::xml_node f : form.document_element().children()) {
      if (std::string_view(f.attribute("cat").value()) != "field") continue;
      // Form and view use different codes for the same thing: the form's a1, a2, a3 and a4 (name,
      // caption, type, width) turn up in the view column as a2, a3, a4 and a17.
      lv->ViewDefaultColProperties(Prop(f, "a1"), Prop(f, "a2"), Prop(f, "a3"), Prop(f, "a4"), Prop(f, "a5"),
                                   "orders", Prop(f, "a52"), Prop(f, "a8"),
                                   f.attribute("customdecimal").as_string("F"),
                                   f.child("a31").attribute("ctype").value(),
                                   f.attribute("encrypted").as_string("F"), f.child("a48"));
      // Collects the field names that ColumnsReset will accept as columns.
      fields.Add(Prop(f, "a1"));
    }
    lv->ViewDefaultSqlProperties(sql);
    // ColumnsReset reads the list through this pointer, so it has to be set before the call.
    lv->flist = &fields;
    lv->ColumnsReset(sql);
    lv->RecordidCol();
  }
  pugi::xml_node root() { return view.document_element(); }
};

// Compares the whole document with a stored one, then the order of the top nodes by name, which is
// easier to read when it fails. The nodes comps and dtasks lead because Init creates them before a
// column exists; hyperlinks comes last because GetXML adds it.
TEST(ListViewDocument, PublishedViewMatchesTheExpectedDocument) {
  Built b;
  b.Publish();
  b.lv->GetXML();
  pugi::xml_document expected;
  // By default pugixml drops text that is only white space, so the expected file may be indented
  // without upsetting the raw comparison.
  ASSERT_TRUE(expected.load_string(TestDataText("/definitions/listview/expected_all.xml").c_str()));
  EXPECT_EQ(Xml(b.root()), Xml(expected.document_element()));
  EXPECT_EQ(ChildNames(b.root()),
            "comps,dtasks,iview,docno,party,amount,row1,recordid,wkstatus,createdby,createdon,username,"
            "modifiedon,cancel,cancelremarks,hyperlinks");
}

// Action has eight fixed columns and passes the field's attributes on to the column. Report and
// Form keep just recordid and wkstatus and a bare cat attribute, and Form alone leaves out a69.
TEST(ListViewDocument, VariantsDifferInColumnsAndFixedColumns) {
  struct Case {
    TListViewVariant variant;
    const char* fixed;          // children after row1
    const char* amountAttrs;    // attributes of the amount column
    bool a69;                   // the column has an a69 element
  } cases[] = {
      {TListViewVariant::Action,
       "recordid,wkstatus,createdby,createdon,username,modifiedon,cancel,cancelremarks,hyperlinks",
       "cat=querycol ctype=Currency encrypted=T customdecimal=F", true},
      {TListViewVariant::Report, "recordid,wkstatus,hyperlinks", "cat=querycol", true},
      {TListViewVariant::Form, "recordid,wkstatus,hyperlinks", "cat=querycol", false},
  };
  for (const Case& c : cases) {
    Built b(c.variant);
    b.Publish();
    b.lv->GetXML();
    const std::string names = ChildNames(b.root());
    // The 5 is the length of the text row1 with its comma, so the comparison starts at the first
    // node after row1.
    EXPECT_EQ(names.substr(names.find("row1,") + 5), c.fixed);
    std::string attrs;
    for (pugi::xml_attribute a : b.root().child("amount").attributes())
      attrs += (attrs.empty() ? "" : " ") + std::string(a.name()) + "=" + a.value();
    EXPECT_EQ(attrs, c.amountAttrs);
    EXPECT_EQ(static_cast<bool>(b.root().child("amount").child("a69")), c.a69);
    // The template's column kind decides: 28 properties, 27 without a69.
    EXPECT_EQ(std::distance(b.root().child("recordid").children().begin(),
                            b.root().child("recordid").children().end()),
              c.a69 ? 28 : 27);
  }
}

// Calls the same method again on one column to separate what is rewritten each time from what is
// fixed when the column is created.
TEST(ListViewDocument, ColumnPropertiesOnNewAndExistingColumns) {
  Built b;
  // The type Numeric is stored as the letter n, and the seventh argument comes back inverted in
  // a21: True here gives False, while False in the later calls gives True.
  b.lv->ViewDefaultColProperties("qty", "Qty", "Numeric", "9", "2", "t1", "True", "true", "", "Spin", "F",
                                 pugi::xml_node());
  // The later calls change this same node and do not replace it, so the handle is used until the
  // end of the test.
  pugi::xml_node qty = b.root().child("qty");
  struct Case {
    const char* code;
    const char* value;
  } first[] = {{"a2", "qty"}, {"a3", "Qty"}, {"a1", "Task1"}, {"a4", "n"}, {"a5", "2"}, {"a10", "True"},
               {"a14", "Right"}, {"a17", "9"}, {"a21", "False"}, {"a58", "t1"}, {"a59", "qty"}};
  for (const Case& c : first) EXPECT_EQ(Prop(qty, c.code), c.value) << c.code;
  EXPECT_STREQ(qty.attribute("ctype").value(), "Spin");

  // Again as text: caption, type, table and flags change, the width and the
  // component type stay; a70 does not exist, a69 stays one element.
  pugi::xml_document mask;
  mask.load_string("<a48 mask=\"99\" pattern=\"p\"/>");
  b.lv->ViewDefaultColProperties("qty", "Quantity", "Character", "40", "0", "t2", "False", "True", "T", "Edit",
                                 "T", mask.document_element());
  // The null node in the last argument does not clear the mask: a69 still has the attributes from
  // the call before. Widths 40 and 50 are passed in turn, yet a17 stays 9.
  b.lv->ViewDefaultColProperties("qty", "Quantity", "character", "50", "0", "t2", "False", "x", "T", "", "T",
                                 pugi::xml_node());
  const Case again[] = {{"a3", "Quantity"}, {"a4", "c"},  {"a5", "0"},     {"a10", "True"},
                        {"a14", "Right"},   {"a17", "9"}, {"a21", "True"}, {"a58", "t2"}};
  for (const Case& c : again) EXPECT_EQ(Prop(qty, c.code), c.value) << c.code;
  EXPECT_STREQ(qty.attribute("ctype").value(), "Spin");
  EXPECT_STREQ(qty.attribute("encrypted").value(), "T");
  EXPECT_EQ(Xml(qty.child("a69")), "<a69 mask=\"99\" pattern=\"p\"/>");
  EXPECT_EQ(std::distance(qty.children("a69").begin(), qty.children("a69").end()), 1);
  // An empty data type gives an empty type letter.
  b.lv->ViewDefaultColProperties("memo", "Memo", "", "10", "0", "t1", "", "");
  EXPECT_EQ(Prop(b.root().child("memo"), "a4"), "");
}

// A column survives only if the list names it and the SQL mentions it before where, and both
// comparisons heed case. So the entry Docno does not keep docno, and neither does DOCNO in the
// SQL, while party is dropped in the second case because the list lacks it.
TEST(ListViewDocument, ColumnsResetKeepsListedColumnsNamedBeforeWhere) {
  struct Case {
    const char* sql;
    const char* flist;
    const char* kept;
  } cases[] = {
      // "party" is found inside "partyname"; "amount" only after where.
      {"select a1.partyname, a1.docno from o where amount > 0", "docno\nparty\namount\n", "docno,party"},
      {"select a1.docno, a1.party, a1.amount from o", "docno\namount\n", "docno,amount"},
      {"select a1.docno, a1.party, a1.amount from o", "Docno\nparty\namount\n", "party,amount"},
      {"select a1.DOCNO from o", "docno\n", ""},
  };
  for (const Case& c : cases) {
    // An own view gets no toolbar or tasks from Init, so the root's children are the columns
    // alone.
    Built b(TListViewVariant::Action, "me");
    for (const char* column : {"docno", "party", "amount"})
      b.lv->ViewDefaultColProperties(column, column, "Character", "10", "0", "o", "", "");
    TStringList fields;
    // SetText splits at line breaks, one entry a line.
    fields.SetText(c.flist);
    b.lv->flist = &fields;
    b.lv->ColumnsReset(c.sql);
    EXPECT_EQ(ChildNames(b.root()), c.kept) << c.sql;
  }
}

// The form's wflow must be exactly T for wkstatus to be shown: a21 is then false, while t leaves
// it true, that is hidden. A modify_view that is not empty reduces the fixed columns to recordid
// and wkstatus.
TEST(ListViewDocument, FixedColumns) {
  struct Case {
    const char* wflow;
    const char* modifyView;
    const char* names;
    const char* wkHidden;
  } cases[] = {
      {"T", "", "recordid,wkstatus,createdby,createdon,username,modifiedon,cancel,cancelremarks", "false"},
      {"t", "", "recordid,wkstatus,createdby,createdon,username,modifiedon,cancel,cancelremarks", "true"},
      {"T", "yes", "recordid,wkstatus", "false"},
  };
  for (const Case& c : cases) {
    const std::string form = std::string("<root wflow=\"") + c.wflow + "\"/>";
    Built b(TListViewVariant::Action, "me", form);
    b.lv->modify_view = c.modifyView;
    b.lv->RecordidCol();
    b.lv->RecordidCol();  // twice: still one node of each
    EXPECT_EQ(ChildNames(b.root()), c.names);
    EXPECT_EQ(Prop(b.root().child("wkstatus"), "a21"), c.wkHidden);
  }
  // Without a wflow attribute wkstatus stays hidden, as the table below expects.
  Built b(TListViewVariant::Action, "me", "<root/>");
  b.lv->RecordidCol();
  struct Column {
    const char* name;
    const char* row;  // a2|a3|a4|a17|a21|a1
  } columns[] = {
      {"recordid", "recordid|recordid|n|120|true|Task1"},
      {"wkstatus", "app_desc|Workflow Status|n|120|true|Task1"},
      {"createdby", "createdby|Created By|c|80|false|Task1"},
      {"createdon", "createdon|Created On|d|80|false|Task1"},
      {"username", "username|Modified By|c|80|false|Task1"},
      {"modifiedon", "modifiedon|Modified On|d|80|false|Task1"},
      {"cancel", "cancel|Cancel|c|80|false|Task1"},
      {"cancelremarks", "cancelremarks|Cancel Remarks|c|80|false|Task1"},
  };
  // For wkstatus the node name and a2 differ: a2 holds app_desc. Both recordid and wkstatus have
  // type n, and ColumnHyperlinks makes no links for numeric columns.
  for (const Column& c : columns) {
    pugi::xml_node n = b.root().child(c.name);
    EXPECT_EQ(Prop(n, "a2") + "|" + Prop(n, "a3") + "|" + Prop(n, "a4") + "|" + Prop(n, "a17") + "|" +
                  Prop(n, "a21") + "|" + Prop(n, "a1"),
              c.row);
  }
  EXPECT_EQ(Prop(b.root().child("recordid"), "a10"), "false");
}

// Repeated calls behave differently by method: ViewDefaultProperties appends another iview each
// time, while ViewDefaultSqlProperties rewrites the one row1.
TEST(ListViewDocument, ViewPropertiesAndSqlNode) {
  Built b(TListViewVariant::Action, "me");
  b.lv->block = "b1";
  b.lv->ViewDefaultProperties("orders");
  // With an empty table name a3 is left without text and without the ptable attribute.
  b.lv->ViewDefaultProperties("");
  ASSERT_EQ(ChildNames(b.root()), "iview,iview");
  pugi::xml_node first = b.root().child("iview"), second = first.next_sibling("iview");
  EXPECT_STREQ(first.attribute("block").value(), "b1");
  EXPECT_EQ(Xml(first.child("a3")), "<a3 ptable=\"orders\">sorder</a3>");
  EXPECT_EQ(Xml(second.child("a3")), "<a3/>");
  // Counts the properties so that one added or lost by accident shows up, since the table below
  // samples only a few of them.
  EXPECT_EQ(std::distance(first.children().begin(), first.children().end()), 67);
  struct Case {
    const char* code;
    const char* value;
  } cases[] = {{"a0", "sorder"}, {"a2", "Sales order"}, {"a55", "select row"}, {"a15", "IView"},
               {"a11", "false"}, {"a42", "clskyblue"},  {"b38", "Classic"},     {"a5", "True"}};
  for (const Case& c : cases) EXPECT_EQ(Prop(first, c.code), c.value) << c.code;

  b.lv->ViewDefaultSqlProperties("select 1");
  // The second statement replaces the first: a2 reads select 2 and there is no second set of
  // children.
  b.lv->ViewDefaultSqlProperties("select 2");
  pugi::xml_node row1 = b.root().child("row1");
  EXPECT_EQ(Xml(row1), "<row1 cat=\"sql\"><a1>Task1</a1><a2>select 2</a2><a3/><a4>reportsql</a4></row1>");
  // The last argument is written to ord, so 3 comes back as the text 3.
  b.lv->ViewDefaultParamProperties("fromdate", "From", "d", 3);
  EXPECT_EQ(Prop(b.root().child("fromdate"), "a13"), "accept");
  EXPECT_STREQ(b.root().child("fromdate").attribute("ord").value(), "3");
}

// Buttons 2, 4 and 6 come without a request. In the second case the hint TASKS brings btn1 and the
// task preview brings btn5; in the third rEmOvE brings btn7 and New brings btn8. An empty font
// falls back to the default, just as a missing one does.
TEST(ListViewToolbar, ButtonsFollowTheFormsToolbar) {
  struct Case {
    const char* comps;  // the form's toolbar
    const char* buttons;
    const char* font;
  } cases[] = {
      {"", "btn2,btn4,btn6,x__head", "Tahoma,12,clWindowText,tfff"},
      {"<comps><b hint=\"TASKS\"/><b task=\"preview\"/><x__headtext font=\"\"/></comps>",
       "btn1,btn2,btn4,btn5,btn6,x__head", "Tahoma,12,clWindowText,tfff"},
      {"<comps><b hint=\"x\" task=\"rEmOvE\"/><b hint=\"New\"/><x__headtext font=\"Arial,9\"/></comps>",
       "btn2,btn4,btn6,btn7,btn8,x__head", "Arial,9"},
  };
  for (const Case& c : cases) {
    // Init in the constructor has already built the toolbar, so nothing is published here.
    Built b(TListViewVariant::Action, "all", std::string("<root>") + c.comps + "</root>");
    pugi::xml_node comps = b.root().child("comps");
    EXPECT_EQ(ChildNames(comps), c.buttons) << c.comps;
    // Stays 8 even when just three buttons are present, as it gives the slots and not the buttons.
    EXPECT_STREQ(comps.attribute("btn").value(), "8");
    EXPECT_STREQ(comps.child("x__head").attribute("font").value(), c.font);
    EXPECT_STREQ(comps.child("x__head").attribute("caption").value(), "Sales order");
    EXPECT_FALSE(b.root().child("dtasks")) << "a form without tasks gives none";
  }
  // The form's button is called Remove, but the one it brings is written with the hint Delete and
  // the task delete.
  Built b(TListViewVariant::Action, "all", "<root><comps><b hint=\"Remove\"/></comps></root>");
  EXPECT_EQ(Xml(b.root().child("comps").child("btn7")),
            "<btn7 caption=\"\" flat=\"True\" hint=\"Delete\" img=\"delete.bmp\" position=\"Left\" sname=\"\" "
            "container=\"\" action=\"\" task=\"delete\" def=\"right\" cat=\"btn\" parent=\"btnPanel\" "
            "tlhw=\"7,1,20,20\" font=\"Tahoma,8,clWindowText,ffff\"/>");
  EXPECT_EQ(Xml(b.root().child("comps").child("x__head")),
            "<x__head caption=\"Sales order\" cat=\"txt\" parent=\"PnlButton\" align=\"none\" def=\"left\" "
            "tlhw=\"7,5,24,75\" font=\"Tahoma,12,clWindowText,tfff\"/>");

  // An existing toolbar stays as it is; an own view gets neither toolbar nor tasks.
  pugi::xml_document form, view;
  form.load_string("<root><dtasks>t1</dtasks></root>");
  view.load_string("<root><comps cat=\"comps\"><x__head caption=\"old\"/></comps></root>");
  // Both rounds work on the same view document. The first, for all, adds dtasks with the form's
  // text; the second must leave the result as it is, so the final check expects a single dtasks.
  for (const char* uname : {"all", "someone"}) {
    TListView lv;
    lv.xml = &view;
    lv.orgNode = form.document_element();
    lv.caption = "new";
    lv.uname = uname;
    lv.Init();
  }
  EXPECT_EQ(Xml(view.document_element()),
            "<root><comps cat=\"comps\"><x__head caption=\"old\"/></comps><dtasks cat=\"dtasks\">t1</dtasks></root>");
}

// Runs GetXML twice on one document: first with form links and a source column, then with neither,
// to show what a refresh removes, rebuilds and keeps.
TEST(ListViewHyperlinks, RefreshedOnSaveAndColumnLinksOnGetXml) {
  Built b;
  b.Publish();
  // Returns the document by reference, so the links below are nodes of the live view and the
  // change made to selfhyp later is seen by the second GetXML.
  pugi::xml_document& doc = b.lv->GetXML();
  pugi::xml_node links = doc.document_element().child("hyperlinks");
  // Form links with their first three characters cut from the source (h2's
  // three-character source becomes empty; h3 without one is not copied);
  // party is h1's source, docno selfhyp's, amount numeric: no column link.
  EXPECT_EQ(ChildNames(links), "h1,h2,selfhyp,hl__createdby,hl__createdon,hl__username,"
                               "hl__modifiedon,hl__cancel,hl__cancelremarks");
  EXPECT_STREQ(links.child("h1").attribute("source").value(), "party");
  EXPECT_STREQ(links.child("h2").attribute("source").value(), "");
  EXPECT_EQ(Xml(links.child("selfhyp")),
            "<selfhyp sname=\"tsorder\" source=\"docno\" pop=\"false\"><p1 n=\"ordersid\" v=\":recordid\"/></selfhyp>");
  EXPECT_EQ(Xml(links.child("hl__cancel")),
            "<hl__cancel sname=\"tsorder\" source=\"cancel\" pop=\"false\"><p1 n=\"ordersid\" v=\":recordid\"/></hl__cancel>");

  // Without a source the old selfhyp stays untouched and the hl__ links go.
  links.child("selfhyp").attribute("pop") = "kept";
  // An empty source makes RefreshHyperlinks return before it touches selfhyp. Changing ptable as
  // well would expose a rewrite, because p1 would then be named otherid.
  b.lv->source = "";
  b.lv->ptable = "other";
  // Has to live until GetXML has run, since orgNode points into it.
  pugi::xml_document form;  // no form links
  b.lv->orgNode = form.append_child("root");
  b.lv->GetXML();
  links = doc.document_element().child("hyperlinks");
  // The links h1 and h2 once stood ahead of it; with them removed and no form links to copy,
  // selfhyp comes first.
  EXPECT_STREQ(links.first_child().name(), "selfhyp");
  EXPECT_STREQ(links.child("selfhyp").attribute("pop").value(), "kept");
  // Still ordersid and not otherid, so the children of selfhyp were not rebuilt.
  EXPECT_STREQ(links.child("selfhyp").child("p1").attribute("n").value(), "ordersid");
  // selfhyp is the source of docno, so docno has no column link.
  EXPECT_FALSE(links.child("hl__docno"));
  // In the first run h1 had party as its source and kept this link away. With h1 gone the column
  // counts as unlinked and gets its own.
  EXPECT_TRUE(links.child("hl__party"));
}

}  // namespace
}  // namespace qv::testing
