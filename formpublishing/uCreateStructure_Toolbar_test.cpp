// The toolbar of a published form on every test engine: buttons numbered,
// named and placed by kind, each button's attributes from its row, popup
// buttons to any depth found through bound values, the form service's
// variant and fixed toolbar, and the rows that cannot become buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Hangs toolbar rows on one-frame forms and checks the comps node that the builder writes for
// them. Form creates the form, rows->Button adds rows to it, and Comps builds the document and
// returns its comps node, while Failure returns the message of a build that is refused. The built
// document is held in doc, so a node from Comps is good until Comps runs again. Tests that depend
// on the calling service set it before building.
class ToolbarTest : public DesignViewsTest {
 protected:
  // A one-frame form `id` to hang toolbar rows on.
  void Form(const std::string& id) {
    rows->Form(id);
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "a", 1);
  }
  // The comps node of form `id`'s document, built without publishing.
  pugi::xml_node Comps(const std::string& id) {
    TCreateStructure builder(provider.get());
    builder.bSkipSaveStructureToDB = true;
    // The toolbar queries select by FName, and sname is made from it.
    builder.FName = id;
    builder.SaveStructure(id);
    // Shares ownership of the document beyond the builder's life; the returned node merely points
    // into it.
    doc = builder.fxml;
    return doc->document_element().child("comps");
  }
  // An empty text means that the build went through, so an expected message can never match a form
  // that was accepted.
  std::string Failure(const std::string& id) {
    try {
      Comps(id);
      return {};
    } catch (const QvException& e) {
      return e.what();
    }
  }
  // Element names in document order, with text and other node kinds left out.
  static std::vector<std::string> Names(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node c : node.children())
      if (c.type() == pugi::node_element) names.push_back(c.name());
    return names;
  }
  std::shared_ptr<pugi::xml_document> doc;
};

// The two kinds are mixed in the row order, so the test shows the sorting by kind: sv, nx and tk
// take numbers 1 to 3, then u1, mail, u3 and own take 4 to 7. mail and own are named by key, which
// leaves gaps at btn5 and btn7.
TEST_P(ToolbarTest, DefaultButtonsComeFirstAndTheUsersAreNumberedOnFromThem) {
  Form("t1");
  rows->Button("t1", "sv", 1, {{"task", "save"}});
  // "T" means that the button has popups, so it is named btn4 and not by its key.
  rows->Button("t1", "u1", 2, {{"haschildren", "T"}});
  rows->Button("t1", "nx", 3, {{"task", "gonext"}});
  rows->Button("t1", "mail", 4, {{"haschildren", "f"}});
  rows->Button("t1", "tk", 5, {{"task", "tasks"}});
  // An empty haschildren is not "f", so this button is named by number as well.
  rows->Button("t1", "u3", 6, {{"haschildren", ""}});
  rows->Button("t1", "own", 7, {{"haschildren", "F"}, {"task", ""}});
  rows->Button("t1", "popped", 1, {{"parent", "u1"}});  // a popup, not counted
  const pugi::xml_node comps = Comps("t1");
  EXPECT_STREQ(comps.attribute("dwbtb").value(), "true");
  // The seven rows without a parent.
  EXPECT_STREQ(comps.attribute("btn").value(), "7");
  EXPECT_EQ(Names(comps),
            (std::vector<std::string>{"x__headtext", "btn1", "btn2", "btn3", "btn4", "mail", "btn6", "own"}));
  struct Case {
    const char* element;
    const char* key;
    const char* left;
    const char* parent;
  } cases[] = {
      {"btn1", "sv", "4,179,26,28", "x__toolbar"}, {"btn2", "nx", "4,214,26,28", "x__heading"},
      {"btn3", "tk", "4,249,26,28", "x__toolbar"}, {"btn4", "u1", "4,179,26,28", "x__toolbar"},
      {"mail", "mail", "4,214,26,28", "x__toolbar"}, {"btn6", "u3", "4,249,26,28", "x__toolbar"},
      {"own", "own", "4,284,26,28", "x__toolbar"},
  };
  // The left position rises by 35 within a kind and begins again at 179 with btn4, the first user
  // button. Only nx, with a heading task, has another parent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const pugi::xml_node b = comps.child(c.element);
    EXPECT_STREQ(b.attribute("key").value(), c.key);
    EXPECT_STREQ(b.attribute("tlhw").value(), c.left);
    EXPECT_STREQ(b.attribute("parent").value(), c.parent);
  }
  EXPECT_STREQ(comps.child("btn4").child("pop1").attribute("key").value(), "popped");
}

TEST_P(ToolbarTest, EachButtonIsWrittenFromItsRow) {
  // The method is not given here, yet the last case expects POST, and its address is likewise the
  // one the row helper fills in.
  rows->Api("poststock", {{"execapiparameterstring", "p=1"}, {"execapiheaderstring", "h: v"},
                          {"execapirequeststring", "{\"a\":1}"}, {"apiresponsetype", "json"},
                          {"apiresponseformat", "raw"}, {"apicategory", "stock"}});
  // The expected text is put together as element name, head, form id, tail and the case's own
  // ending. The id comes directly after the "t" that opens sname.
  const std::string head = "cat=\"btn\" parent=\"x__toolbar\" key=\"b\" caption=\"Go\" sname=\"t";
  const std::string tail = "\" tlhw=\"4,179,26,28\" flat=\"True\" img=\"\" position=\"Default\" container=\"\" hint=\"Go\"";
  const std::string font = " def=\"\" font=\"Tahoma,8,clBlack,ffff\"";
  struct Case {
    const char* name;
    DesignRows::Values values;
    // Starts with the action attribute. Order counts: folder stands before api for the "tasks"
    // task, because SetButtonProps writes it, but after api for a folder row.
    std::string after;  // the element's text after its key, caption, sname and place
  } cases[] = {
      {"the save task", {{"task", "save"}},
       " action=\"\" task=\"save\" scut=\"Ctrl+S\"" + font + " footer=\"false\" visible=\"true\" api=\"\"/>"},
      {"a task without a letter", {{"task", "listview"}},
       " action=\"\" task=\"listview\" scut=\"Ctrl+\"" + font + " footer=\"false\" visible=\"true\" api=\"\"/>"},
      {"the underscored attach task", {{"task", "_attach"}},
       " action=\"\" task=\"_attach\" scut=\"Ctrl+H\"" + font + " footer=\"false\" visible=\"true\" api=\"\"/>"},
      {"action and script: the action wins", {{"action", "act1"}, {"script", "scr1"}},
       " action=\"act1\" task=\"\" scut=\"Ctrl+\"" + font + " footer=\"false\" visible=\"true\" api=\"\"/>"},
      {"a script alone", {{"script", "scr1"}},
       " action=\"scr1\" script=\"true\" task=\"\" scut=\"Ctrl+\"" + font +
           " footer=\"false\" visible=\"true\" api=\"\"/>"},
      {"flags in any case", {{"footer", "TRUE"}, {"visible", "no"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font + " footer=\"true\" visible=\"false\" api=\"\"/>"},
      {"the tasks task is a folder", {{"task", "Tasks"}},
       " action=\"\" task=\"Tasks\" scut=\"Ctrl+\"" + font +
           " footer=\"false\" visible=\"true\" folder=\"true\" api=\"\"/>"},
      {"a folder row", {{"folder", "True"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font + " footer=\"false\" visible=\"true\" api=\"\" folder=\"true\"/>"},
      {"an icon with a class", {{"icon", "fact_check|material-icons big"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font +
           " footer=\"false\" visible=\"true\" api=\"\"><icon><text>fact_check</text>"
           "<addClass>material-icons big</addClass></icon></b>"},
      {"a plain icon", {{"icon", "save.png"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font +
           " footer=\"false\" visible=\"true\" api=\"\"><icon>save.png</icon></b>"},
      {"an unknown API keeps its name only", {{"api", "nosuch"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font + " footer=\"false\" visible=\"true\" api=\"nosuch\"/>"},
      {"a known API, its name in another case", {{"api", "PostStock"}},
       " action=\"\" task=\"\" scut=\"Ctrl+\"" + font +
           " footer=\"false\" visible=\"true\" api=\"PostStock\"><api><url>https://api.example/poststock</url>"
           "<paramstr>p=1</paramstr><headerstr>h: v</headerstr><reqstr>{\"a\":1}</reqstr><restype>json</restype>"
           "<resformat>raw</resformat><category>stock</category><method>POST</method></api></b>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "t" + std::to_string(++n);
    Form(id);
    DesignRows::Values values = c.values;
    // Sets caption and hint alike, so both can be part of the common text.
    values["title"] = "Go";
    rows->Button(id, "b", 1, values);
    // Default buttons are named btn1; user buttons by their key.
    pugi::xml_node b = Comps(id).first_child().next_sibling();
    std::string text = XmlText(b);
    const std::string name = b.name();
    const std::string expected = "<" + name + " " + head + id + tail + c.after;
    // A case with a task is a default button named btn1. Its closing tag, if it has one, is
    // changed to that of b, so the case texts can end in the same way for both kinds.
    if (name != "b") {
      ASSERT_EQ(name, "btn1");
      // Searched from the end, to hit the tag that closes the button itself. An element without
      // children has none and stays as it is.
      const size_t close = text.rfind("</btn1>");
      if (close != std::string::npos) text.replace(close, 7, "</b>");
    }
    EXPECT_EQ(text, expected);
  }
}

// Four levels of rows, checked as one text so that a wrong order, level or attribute shows up. p1
// has ordno 1 and p2 ordno 2, which makes them pop1 and pop2 although p2 is added first.
TEST_P(ToolbarTest, PopupButtonsNestToAnyDepthInTheirOrder) {
  Form("t1");
  rows->Button("t1", "menu", 1, {{"haschildren", "T"}});
  rows->Button("t1", "p2", 2, {{"parent", "menu"}, {"folder", "TRUE"}});
  rows->Button("t1", "p1", 1, {{"parent", "menu"}, {"haschildren", "T"}, {"task", "save"}});
  rows->Button("t1", "p11", 1, {{"parent", "p1"}, {"haschildren", "T"}, {"icon", "x|y"}});
  rows->Button("t1", "p111", 1, {{"parent", "p11"}, {"script", "s1"}});
  // The row named never hangs under p112, so it would appear in the text if "t" were taken for
  // "T".
  rows->Button("t1", "p112", 2, {{"parent", "p11"}, {"haschildren", "t"}});  // only "T" opens a level
  rows->Button("t1", "never", 1, {{"parent", "p112"}});
  // Has the same parent key as the popups of t1, and is kept out by the form name in the query.
  rows->Button("t2", "alien", 1, {{"parent", "menu"}});  // another form's
  // The button has children and no task, so as the sole top-level row it is btn1.
  const pugi::xml_node menu = Comps("t1").child("btn1");
  // Builds the attributes of one popup. The part passed as more runs from the action's value up to
  // task: "s1\" script=\"true\" " gives action s1 marked as a script, and "\" " gives an empty
  // action. The left position is 0 at every level.
  auto props = [](const std::string& key, const std::string& task, const std::string& more) {
    return " key=\"" + key + "\" caption=\"" + key +
           "\" sname=\"tt1\" tlhw=\"4,0,26,28\" flat=\"True\" img=\"\" position=\"Default\" container=\"\" "
           "hint=\"" + key + "\" action=\"" + more + "task=\"" + task + "\" scut=\"Ctrl+" +
           (task == "save" ? "S" : "") + "\" def=\"\" font=\"Tahoma,8,clBlack,ffff\" footer=\"false\" visible=\"true\"";
  };
  const std::string expected =
      "<pop1" + props("p1", "save", "\" ") + "><pop1" + props("p11", "", "\" ") +
      "><icon><text>x</text><addClass>y</addClass></icon><pop1" + props("p111", "", "s1\" script=\"true\" ") +
      "/><pop2" + props("p112", "", "\" ") + "/></pop1></pop1><pop2" + props("p2", "", "\" ") +
      " folder=\"true\"/>";
  std::string got;
  for (pugi::xml_node c : menu.children()) got += XmlText(c);
  EXPECT_EQ(got, expected);
}

TEST_P(ToolbarTest, PopupButtonsAreFoundByTheirParentKeyAsABoundValue) {
  Form("t1");
  // Built into the text, this key would fetch every popup of the form.
  const std::string sly = "q' or parent<>'";
  rows->Button("t1", sly, 1, {{"haschildren", "T"}});
  // A quote inside a key must not break the query either, and this button has to find its one
  // popup, mine.
  rows->Button("t1", "it's", 2, {{"haschildren", "T"}});
  rows->Button("t1", "mine", 1, {{"parent", "it's"}});
  // Its parent is no button of the form, so it must not turn up anywhere; an unbound key would
  // bring it in.
  rows->Button("t1", "other", 1, {{"parent", "elsewhere"}});
  const pugi::xml_node comps = Comps("t1");
  EXPECT_STREQ(comps.child("btn1").attribute("key").value(), sly.c_str());
  // No row names this key as its parent, so the button stays without popups even though it is
  // marked as having some.
  EXPECT_TRUE(Names(comps.child("btn1")).empty()) << XmlText(comps.child("btn1"));
  EXPECT_EQ(Names(comps.child("btn2")), std::vector<std::string>{"pop1"});
  EXPECT_STREQ(comps.child("btn2").child("pop1").attribute("key").value(), "mine");
}

TEST_P(ToolbarTest, TheFormServiceHasNoApiButtonsAndAFixedToolbarForAFormWithoutRows) {
  Form("t1");
  rows->Api("poststock");
  // The same row is built in both services. One writes the API name and its details, the other an
  // empty api attribute and no api child.
  rows->Button("t1", "b", 1, {{"api", "poststock"}, {"haschildren", "T"}});
  // Has no toolbar rows, so comps stays bare in one service and gets the fixed toolbar in the
  // other.
  Form("t2");
  struct Case {
    const char* service;
    const char* form;
    std::string expected;  // the comps node without its heading label
  } cases[] = {
      {"NexoAction", "t2", "<comps cat=\"comps\"/>"},
      {"NexoAction", "t1", "api=\"poststock\"><api>"},
      {"NexoTStruct", "t1", "api=\"\"/></comps>"},
      {"NexoTStruct", "t2", TestDataText("/definitions/publishing/formservice_toolbar.xml")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.form);
    // Guards the look at the first character below, and stops on an empty test data text.
    ASSERT_FALSE(c.expected.empty());
    dbm->gf.CallService = c.service;
    pugi::xml_node comps = Comps(c.form);
    // Both services write this label, and the expected texts leave it out.
    comps.remove_child("x__headtext");
    const std::string text = XmlText(comps);
    // A text that begins with "<" is the whole node and is compared in full, parsed and written
    // again so that its layout does not matter. Any other text is a part to be found.
    if (c.expected.front() == '<')
      EXPECT_EQ(text, XmlText(*ParseXmlText(c.expected)));
    else
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_P(ToolbarTest, RowsThatCannotBecomeButtonsFailNamingTheButton) {
  struct Case {
    const char* name;
    // Key and columns of each row, in row order; a key may come twice, as the loop cases need.
    std::vector<std::pair<std::string, DesignRows::Values>> buttons;
    std::string failure;
  } cases[] = {
      {"empty key", {{"", {}}}, "Toolbar() - Button name '' is not a valid XML element name"},
      {"leading digit", {{"2nd", {}}}, "Toolbar(2nd) - Button name '2nd' is not a valid XML element name"},
      {"blank inside", {{"a b", {}}}, "Toolbar(a b) - Button name 'a b' is not a valid XML element name"},
      {"colon", {{"a:b", {}}}, "Toolbar(a:b) - Button name 'a:b' is not a valid XML element name"},
      {"a popup of itself",
       {{"m", {{"haschildren", "T"}}}, {"m", {{"parent", "m"}, {"haschildren", "T"}}}},
       "Toolbar(m) - the popup buttons of 'm' contain the button itself"},
      {"a loop two levels down",
       {{"m", {{"haschildren", "T"}}},
        {"n", {{"parent", "m"}, {"haschildren", "T"}}},
        {"m", {{"parent", "n"}, {"haschildren", "T"}}}},
       "Toolbar(m) - the popup buttons of 'm' contain the button itself"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "t" + std::to_string(++n);
    Form(id);
    // Rows get ordno 1, 2, 3 as listed. In the two-level loop the path is {m, n} when the last m
    // is read, and the message names the repeated key, while the prefix names the top button.
    int order = 0;
    for (const auto& [key, values] : c.buttons) rows->Button(id, key, ++order, values);
    EXPECT_EQ(Failure(id), c.failure);
  }
  // A default button is named by its number, so its key is free.
  Form("d1");
  // The same kind of key that is refused above for a user's button, with a leading digit and a
  // blank, passes here as the key attribute of btn1.
  rows->Button("d1", "2 nd", 1, {{"task", "save"}});
  EXPECT_STREQ(Comps("d1").child("btn1").attribute("key").value(), "2 nd");
}

QV_ON_EVERY_ENGINE(ToolbarTest);

}  // namespace
}  // namespace qv::testing
