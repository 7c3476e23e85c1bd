// Sectioned text documents over the saved text invoice: whole documents
// compared byte for byte with the fixtures of testdata/textprint, in both
// services' variants, and the template grammar, the values and the
// placeholders, the printer commands and the reports case by case.
#include "textdocuments/uDosObject.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "textdocuments/uTextPrintTestFixture.h"

namespace qv::testing {
namespace {

using DosObjectTest = TextPrintTest;

constexpr const char* kLinesQuery =
    "<sql1>select seqno, descr, price, amount, bigno, ldate from tlines where docno = :docno "
    "order by seqno</sql1>";

TEST_P(DosObjectTest, WholeDocumentsMatchTheirFixturesByteForByte) {
  LoadInvoice();
  struct Case {
    const char* templ;
    const char* expected;
    Options options;
  } cases[] = {
      {"invoice.tpl", "invoice_print.txt", {true, false, false, "66", kLinesQuery, "NexoTStruct"}},
      {"invoice.tpl", "invoice_preview.txt", {false, false, false, "66", kLinesQuery, "NexoTStruct"}},
      // One template, the two services' readings of it.
      {"variants.tpl", "variants_form.txt", {true, false, false, "66", kLinesQuery, "NexoTStruct"}},
      {"variants.tpl", "variants_action.txt", {true, false, false, "66", kLinesQuery, "NexoAction"}},
  };
  for (const Case& c : cases) {
    const std::string bytes = Prepare(TextPrintFixture(c.templ), c.options);
    const std::string expected = TextPrintFixture(c.expected);
    if (expected.empty()) {
      std::ofstream("/tmp/" + std::string(c.expected), std::ios::binary) << bytes;
      ADD_FAILURE() << "no fixture " << c.expected << "; written to /tmp";
      continue;
    }
    EXPECT_EQ(Visible(bytes), Visible(expected)) << c.templ << " -> " << c.expected;
    EXPECT_EQ(bytes, expected) << c.expected;
  }
}

TEST_P(DosObjectTest, TheTemplateGrammarSectionsAndPreview) {
  LoadInvoice();
  struct Case {
    std::string templ;
    bool printMode;
    std::string shown;
    std::string messages;
  } cases[] = {
      // No tags: the template's own lines, then the page skeleton.
      {"Hello\nWorld\n", true, "Hello\nWorld\n<27>CB\n\nPage No 1/1\n<12>\n\n", ""},
      {"Hello\nWorld\n", false, "\nPage No 1/1\n<12>\n\n", ""},
      // Tags between blanks and in any case.
      {"  <Ph>  \nHead {docno}\n</PH>\nAfter\n", false, "Head T-1    \n\nPage No 1/1\n<12>\n\n", ""},
      {"<ph>\nHead\n</ph>\nAfter\n\n", true, "<27>CB\nHead\n\nPage No 1/1\nAfter\n<12>\n\n", ""},
      // Header and footer lines before any table have no table to go to.
      {"<th>\nX\n</th>\n<tf>\nY\n</tf>\n", false, "\nPage No 1/1\n<12>\n\n",
       "A table header line before any table is dropped: X|A table footer line before any table is "
       "dropped: Y|"},
      {"<table>\nrow\n</table>\n", false, "row\n\nPage No 1/1\n<12>\n\n",
       "Table must have name|Table must have source|"},
      // Preview: commands ignored, control sequences gone, outer text not written.
      {"<commands>\n<ps>\n#27 #64\n</ps>\n</commands>\n<ph>\nA\x0E" "B\x1BG\x1B" "EC\x0F" "D\x1BH\x14\x12" "E\n</ph>\nx\n",
       false, "ABCDE\n\nPage No 1/1\n<12>\n\n", ""},
      {"<ph>\nA\x0E" "B\n</ph>\n", true, "<27>CB\nA<14>B\n\nPage No 1/1\n<12>\n\n", ""},
      // A UTF-8 template is converted into the code page; a code-page one kept.
      {"<ph>\nCaf\xC3\xA9 \xE2\x82\xAC\n</ph>\n", false, "Caf<xE9> <x80>\n\nPage No 1/1\n<12>\n\n", ""},
      {"\xEF\xBB\xBF<ph>\nA\n</ph>\n", false, "A\n\nPage No 1/1\n<12>\n\n", ""},
      {"<ph>\nCaf\xE9\n</ph>\n", false, "Caf<xE9>\n\nPage No 1/1\n<12>\n\n", ""},
      // Page footer and report footer, in the order the template opens them.
      {"<rf>\nR\n</rf>\n<pf>\nP\n</pf>\n", false, "R\nP\n\nPage No 1/1\n<12>\n\n", ""},
      {"<pf>\nP\n</pf>\n<rf>\nR\n</rf>\n", false, "P\nR\n\nPage No 1/1\n<12>\n\n", ""},
  };
  for (const Case& c : cases) {
    Options o;
    o.printMode = c.printMode;
    EXPECT_EQ(Shown(c.templ, o), c.shown) << c.templ;
    EXPECT_EQ(Messages(), c.messages) << c.templ;
  }
}

TEST_P(DosObjectTest, TableLinesGiveNameAndSource) {
  struct Case {
    std::string line;
    std::string service;
    std::string name, source;
  } cases[] = {
      {"<table name=\"Items\" source=DC2>", "", "\"items\"", "dc2"},
      {"<TABLE SOURCE = sql1  NAME = Lines >", "", "lines", "sql1"},
      {"text <table name=a source=dc2> more", "", "a", "dc2"},
      {"<table name=Items source=DC2>", "NexoAction", "Items", "DC2"},
      {"<table NAME=Items source=dc2>", "NexoAction", "", "dc2"},
  };
  for (const Case& c : cases) {
    Options o;
    o.printMode = false;
    o.service = c.service;
    auto doc = Doc(c.line + "\nrow\n</table>\n", o);
    // Only the template is read: the table's rows are not asked for.
    try {
      doc->PrepareDoc();
    } catch (const std::exception&) {
    }
    ASSERT_EQ(doc->Tables().size(), 1u) << c.line;
    EXPECT_EQ(doc->Tables()[0]->name, c.name) << c.line;
    EXPECT_EQ(doc->Tables()[0]->source, c.source) << c.line;
  }
}

TEST_P(DosObjectTest, PlaceholdersTakeTheirValuesFittedToTheirWidth) {
  LoadInvoice();
  struct Case {
    std::string line;
    std::string service;
    std::string filled;
    std::string messages;
  } cases[] = {
      {"[{amount}]", "", "[  1234.5]", ""},                // numbers to the right
      {"[{docno}]", "", "[T-1    ]", ""},                  // characters and dates to the left
      {"[{docdate   }]", "", "[05/03/2024  ]", ""},
      {"[{custname}]", "", "[Caf\xE9 Ren\xE9 ]", ""},     // in the code page
      {"R: {remark} end", "", "R: Deliver \r\n   to the  \r\n   back    \r\n   door of \r\n   the shop end", ""},
      {"a } b {docno} c", "", "a } b T-1     c", ""},       // a "}" before the "{" is text
      {"x {docno", "", "x {docno", ""},                    // a brace left open is text
      {"{nosuch}!", "", "        !", "Fieldname 'nosuch' is not found.|"},
      {"{nosuch}!", "NexoAction", "        !", ""},
      {"{sql1.descr}|{price}", "", "Delivery    |       ", "Fieldname 'price' is not found.|"},
      {"{sql1.descr}|{price}", "NexoAction", "Delivery    |    2.5", ""},
      {"{sql9.descr}|", "", "            |", "'sql9' not found.|"},
      {"{dc2.item}|{SQL1.amount}", "", "Pen       |            5", ""},
  };
  for (const Case& c : cases) {
    Options o;
    o.service = c.service;
    o.dataSource = kLinesQuery;
    auto doc = Doc("", o);
    dbm->gf.CallService = c.service;
    doc->SQLtoCDSList();
    EXPECT_EQ(doc->ReplaceLine(c.line, ""), c.filled) << c.line;
    std::string reported;
    for (const std::string& m : doc->Messages.Items()) reported += m + "|";
    EXPECT_EQ(reported, c.messages) << c.line;
  }
  // In the action service a query that is not there ends the print.
  Options o;
  o.service = "NexoAction";
  auto doc = Doc("", o);
  EXPECT_THROW(doc->ReplaceLine("{sql9.descr}", ""), QvException);
}

TEST_P(DosObjectTest, LongValuesWrapOrAreCut) {
  struct Case {
    std::string value;
    std::string service;
    std::string fitted;  // in a width of 5
  } cases[] = {
      {"abcd efgh ijkl", "", "abcd \r\nefgh \r\nijkl "},
      {"abcdefghijkl", "", "abcdefghijkl"},          // a long word stays whole
      {"ab 'c d e f' g", "", "ab   \r\n'c d e f' \r\ng    "},  // never inside quotes
      {"well-known", "", "well-\r\nknown"},
      {"abcde fgh", "", "abcde\r\nfgh  "},           // the blank at the width starts no line
      {"ab\r\ncdefg", "", "ab   \r\ncdefg"},          // line breaks kept
      {"abcdefg\r\n", "", "abcdefg\r\n"},
      {"abcdefghijkl", "NexoAction", "abcde\r\nfghij\r\nkl"},
      {"ab", "", "ab   "},
  };
  for (const Case& c : cases) {
    Put("item", 1, c.value);
    Options o;
    o.service = c.service;
    auto doc = Doc("", o);
    EXPECT_EQ(doc->ReplaceValue("item "), c.fitted) << c.value;
  }
  Put("qty", 1, "2");
  auto doc = Doc("", Options());
  EXPECT_EQ(doc->ReplaceValue("qty  "), "    2");
  // A value is never searched for placeholders.
  Put("item", 1, "{docno}");
  EXPECT_EQ(doc->ReplaceLine("{item    }", ""), "{docno}   ");
}

TEST_P(DosObjectTest, PrinterCommandsBecomeBytes) {
  auto doc = Doc("", Options());
  const std::pair<std::string, std::string> cases[] = {
      {"#27 E", "\x1B" "E"}, {"  #27   #71  ", "\x1BG"}, {"ABC", "ABC"}, {"#0 #255", std::string("\0\xFF", 2)},
      {"#300", "?"},  // no byte of the code page
  };
  for (const auto& [cmd, bytes] : cases) EXPECT_EQ(doc->ProcessCommand(cmd), bytes) << cmd;
  for (const char* bad : {"#27 #x", "#", "#-1"}) EXPECT_THROW(doc->ProcessCommand(bad), QvException) << bad;
}

TEST_P(DosObjectTest, DataSourcesAreTheKeptQueriesInOrder) {
  LoadInvoice();
  Options o;
  o.printMode = false;
  o.dataSource = "<sql1> </sql1><sql2>select 'two' as a</sql2><SQL3>select 'three' as a</SQL3>"
                 "<xsqlx>select 'four' as a</xsqlx><other>select 'five' as a</other>";
  EXPECT_EQ(Shown("<ph>\n{sql1.a}{sql2.a}\n</ph>\n", o), "two     four    \n\nPage No 1/1\n<12>\n\n");
  EXPECT_EQ(Messages(), "");
}

TEST_P(DosObjectTest, FailuresEndThePreparationWithoutAFile) {
  LoadInvoice();
  struct Case {
    std::string templ;
    std::string linesPerPage;
    std::string dataSource;
    std::string error;
  } cases[] = {
      {"x\n", "6x", "", "'6x' is not a valid integer value"},
      {"<commands>\n<ps>\n#27 #q\n</ps>\n</commands>\n", "66", "", "'q' is not a valid integer value"},
      {"<table name=t source=dc>\nrow\n</table>\n", "66", "", "'' is not a valid integer value"},
      {"<table name=t source=sql2>\nrow\n</table>\n", "66", kLinesQuery, "names no query"},
      {"<table name=t source=sql1>\n{zz}\n</table>\n", "66", kLinesQuery, "Field 'zz' not found"},
      {"<table name=t source=dc2>\n</table>\n", "66", "", "The table 't' has no row lines"},
      {"x\n", "66", "<sql1>select nosuchcolumn from tlines</sql1>", "nosuchcolumn"},
  };
  for (const Case& c : cases) {
    Options o;
    o.linesPerPage = c.linesPerPage;
    o.dataSource = c.dataSource;
    auto doc = Doc(c.templ, o);
    try {
      doc->PrepareDoc();
      ADD_FAILURE() << "no failure for " << c.templ;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Output())) << c.templ;
  }
  // The document's name stays inside the folder.
  for (const char* name : {"../slip", "a/b", "a\\b", "..", ""}) {
    auto doc = Doc("x\n", Options());
    doc->formname = name;
    EXPECT_THROW(doc->PrepareDoc(), QvException) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Outside service mode the document is dpfile.txt of the folder.
  dbm->gf.IsService = false;
  auto doc = Doc("x\n", Options());
  doc->formname = "../elsewhere";
  doc->PrepareDoc();
  EXPECT_TRUE(std::filesystem::exists(folder / "dpfile.txt"));
}

QV_ON_EVERY_ENGINE(DosObjectTest);

}  // namespace
}  // namespace qv::testing
