// The task catalogue per service and the task menus of report, list-view and
// form definitions: access lines, "dtasks", button hints, feature letters,
// the numbering of items and the action records of form tasks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structure/uStructTestBackend.h"
#include "structuretools/uTasks.h"

namespace qv {
namespace {

// Builds task menus and lists through TTasks and compares them with expected text, so that a whole
// menu is checked by one string. Menu parses a definition, fills a fresh menu and returns its
// items as text; the action records of that same call stay in actlist, from where Records turns
// them into text. Records therefore belongs after the Menu call it is to describe. The tests
// switch the service through dbm.gf, which the TTasks objects reach through the shared provider,
// and a setting lasts until the next change within the same test.
class TasksTest : public ::testing::Test {
 protected:
  TasksTest() {
    testing::AttachListBackend(dbm);
    // Service mode is the starting point of each test, and in it menu items get no click handler.
    // The form test turns it off for its last part.
    dbm.gf.IsService = true;
    provider = std::make_unique<TQvProvider>(&dbm);
  }
  // The menu as "name caption[-] [letter]" items joined by "|" ("-" marks a
  // disabled item).
  std::string Menu(const std::string& xml, const std::string& wType, const std::string& associate,
                   const std::string& access = "") {
    pugi::xml_document doc;
    // EXPECT, not ASSERT: the fatal form returns without a value and so can't stand in a function
    // that returns a string. Text that doesn't parse is printed with the failure.
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    TStringList acs;
    // One line per task: "Print=h\nTo XL= d\nFind=e" becomes three entries.
    acs.SetText(access);
    TTaskMenu menu;
    // Records are appended and numbered by the list's count, so leftovers of an earlier call would
    // make the next menu's first record start above 0.
    actlist.clear();
    TTasks(provider.get()).tasksPopup(menu, doc, wType, associate, acs, actlist);
    std::string out;
    for (const TTaskMenuItem& item : menu.Items) {
      // The "-" comes before the letter: a disabled Delete with the letter D reads "pop1 Delete-
      // D".
      out += (out.empty() ? "" : "|") + item.Name + " " + item.Caption + (item.Enabled ? "" : "-");
      if (!item.ShortCut.empty()) out += " " + item.ShortCut;
    }
    return out;
  }
  // Gives name, menu item, caption and letter, as in "act_______0 pop1 Attach H". Shortcut holds a
  // character code, so 72 is printed as H and 0 adds nothing.
  std::string Records() const {
    std::string out;
    for (const TTaskRec& r : actlist)
      out += (out.empty() ? "" : "|") + r.Name + " " + r.CompName + " " + r.Caption +
             (r.Shortcut ? " " + std::string(1, static_cast<char>(r.Shortcut)) : "");
    return out;
  }
  // Declared before the provider, which holds a pointer to it: members are destroyed in reverse
  // order, so the provider goes first.
  TDBManager dbm;
  std::unique_ptr<TQvProvider> provider;
  std::vector<TTaskRec> actlist;
};

// An empty associate disables the tasks that need a form but keeps their numbers and letters.
// Params also needs a component of the category "params": with associate "x" it is enabled in the
// second case and disabled for the list view. In the access lines "h" removes Print, "d" disables
// To XL despite the blank before it, and "e" leaves Find enabled.
TEST_F(TasksTest, ReportAndListMenusFollowAccessButtonsAndDisabledTasks) {
  struct Case {
    std::string name, xml, wType, associate, access, menu;
  } cases[] = {
      {"no parameters, no form", "<root><actions><myact/><FormControl/></actions></root>", "iview", "", "",
       "pop1 Delete- D|pop2 Find F|pop3 New- N|pop4 Print P|pop5 Preview W|pop6 Params- M|pop7 Preview Form- I|"
       "pop8 Print Form- T|pop9 PDF- R|pop10 Regenerate Packets-|pop11 Save As A|pop12 To XL X|"
       "pop13 View Attachment B|pop14 myact"},
      // A hidden task and one standing as a button use no number; a label's
      // hint hides nothing.
      {"access and buttons",
       "<root><p1 cat=\"params\"/><dtasks>Save As</dtasks><comps><btn1 hint=\"Preview\"/><lbl1 hint=\"Find\"/>"
       "</comps></root>",
       "iview", "x", "Print=h\nTo XL= d\nFind=e",
       "pop1 Delete D|pop2 Find F|pop3 New N|pop4 Params M|pop5 Preview Form I|pop6 Print Form T|pop7 PDF R|"
       "pop8 Regenerate Packets|pop9 To XL- X|pop10 View Attachment B"},
      {"dtasks listing two tasks", "<root><dtasks>Print,Attach</dtasks></root>", "iview", "",  "",
       "pop1 Delete- D|pop2 Find F|pop3 New- N|pop4 Preview W|pop5 Params- M|pop6 Preview Form- I|"
       "pop7 Print Form- T|pop8 PDF- R|pop9 Regenerate Packets-|pop10 Save As A|pop11 To XL X|"
       "pop12 View Attachment B"},
      // "print" occurs in "print form": the item is made and numbered but
      // not shown.
      {"dtasks naming print form", "<root><dtasks>print form</dtasks></root>", "iview", "", "",
       "pop1 Delete- D|pop2 Find F|pop3 New- N|pop5 Preview W|pop6 Params- M|pop7 Preview Form- I|"
       "pop8 PDF- R|pop9 Regenerate Packets-|pop10 Save As A|pop11 To XL X|pop12 View Attachment B"},
      // A list view's button hinted "remove" hides Delete; its form prints
      // nothing.
      {"list view", "<root pform=\"f\" attach=\"t\"><comps><btnx hint=\"remove\"/></comps></root>", "lview", "x", "",
       "pop1 Find F|pop2 New N|pop3 Print P|pop4 Preview W|pop5 Params- M|pop6 Preview Form- I|"
       "pop7 Print Form- T|pop8 PDF R|pop9 Regenerate Packets|pop10 Save As A|pop11 To XL X|"
       "pop12 View Attachment B"},
      {"unknown kind", "<root><actions><myact/></actions></root>", "page", "", "", "pop1 myact"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Menu(c.xml, c.wType, c.associate, c.access), c.menu) << c.name;
    // Only form tasks leave action records, so each of these menus must leave none.
    EXPECT_EQ(Records(), "") << c.name;
  }
}

// With "ATR" Print and Preview are disabled for want of "P"; with "P" alone Attach, Regenerate
// Packets and View History are. A disabled form item loses its letter, unlike one in a report
// menu. It keeps its number but gets no record, so the numbers drift apart: act_______3 belongs to
// pop6.
TEST_F(TasksTest, FormMenusFollowTheFeatureLettersAndRecordEnabledTasks) {
  struct Case {
    std::string service, associate, menu, records;
  } cases[] = {
      {"NexoTStruct", "ATR",
       "pop1 Attach H|pop2 New N|pop3 Remove D|pop4 Print-|pop5 Preview-|pop6 PDF R|pop7 Regenerate Packets|"
       "pop8 Save S|pop9 Search F|pop10 View History Y",
       "act_______0 pop1 Attach H|act_______1 pop2 New N|act_______2 pop3 Remove D|act_______3 pop6 PDF R|"
       "act_______4 pop7 Regenerate Packets|act_______5 pop8 Save S|act_______6 pop9 Search F|"
       "act_______7 pop10 View History Y"},
      {"NexoIViewRest", "P",
       "pop1 Attach-|pop2 New N|pop3 Remove D|pop4 Print P|pop5 Preview W|pop6 PDF R|pop7 Regenerate Packets-|"
       "pop8 Save S|pop9 Search F|pop10 View History-",
       "act0 pop2 New N|act1 pop3 Remove D|act2 pop4 Print P|act3 pop5 Preview W|act4 pop6 PDF R|act5 pop8 Save S|"
       "act6 pop9 Search F"},
  };
  for (const Case& c : cases) {
    // Set before the menu is built, because the service decides the prefix of the record names.
    dbm.gf.CallService = c.service;
    EXPECT_EQ(Menu("<root/>", "tstruct", c.associate), c.menu) << c.service;
    EXPECT_EQ(Records(), c.records) << c.service;
  }
  // A menu is filled once.
  pugi::xml_document doc;
  doc.load_string("<root/>");
  TTaskMenu menu;
  TTasks tasks(provider.get());
  tasks.tasksPopup(menu, doc, "tstruct", "PATR", TStringList(), actlist);
  const size_t items = menu.Items.size();
  // Another kind is asked for on purpose: a second fill would append report tasks and change the
  // count.
  tasks.tasksPopup(menu, doc, "iview", "", TStringList(), actlist);
  EXPECT_EQ(menu.Items.size(), items);
  // Outside service mode items take the kind's click handler.
  dbm.gf.IsService = false;
  std::string clicked;
  TTasks desk(provider.get());
  // The handler is set before the menu is filled, since the items receive it during the fill.
  desk.TaskTStruct = [&](const TTaskMenuItem& item) { clicked = item.Caption; };
  TTaskMenu deskMenu;
  desk.tasksPopup(deskMenu, doc, "tstruct", "PATR", TStringList(), actlist);
  // Calling an empty std::function throws, so the test stops here if no handler was set. Item 1 is
  // New, as Attach comes first.
  ASSERT_TRUE(deskMenu.Items.at(1).OnClick);
  deskMenu.Items[1].OnClick(deskMenu.Items[1]);
  EXPECT_EQ(clicked, "New");
}

// The text in list picks the method to call: "iviewdefault" and "runtime tstructrun" name one call
// each, "events " is followed by the kind for FillActionEvents, and other texts go to
// QuvexTaskList as the kind.
TEST_F(TasksTest, CatalogueAndLettersPerService) {
  struct Case {
    std::string service, list, text;
  } cases[] = {
      {"NexoTStruct", "iviewdefault", "|tasks|new|delete|find|print|preview|dosprint|params|select row|tbmarking|"
                                      "to xl|view|first|prev|next|last|printersetting|regenerate packets"},
      {"NexoIViewRest", "iviewdefault", "|tasks|new|delete|find|print|preview|dosprint|params|select row|search|"
                                        "tbmarking|to xl|view|first|prev|next|last|printersetting|regenerate packets"},
      {"NexoTStruct", "runtime tstructrun", "Attach|Print|Preview|PDF|View History"},
      {"NexoIViewRest", "runtime tstructrun", ""},
      {"NexoTStruct", "tstructweb", "Set Value|Field Access|User Defined Task"},
      {"NexoTStruct", "iview",
       "Attach|Cancel Transaction|Close Window|Import Into Grid|CSV Import|Delete Transaction|EMail|Excel Import|"
       "Load Transaction|New|Open TStruct|Open Iview|Page Load|Page Open|Preview Form|Print Form|PDF|Post|Refresh|"
       "Regenerate Packets|Save|Select Row|Show Message|To XL|Scripts|XCall|XML Export|XML Import|View Attachment"},
      {"NexoIViewRest", "iview",
       "Attach|Cancel Transaction|Close Window|Import Into Grid|CSV Import|DBF Import|Delete Transaction|EMail|"
       "Excel Import|Load Transaction|New|Open TStruct|Open Iview|Page Load|Page Open|Preview Form|Print Form|PDF|"
       "Post|Refresh|Regenerate Packets|Save|Select Row|Show Message|To XL|User Defined Task|XCall|XML Export|"
       "XML Import|View Attachment"},
      {"NexoTStruct", "events tstruct",
       "|Before save transaction|After save transaction|Before delete transaction|After delete transaction|"
       "Before cancel transaction|After cancel transaction|After DBLoad|On post genmap|On Row Enter|On Row Exit|"
       "On Delete row|On Form Load|On Data Load|On Frame Enter|On Frame Exit|On Field Enter|On Field Exit|"
       "On Field Change|On Click|On ClearForm|On Create|On Approve|On Every Approve|On Return|On Reject"},
      {"NexoIViewRest", "events tstruct",
       "|Before save transaction|After save transaction|Before delete transaction|After delete transaction|"
       "Before cancel transaction|After cancel transaction|On post genmap|On Row Enter|On Row Exit|"
       "On Delete row|On Form Load|On Data Load|On Frame Enter|On Frame Exit|On Field Enter|On Field Exit|"
       "On Field Change|On Click|On ClearForm|On Approve|On Every Approve|On Return|On Reject"},
      {"NexoTStruct", "events lview", "kept"},
  };
  for (const Case& c : cases) {
    dbm.gf.CallService = c.service;
    TTasks tasks(provider.get());
    TStringList list;
    if (c.list == "iviewdefault") tasks.DefualtIviewTasks(list);
    else if (c.list == "runtime tstructrun") tasks.RunTimeTasks(list, "tstructrun");
    else if (c.list.starts_with("events ")) {
      // The entry put in first shows whether the list is replaced: it must vanish for "tstruct"
      // and stay for "lview", a kind without events.
      list.Add("kept");
      // Drops the seven characters of "events ", so "events tstruct" passes "tstruct".
      tasks.FillActionEvents(list, c.list.substr(7));
    } else tasks.QuvexTaskList(list, c.list);
    std::string text;
    // The separator depends on the index and not on the text so far, so a leading empty entry
    // stays visible: "", "tasks", "new" gives "|tasks|new".
    for (size_t i = 0; i < list.Count(); ++i) text += (i ? "|" : "") + list[i];
    EXPECT_EQ(text, c.text) << c.service << " " << c.list;
  }
  // The two letter tables differ: D stands for Delete in reports and for Remove in forms. "__new"
  // loses just one underscore, and the remaining "_new" matches no task in either table.
  struct Letter {
    std::string task, report, form;
  } letters[] = {
      {"_Save", "", "S"}, {"Save As", "A", "A"}, {"Find", "F", ""}, {"SEARCH", "", "F"}, {"refresh", "R", ""},
      {"pdf", "R", "R"},  {"Delete", "D", ""},   {"remove", "", "D"}, {"__new", "", ""}, {"View History", "", "Y"},
  };
  for (const Letter& l : letters) {
    EXPECT_EQ(TTasks::shortcutkey(l.task), l.report) << l.task;
    EXPECT_EQ(TTasks::TStructShortCutKey(l.task), l.form) << l.task;
  }
}

}  // namespace
}  // namespace qv
