/*
 * Runs the provider's saves, reads and deletes of definitions against a database and checks both
 * the documents that come back and the rows left behind. Definitions mostly go in through Save or
 * SetStructure and come back through GetStructure, while Exec and Scalar go straight to the
 * tables, to plant rows or to see what was really stored. Counts over a whole table rely on each
 * test starting with empty tables. The suite is instantiated per engine, so an expectation that
 * holds on PostgreSQL alone is tied to the connection's kind.
 */
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "database/uDBManager.h"
#include "foundation/uCompress.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

class DefinitionTest : public ProviderTest {
 protected:
  // Uses the overload without a user; tests of per-user rows call SetStructure themselves.
  void Save(const std::string& sname, const std::string& name, const std::string& caption,
            const std::string& xml, bool imported = false) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure(sname, name, caption, *doc, imported);
  }
  std::string Attr(const TXmlDoc& doc, const char* name) {
    return doc->document_element().attribute(name).value();
  }
  // The where text is pasted in as it stands, and "1=1" counts the whole table.
  int Rows(const std::string& table, const std::string& where) {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
};

TEST_P(DefinitionTest, SavedDefinitionsReadBackByLowerCasedNameOrExactCaption) {
  struct Case {
    const char* sname;
    const char* name;
    const char* caption;
    const char* lookupName;
    const char* lookupCaption;
  };
  // The lookups differ from the saved names in letter case on purpose. The last case has no name
  // at all, so both its save and its lookup go by caption.
  const Case cases[] = {
      {"tstructs", "Sales", "Sales order", "SALES", ""},
      {"iviews", "STOCK", "Stock list", "stock", ""},
      {"iviews", "", "Customer ledger 2024", "", "Customer ledger 2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sname) + "/" + c.name + c.caption);
    Save(c.sname, c.name, c.caption, "<root><dc1 a=\"x\">text &amp; more</dc1></root>");
    TXmlDoc doc = provider->GetStructure(c.sname, c.lookupName, c.lookupCaption, "");
    // The escaped ampersand must come back as a single character, neither lost nor escaped twice.
    EXPECT_EQ(doc->document_element().child("dc1").text().get(), std::string("text & more"));
    EXPECT_EQ(Attr(doc, "caption"), c.caption);
  }
  // Forms are stored compressed, everything else as text.
  const std::string form = Scalar("select props from tstructs");
  // Only one case saves a form, so the unfiltered select above has a single row to return.
  EXPECT_NE(form.front(), '<');
  EXPECT_EQ(TCompress::DecompressStream(form).front(), '<');
  EXPECT_EQ(Scalar("select props from iviews where name='STOCK'").front(), '<');
  // An empty name takes the caption's first 15 characters.
  EXPECT_EQ(Rows("iviews", "name='Customer ledger'"), 1);
}

TEST_P(DefinitionTest, MissingDefinitionsAndRefusedNamesGiveAnEmptyRootAndStoreNothing) {
  EXPECT_EQ(XmlText(*provider->GetStructure("iviews", "none", "", "")), "<root/>");
  // These two names are turned down silently: the save does not throw, and the counts below show
  // that no row was written.
  Save("iviews", "Resource", "", "<root/>");
  Save("qvpages", "pageorder", "", "<root/>");
  EXPECT_EQ(Rows("iviews", "1=1"), 0);
  EXPECT_EQ(Rows("qvpages", "1=1"), 0);
  // These two calls answer null, unlike GetStructure, which answers an empty root.
  EXPECT_EQ(provider->GetPage("a", "b", "c"), nullptr);
  EXPECT_EQ(provider->GetBOMXML(), nullptr);
}

TEST_P(DefinitionTest, ANameInAnotherLetterCaseReplacesTheStoredRow) {
  Save("iviews", "Sales", "Sales", "<root><v>1</v></root>");
  Save("iviews", "SALES", "Sales", "<root><v>2</v></root>");
  EXPECT_EQ(Rows("iviews", "1=1"), 1);
  // The row takes the spelling of the latest save, not of the first.
  EXPECT_EQ(Scalar("select name from iviews"), "SALES");
  TXmlDoc doc = provider->GetStructure("iviews", "sales", "", "");
  EXPECT_STREQ(doc->document_element().child("v").text().get(), "2");
}

TEST_P(DefinitionTest, StampsKeepCreationAndRecordImports) {
  // The stamps take their user from here, so changing it stands for another person saving.
  dbm->gf.username = "ann";
  Save("iviews", "v1", "", "<root readonly=\"t\"/>");
  TXmlDoc first = provider->GetStructure("iviews", "v1", "", "");
  EXPECT_EQ(Attr(first, "createdby"), "ann");
  EXPECT_EQ(Attr(first, "updatedby"), "ann");
  EXPECT_EQ(Attr(first, "importedby"), "");
  // The saved document said readonly="t", and the attribute must not survive the round trip.
  EXPECT_EQ(Attr(first, "readonly"), "");
  EXPECT_FALSE(Attr(first, "createdon").empty());

  // A re-save keeps the creation stamps the document carries.
  dbm->gf.username = "bob";
  // Saves the document just read, which carries ann as its creator, so that creator and updater
  // can be told apart afterwards.
  provider->SetStructure("iviews", "v1", "", *first, false);
  EXPECT_EQ(provider->CreatedBy, "ann");
  EXPECT_EQ(Scalar("select createdby from iviews"), "ann");
  EXPECT_EQ(Scalar("select updatedby from iviews"), "bob");

  // An import of a new definition takes its own stamps and records the import.
  Save("iviews", "v2", "",
       "<root createdon=\"01/01/2020\" createdby=\"carl\" updatedon=\"02/01/2020\" "
       "updatedby=\"dora\"/>",
       true);
  EXPECT_EQ(Scalar("select createdby from iviews where name='v2'"), "carl");
  EXPECT_EQ(Scalar("select updatedby from iviews where name='v2'"), "dora");
  // The document names carl and dora, while the import itself was run by bob; the three stamps
  // must not be mixed up.
  EXPECT_EQ(Scalar("select importedby from iviews where name='v2'"), "bob");
  EXPECT_EQ(Scalar("select createdon from iviews where name='v2'"), "01/01/2020");
}

TEST_P(DefinitionTest, AFailedSaveRaisesAndKeepsThePreviousRows) {
  Save("shortdefs", "d1", "abc", "<root><v>old</v></root>");
  // The caption is 23 characters long, which shortdefs is expected to refuse, whereas "abc" fits.
  // A save that removed the old rows and then failed would show up in the checks that follow.
  EXPECT_ANY_THROW(Save("shortdefs", "d1", "much too long a caption", "<root><v>new</v></root>"));
  EXPECT_EQ(Scalar("select caption from shortdefs"), "abc");
  EXPECT_STREQ(provider->GetStructure("shortdefs", "d1", "", "")
                   ->document_element().child("v").text().get(),
               "old");
  // Inside the caller's transaction the failure reaches the caller, whose
  // transaction stays its own to end.
  dbm->StartTransaction(dbm->gf.connectionname);
  EXPECT_ANY_THROW(Save("shortdefs", "d1", "much too long a caption", "<root/>"));
  // The failed save must neither commit nor roll back a transaction it did not start.
  EXPECT_TRUE(dbm->InTransaction());
  dbm->RollBack(dbm->gf.connectionname);
  // The row was saved before this transaction began, so rolling back must not take it away.
  EXPECT_EQ(Rows("shortdefs", "1=1"), 1);
}

TEST_P(DefinitionTest, PartsAreReadWholeAndPlainFormsDoNotPassAsCompressed) {
  // The split runs through the text "1234", so neither part is valid XML alone and they must be
  // joined before parsing.
  Exec("insert into iviews (name, caption, props, blobno) values ('big', 'Big', '<root><a>12', 1)");
  Exec("insert into iviews (name, caption, props, blobno) values ('big', 'Big', '34</a></root>', 2)");
  EXPECT_STREQ(provider->GetStructure("iviews", "big", "", "")
                   ->document_element().child("a").text().get(),
               "1234");
  // A form is always decompressed first, so plain text in tstructs has to raise an error even
  // though it is valid XML.
  Exec("insert into tstructs (name, caption, props, blobno) values ('plain', 'Plain', '<root/>', 1)");
  EXPECT_ANY_THROW(provider->GetStructure("tstructs", "plain", "", ""));
}

TEST_P(DefinitionTest, PerUserLookupsFallBackToTheDefinitionForEveryUser) {
  auto own = ParseXmlText("<root><v>own</v></root>");
  auto shared = ParseXmlText("<root><v>shared</v></root>");
  // The comma in the name would split the value if it were passed in a comma-separated list; it
  // matches only when bound whole.
  provider->SetStructure("lviews", "List,1", "Own list", "ann", "t1", "", *own, false);
  provider->SetStructure("lviews", "List,1", "Shared list", "all", "", "", *shared, false);

  TXmlDoc mine = provider->GetStructure("lviews", "LIST,1", "", "", "ann", "t1");
  EXPECT_STREQ(mine->document_element().child("v").text().get(), "own");
  // Nothing is stored for bob, so the lookup moves on to the row for "all", although that one was
  // saved with an empty transid and "t1" is asked for.
  TXmlDoc theirs = provider->GetStructure("lviews", "list,1", "", "", "bob", "t1");
  EXPECT_STREQ(theirs->document_element().child("v").text().get(), "shared");
  EXPECT_EQ(Attr(theirs, "caption"), "Shared list");
  // Neither document carried a type, so this attribute was added by the provider.
  EXPECT_EQ(Attr(theirs, "type"), "lview");
  EXPECT_EQ(provider->GetStructName, "List,1");
  EXPECT_EQ(XmlText(*provider->GetStructure("lviews", "other", "", "", "ann")), "<root/>");

  provider->DeleteStructure("lviews", "List,1", "", "");  // the current user's: none
  EXPECT_EQ(Rows("lviews", "1=1"), 2);
  // Only ann's row was saved with this transid, so the shared one stays.
  provider->DeleteStructure("lviews", "List,1", "t1");
  EXPECT_EQ(Rows("lviews", "1=1"), 1);
}

TEST_P(DefinitionTest, ResavingAPageKeepsItsPlaceAndLook) {
  Exec("insert into qvpages (name, caption, props, blobno, type, parent, img, visible, "
       "pagetype, icon, ordno, levelno) values ('p1', 'Page', '<root/>', 1, 'c', 'home', "
       "'i.png', 't', 'tsales', 'ic', 7, 2)");
  // Each attribute here contradicts the planted row, and the row must win: type stays "c", parent
  // "home" and ordno 7.
  Save("qvpages", "p1", "Page", "<root type=\"h\" ordno=\"1\" parent=\"x\"/>");
  EXPECT_EQ(Scalar("select type from qvpages"), "c");
  EXPECT_EQ(Scalar("select parent from qvpages"), "home");
  EXPECT_EQ(Scalar("select pagetype from qvpages"), "tsales");
  EXPECT_EQ(std::stoi(Scalar("select ordno from qvpages")), 7);
}

TEST_P(DefinitionTest, LocalCopiesOutsideServiceModeNeverLeaveTheirFolder) {
  dbm->gf.IsService = false;
  Save("iviews", "kept", "", "<root/>");
  // The name would lead one folder up if it were used in a path. The row is still stored, as the
  // count of 2 shows, but no file may be written.
  Save("iviews", "..\\evil", "", "<root/>");
  Save("tstructs", "form1", "", "<root><x/></root>");
  const auto folder = startPath / "Structures" / "app";
  EXPECT_TRUE(std::filesystem::exists(folder / "kept.iviews"));
  EXPECT_FALSE(std::filesystem::exists(folder / "kept.xml"));
  EXPECT_EQ(Rows("iviews", "1=1"), 2);
  size_t files = 0;
  // The walk starts two levels above the folder, so a copy that had climbed out of it would be
  // counted as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(startPath)) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 2u);  // kept.iviews and the compressed form file
  EXPECT_STREQ(provider->GetStructure("tstructs", "form1", "", "")
                   ->document_element().first_child().name(),
               "x");
  provider->DeleteStructure("iviews", "..\\evil");
  EXPECT_EQ(Rows("iviews", "1=1"), 1);
}

TEST_P(DefinitionTest, ATableNameThatIsNoPlainNameIsRefusedBeforeAnySql) {
  Save("iviews", "v1", "", "<root/>");
  auto doc = ParseXmlText("<root/>");
  // Covers an added condition, a second statement, a trailing blank, a schema prefix and an empty
  // name.
  for (const std::string table : {"iviews where 1=1 --", "iviews; create table dfpwned (x int)", "iviews ",
                                  "x.iviews", ""}) {
    SCOPED_TRACE(table);
    const std::string refusal = "Invalid structure type : " + table;
    // Passes only if the call throws with exactly this message, so an error raised by the database
    // itself would not count as a refusal.
    const auto refused = [&](const std::function<void()>& call) {
      try {
        call();
        ADD_FAILURE() << "not refused";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), refusal);
      }
    };
    refused([&] { provider->GetStructure(table, "v1", "", ""); });
    refused([&] { provider->GetStructure(table, "v1", "", "", "ann"); });
    refused([&] { provider->SetStructure(table, "v2", "", *doc, false); });
    refused([&] { provider->SetStructure(table, "v2", "", "ann", *doc, false); });
    refused([&] { provider->DeleteStructure(table, "v1"); });
    refused([&] { provider->DeleteStructure(table, "v1", "t1"); });
    refused([&] { provider->DeleteStructure(table, "v1", "", "t1"); });
  }
  EXPECT_EQ(Rows("iviews", "1=1"), 1);
  // The second table name above would have created this table had its text reached the database.
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = 'dfpwned'"), "0");
}

// The form read that went ahead with the open is sent again only by the read
// of that form, once; any other read is made for what it reads.
TEST_P(DefinitionTest, AFormReadSentAheadServesOnlyItsOwnFormOnce) {
  Save("tstructs", "fa", "Form A", "<root><v>a</v></root>");
  Save("tstructs", "fb", "Form B", "<root><v>b</v></root>");
  // Without noted tables no facts read is made even on PostgreSQL, and the test would prove
  // nothing.
  for (const char* form : {"fa", "fb"}) TSchemaFacts::NoteFormTables(dbm->ProjectKey(), form, {"tstructs"});
  const auto value = [&](const char* form) {
    return std::string(provider->GetStructure("tstructs", form, "", "")->document_element().child("v").text().get());
  };
  const bool sent = TQvProvider::FormWithFactsReadAhead(*dbm, dbm->gf.SQLLower, "fa").has_value();
  // Only PostgreSQL reads a form with its tables' facts.
  EXPECT_EQ(sent, dbm->Connection->IsPostgres());
  EXPECT_EQ(dbm->FormReadSent.has_value(), sent);
  // Reading another form must leave the kept statement in place for "fa".
  EXPECT_EQ(value("fb"), "b");
  EXPECT_EQ(dbm->FormReadSent.has_value(), sent);
  EXPECT_EQ(value("fa"), "a");
  EXPECT_FALSE(dbm->FormReadSent.has_value());
  Save("tstructs", "fa", "Form A", "<root><v>a2</v></root>");
  // The entry was used up by the read before, so this one must fetch the new text.
  EXPECT_EQ(value("fa"), "a2");
  // Kept for another connection, it is not this one's.
  ASSERT_EQ(TQvProvider::FormWithFactsReadAhead(*dbm, dbm->gf.SQLLower, "fa").has_value(), sent);
  // A null connection cannot equal the live one, so the read below has to ignore the entry and
  // leave it where it is.
  if (sent) dbm->FormReadSent->on = nullptr;
  EXPECT_EQ(value("fa"), "a2");
  EXPECT_EQ(dbm->FormReadSent.has_value(), sent);
}

// The TEST_P bodies above run only for a suite that is instantiated with parameters.
QV_ON_EVERY_ENGINE(DefinitionTest);

}  // namespace
}  // namespace qv::testing
