// The one reader and writer of delimited text: records as RFC 4180 reads
// quoted text, plain lines, unreadable records with their reasons, the same
// records from a text that comes in pieces, and the values written so that
// they read back whole and run nothing in a spreadsheet.
#include "foundation/uCsvText.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The records as "[line]v|v|v" (an unreadable one as "[line]!reason"), one
// per record, blank ones as "[line]-".
std::string Shown(const std::vector<TCsvRecord>& records) {
  std::string out;
  for (const TCsvRecord& r : records) {
    out += "[" + std::to_string(r.line) + "]";
    if (!r.error.empty()) out += "!" + r.error;
    else if (r.Blank()) out += "-";
    else
      for (size_t i = 0; i < r.fields.size(); ++i) out += (i ? "|" : "") + r.fields[i];
    out += "\n";
  }
  return out;
}

TEST(CsvText, RecordsOfQuotedAndPlainText) {
  struct Case {
    std::string text;
    const char* separator;
    bool quoted;
    const char* records;
  } cases[] = {
      // A line break inside quotes stays in its value; the next record
      // starts on the line after it.
      {"\"N-1\",\"1\",\"line one\r\nline two\"\r\n\"N-2\",\"2\",\"ok\"\r\n", ",", true,
       "[1]N-1|1|line one\r\nline two\n[3]N-2|2|ok\n"},
      {"\"a\nb\nc\",x\ny\n", ",", true, "[1]a\nb\nc|x\n[4]y\n"},
      // Doubled quotes and the separator inside quotes.
      {"\"Q-5\",\"5\",\"a\"\",\"\"b\"", ",", true, "[1]Q-5|5|a\",\"b\n"},
      {"\"x\",\"y \"\"z\"\"\",\"w\"", ",", true, "[1]x|y \"z\"|w\n"},
      {"\"\"\"\"\"\",\"\"", ",", true, "[1]\"\"|\n"},
      // Unquoted values beside quoted ones; empty values; another separator.
      {"\"Q-6\",6,\"mixed\"\n", ",", true, "[1]Q-6|6|mixed\n"},
      {"a,,\"\",\n", ",", true, "[1]a|||\n"},
      {"\"x\";\"y;z\";3\n", ";", true, "[1]x|y;z|3\n"},
      // Blank lines are records that readers pass over, and so are lines of
      // separators and blanks alone.
      {"a\n\n  \r\nb", ",", true, "[1]a\n[2]-\n[3]-\n[4]b\n"},
      {",,\n , ,\n\"\",\n,x\n", ",", true, "[1]-\n[2]-\n[3]-\n[4]|x\n"},
      {";;\n", ";", false, "[1]-\n"},
      // A NUL byte would cut its value short further on: the record is refused.
      {std::string("N-1,a\0b,c\nok\n", 13), ",", true, "[1]!value 2 holds a NUL byte (0x00)\n[2]ok\n"},
      {std::string("\"a\0\"\n", 5), ",", true, "[1]!value 1 holds a NUL byte (0x00)\n"},
      {std::string("x;\0\n", 4), ";", false, "[1]!value 2 holds a NUL byte (0x00)\n"},
      // What breaks the quoting rules is refused with its reason; the
      // reading goes on with the next line.
      {"ab\"c,d\nok\n", ",", true, "[1]!a double quote stands inside the unquoted value 1\n[2]ok\n"},
      {"\"a\"b,c\nok\n", ",", true, "[1]!text follows the closing quote of value 1\n[2]ok\n"},
      {"\"a\", \"b\"\n", ",", true, "[1]!a double quote stands inside the unquoted value 2\n"},
      {"ok\n\"open,x\ny\n", ",", true, "[1]ok\n[2]!the quoted value 1 is not closed\n"},
      // No single separator character: the record is one value.
      {"a;;b\n", ";;", true, "[1]a;;b\n"},
      {"a,b\n", "", false, "[1]a,b\n"},
      // Plain text: quotes mean nothing, lines end records.
      {"\"x\",\"y\"\r\nsay \"hi\",2\n", ",", false, "[1]\"x\"|\"y\"\n[2]say \"hi\"|2\n"},
      {"a,,c\rb\n", ",", false, "[1]a||c\n[2]b\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(ReadCsvRecords(c.text, {c.separator, c.quoted})), c.records) << c.text;
}

// Read in pieces, a text gives the records it gives whole, wherever the
// pieces end: inside a quoted value, between CR and LF, after a quote that
// a doubled one follows, inside a long value or an unclosed quote.
TEST(CsvText, ATextReadInPiecesGivesTheSameRecords) {
  const std::string text =
      "\"N-1\",\"1\",\"line one\r\nline two\"\r\n\"a\"\"b\",x\r\n\r\nplain,\"q\"\nx\"y,z\r\n" +
      std::string(300, 'w') + ",\"" + std::string(500, 'v') + "\"\r\n,,\n\"never closed\r\nmore\r\n";
  for (const bool quoted : {true, false}) {
    const std::string whole = Shown(ReadCsvRecords(text, {",", quoted}));
    for (size_t step = 1; step <= text.size(); step += step < 40 ? 1 : 37) {
      size_t at = 0;
      TCsvReader reader({",", quoted}, [&](std::string& out) {
        if (at >= text.size()) return false;
        out += text[at++];
        return true;
      }, step);
      std::vector<TCsvRecord> records;
      for (TCsvRecord r; reader.Next(r);) records.push_back(r);
      EXPECT_EQ(Shown(records), whole) << "steps of " << step << (quoted ? ", quoted" : ", plain");
      if (quoted) {
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().text, "\"never closed\r\nmore") << step;
      }
    }
  }
  TCsvReader none({",", true}, [](std::string&) { return false; });
  TCsvRecord r;
  EXPECT_FALSE(none.Next(r));
}

TEST(CsvText, ARecordKeepsItsTextForReports) {
  const std::vector<TCsvRecord> r = ReadCsvRecords("\"a\nb\",1\r\nx\"y\n\"open\r\nmore\r\n", {",", true});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].text, "\"a\nb\",1");
  EXPECT_EQ(r[1].text, "x\"y");
  EXPECT_EQ(r[2].text, "\"open\r\nmore");
}

TEST(CsvText, WrittenValuesReadBackWhole) {
  struct Case {
    std::vector<std::string> values;
    const char* separator;
    bool quoteAll;
    const char* text;
  } cases[] = {
      {{"-2+3,a,b", "plain", "say \"hi\"", "two\r\nlines", ""}, ",", false,
       "\"-2+3,a,b\",plain,\"say \"\"hi\"\"\",\"two\r\nlines\","},
      {{"a;b", "a,b", " "}, ";", false, "\"a;b\";a,b; "},
      {{"x", "", "q\""}, ",", true, "\"x\",\"\",\"q\"\"\""},
  };
  for (const Case& c : cases) {
    const std::string text = CsvRecordText(c.values, {c.separator, c.quoteAll});
    EXPECT_EQ(text, c.text);
    const std::vector<TCsvRecord> back = ReadCsvRecords(text, {c.separator, true});
    ASSERT_EQ(back.size(), 1u) << text;
    EXPECT_EQ(back[0].fields, c.values) << text;
  }
}

// A cell a spreadsheet would run gets an apostrophe wherever a cell could
// start, whichever separator the spreadsheet splits at; the mark comes off
// again, so that every value reads back as it was.
TEST(CsvText, TextThatASpreadsheetWouldRunIsMarkedAsTextAndReadsBack) {
  struct Case {
    const char* value;
    const char* separator;
    const char* written;
  } cases[] = {
      {"=cmd|' /C calc'!A0", ",", "'=cmd|' /C calc'!A0"},
      {"+1+1", ",", "'+1+1"},
      {"-2+3", ",", "'-2+3"},
      {"@SUM(A1)", ",", "'@SUM(A1)"},
      {"\r=1", ",", "'\r'=1"},
      // A tab both runs and starts a cell.
      {"\t=1", ",", "'\t'=1"},
      // Where a semicolon, a comma, a tab or a line break starts a cell.
      {"x;=1+1", ",", "x;'=1+1"},
      {"x\t=1+1", ";", "x\t'=1+1"},
      {"a,-2+3", ";", "a,'-2+3"},
      {"two\n@lines", ",", "two\n'@lines"},
      {"a|=1", "|", "a|'=1"},
      {"a|=1", ",", "a|=1"},
      // Past the quotes a spreadsheet takes off.
      {"x;\"=1\"", ",", "x;\"'=1\""},
      // Apostrophes already there get one more.
      {"'=1", ",", "''=1"},
      {"x;''+1", ",", "x;'''+1"},
      // Nothing to run.
      {"a=1", ",", "a=1"},
      {"", ",", ""},
      {"'quoted", ",", "'quoted"},
      {"x; =1", ",", "x; =1"},
      {"it's -1", ",", "it's -1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpreadsheetText(c.value, c.separator), c.written) << c.value;
    EXPECT_EQ(WithoutSpreadsheetMark(c.written, c.separator), c.value) << c.written;
  }
  // A text never marked loses only a mark it could have been given.
  EXPECT_EQ(WithoutSpreadsheetMark("'plain", ","), "'plain");
  EXPECT_EQ(WithoutSpreadsheetMark("it's,'-1", ","), "it's,-1");
}

}  // namespace
}  // namespace qv
