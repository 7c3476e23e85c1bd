// Editing the entries under a menu parent, on every test engine; after
// every case the menu still reads depth-first in ordno order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Menu() both renders the menu and checks its numbering and nesting, so a comparison with its
// result also covers the structure.
class MenuEditTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/menuedit");
  }
  // The entries in ordno order as name:levelno:parent, after checking that
  // the ordno values run 1..n, that each entry hangs under the nearest
  // earlier entry one level up (top entries under none), and that a
  // continuation row keeps its entry's place.
  std::string Menu() {
    auto rows = project->Raw().Query(
        "select name, levelno, parent, ordno from qvpages where blobno=1 order by ordno");
    // Names of the entries on the path to the current row, indexed by level; its size is the
    // deepest level the next row may have.
    std::vector<std::string> stack;
    std::string menu;
    for (size_t r = 0; r < rows->RecordCount(); ++r) {
      rows->MoveTo(r);
      const std::string name = rows->Text(0), parent = rows->Text(2);
      const size_t level = std::stoul(rows->Text(1));
      EXPECT_EQ(rows->Text(3), std::to_string(r + 1)) << name;
      EXPECT_LE(level, stack.size()) << name;
      // min keeps a level that failed the check above from growing the stack with empty names.
      stack.resize(std::min(level, stack.size()));
      EXPECT_EQ(parent, stack.empty() ? "" : stack.back()) << name;
      stack.push_back(name);
      menu += name + ":" + rows->Text(1) + (parent.empty() ? "" : ":" + parent) + " ";
    }
    // Rows with blobno 2 continue a page. Moves and deletions that treated only the first row of a
    // page would leave them with another ordno, which this count shows.
    EXPECT_EQ(Scalar("select count(*) from qvpages a, qvpages b where a.name = b.name and a.blobno = 1 and "
                     "b.blobno = 2 and a.ordno <> b.ordno"),
              "0");
    return menu;
  }
};

// The untouched menu is sales with orders, reports (monthly, weekly, daily) and stock, followed by
// rest. Its highest numbered name is Page7, so the first new entry of a case is Page8 or Head8.
TEST_P(MenuEditTest, AListRemovesAddsAndOrdersTheEntriesUnderItsParent) {
  const std::string rest = "inbox:0 admin:0 Head3:1:admin Page7:2:Head3 PageTsSales:1:admin ";
  const std::string reports = "reports:1:sales monthly:2:reports weekly:2:reports daily:2:reports ";
  struct Case {
    std::string label, request, menu;
  };
  // In a request, an e without a name is a new entry: target becomes its caption, and a url makes
  // it a Page, no url a Head. Apart from the deletion case, the requests name the existing
  // entries, since those left out are removed.
  const Case cases[] = {
      {"a subtree goes with its entry", "<m name=\"sales\"><e name=\"orders\"/><e name=\"stock\"/></m>",
       "sales:0 orders:1:sales stock:1:sales " + rest},
      {"names are matched in any case",
       "<m name=\"sales\"><e name=\"ORDERS\"/><e name=\"Reports\"/><e name=\"STOCK\"/></m>",
       "sales:0 orders:1:sales " + reports + "stock:1:sales " + rest},
      {"a new entry takes the place of the named one after it",
       "<m name=\"sales\"><e name=\"orders\"/><e name=\"\" target=\"Mid\" url=\"u1\"/><e name=\"reports\"/>"
       "<e name=\"stock\"/></m>",
       "sales:0 orders:1:sales Page8:1:sales " + reports + "stock:1:sales " + rest},
      {"a new last entry ends the parent's subtree",
       "<m name=\"sales\"><e name=\"orders\"/><e name=\"reports\"/><e name=\"stock\"/><e target=\"End\"/></m>",
       "sales:0 orders:1:sales " + reports + "stock:1:sales Head8:1:sales " + rest},
      {"new entries keep their listed order",
       "<m name=\"reports\"><e target=\"A\" url=\"a\"/><e target=\"B\" url=\"b\"/><e name=\"monthly\"/>"
       "<e name=\"weekly\"/><e name=\"daily\"/></m>",
       "sales:0 orders:1:sales reports:1:sales Page8:2:reports Page9:2:reports monthly:2:reports "
       "weekly:2:reports daily:2:reports stock:1:sales " + rest},
      {"a new top entry has no parent; the top holds null and empty parents",
       "<m name=\"quvexroot\"><e name=\"sales\"/><e name=\"admin\"/><e target=\"Top\" url=\"t\"/></m>",
       "sales:0 orders:1:sales " + reports + "stock:1:sales " + rest + "Page8:0 "},
      {"entries are moved into the listed order",
       "<m name=\"reports\" move=\"True\"><e name=\"daily\"/><e name=\"monthly\"/><e name=\"weekly\"/></m>",
       "sales:0 orders:1:sales reports:1:sales daily:2:reports monthly:2:reports weekly:2:reports "
       "stock:1:sales " + rest},
      {"a moved entry carries its subtree",
       "<m name=\"sales\" move=\"True\"><e name=\"stock\"/><e name=\"reports\"/><e name=\"orders\"/></m>",
       "sales:0 stock:1:sales " + reports + "orders:1:sales " + rest},
      {"a listed child without an entry is passed over",
       "<m name=\"sales\" move=\"True\"><e name=\"ghost\"/><e name=\"stock\"/><e name=\"orders\"/>"
       "<e name=\"reports\"/></m>",
       "sales:0 stock:1:sales orders:1:sales " + reports + rest},
      {"move is exact", "<m name=\"reports\" move=\"true\"><e name=\"daily\"/><e name=\"monthly\"/><e name=\"weekly\"/></m>",
       "sales:0 orders:1:sales " + reports + "stock:1:sales " + rest},
      {"an entry at the end moves with everything after it",
       "<m name=\"quvexroot\" move=\"True\"><e name=\"admin\"/><e name=\"sales\"/></m>",
       "admin:0 Head3:1:admin Page7:2:Head3 PageTsSales:1:admin sales:0 orders:1:sales " + reports +
           "stock:1:sales inbox:0 "},
      {"names reach the SQL as data",
       "<m name=\"admin\"><e name=\"Head3\"/><e name=\"PageTsSales\"/><e target=\"x'y\" url=\"'\"/></m>",
       "sales:0 orders:1:sales " + reports + "stock:1:sales " + rest + "Page8:1:admin "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both tables are emptied before the reload, so rows added by one case cannot raise the page
    // numbers or leave grants for the next.
    Exec("delete from qvpages");
    Exec("delete from qvuseraccess");
    project->Load("../metadata/menuedit");
    provider->AlterMenu(ParseXmlText(c.request)->document_element());
    EXPECT_EQ(Menu(), c.menu);
  }
  // Reads what the last case of the list left behind, so that case must stay last. The quotes in
  // caption and url must come back unchanged.
  EXPECT_EQ(Rows("select caption, props from qvpages where name = 'Page8'"), "x'y|';");
}

TEST_P(MenuEditTest, ANewEntryIsGrantedToTheUsersRolesButDefault) {
  // The index turns a second grant of the same page to the same role into an error; without it the
  // audit row would simply be doubled.
  Exec("create unique index qvuseraccess_key on qvuseraccess (rname, stype, sname)");
  dbm->gf.userroles = "sales,default,audit";
  // Run inside a transaction because on some engines a failed insert would otherwise undo or block
  // everything up to the commit.
  dbm->StartTransaction(dbm->gf.connectionname);
  // audit holds the name already: its row fails and the others stand.
  provider->AlterMenu(ParseXmlText("<m name=\"sales\"><e name=\"orders\"/><e name=\"reports\"/><e name=\"stock\"/>"
                                   "<e target=\"New\" url=\"n\"/></m>")->document_element());
  dbm->Commit(dbm->gf.connectionname);
  // The audit row is the one that was there before, still single; sales is the new one, and
  // default has none.
  EXPECT_EQ(Rows("select rname, sname, stype, blobno from qvuseraccess order by rname"),
            "audit|Page8|p|1;sales|Page8|p|1;");
  EXPECT_EQ(Rows("select caption, type, pagetype, visible, props from qvpages where name = 'Page8'"),
            "New|p|web|T|n;");
  dbm->gf.userroles = "default";
  // The request names no existing entry, so all children of sales go, Page8 included. Deleting
  // pages leaves qvuseraccess alone and the role default adds nothing, hence still 2 rows.
  provider->AlterMenu(ParseXmlText("<m name=\"sales\"><e target=\"Head\"/></m>")->document_element());
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess"), "2");
}

QV_ON_EVERY_ENGINE(MenuEditTest);

}  // namespace
}  // namespace qv::testing
