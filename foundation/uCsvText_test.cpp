// The one reader and writer of delimited text: records as RFC 4180 reads
// quoted text, plain lines, unreadable records with their reasons, and the
// values written so that they read back whole.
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
    const char* text;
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
      // Blank lines are records that readers pass over.
      {"a\n\n  \r\nb", ",", true, "[1]a\n[2]-\n[3]-\n[4]b\n"},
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

TEST(CsvText, TextThatASpreadsheetWouldRunIsMarkedAsText) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"}, {"+1+1", "'+1+1"}, {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"}, {"\t=1", "'\t=1"},    {"a=1", "a=1"},  {"", ""}, {"'quoted", "'quoted"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpreadsheetText(c.value), c.written) << c.value;
}

}  // namespace
}  // namespace qv
