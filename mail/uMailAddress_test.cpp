// Addresses and header texts of a mail: what is one address and what is
// not, lists, and header texts that can hold no line break.
#include "mail/uMailAddress.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv {
namespace {

std::string Parsed(const std::string& text) {
  const std::optional<TMailAddress> a = ParseMailAddress(text);
  return a ? a->name + "|" + a->address : "none";
}

TEST(MailAddress, OneAddressIsOneMailboxAndNothingMore) {
  struct Case {
    std::string text, parsed;
  } const cases[] = {
      {"to@x.org", "|to@x.org"},
      {"  to@x.org ", "|to@x.org"},
      {"Ann Lee <ann@x.org>", "Ann Lee|ann@x.org"},
      {"\"Lee, Ann\" <ann@x.org>", "Lee, Ann|ann@x.org"},
      {"\"Ann \\\"A\\\" Lee\" <ann@x.org>", "Ann \"A\" Lee|ann@x.org"},
      {"<ann@x.org>", "|ann@x.org"},
      {"o'brien+tag@mail.x-y.org", "|o'brien+tag@mail.x-y.org"},
      {"jürgen@bücher.de", "|jürgen@bücher.de"},
      // What a line break or a ">" would make a second recipient or command.
      {"to@x.org>\r\nRCPT TO:<evil@x.org", "none"},
      {"to@x.org\r\nBcc: evil@x.org", "none"},
      {"to@x.org\n", "|to@x.org"},  // a trailing line break is a blank around it
      {"to@x.org>", "none"},
      {"Ann <ann@x.org> <evil@x.org>", "none"},
      {"Ann <ann@x.org>, evil@x.org", "none"},
      {"ann@x.org evil@x.org", "none"},
      {"A\"nn <ann@x.org>", "none"},
      {"Ann\t<ann@x.org>", "none"},
      // A placeholder that found no value, and what is no address.
      {":docno", "none"},
      {":email@x.org", "none"},
      {"Ann", "none"},
      {"ann@", "none"},
      {"@x.org", "none"},
      {"a@b@x.org", "none"},
      {"ann@x..org", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.parsed) << c.text;
}

TEST(MailAddress, ListsSplitAtCommasAndSemicolonsOutsideNames) {
  std::string all;
  for (const TMailAddress& a : MailAddressList("a@x.org; \"Lee, Ann\" <ann@x.org>,b@x.org;;"))
    all += a.name + "|" + a.address + ";";
  EXPECT_EQ(all, "|a@x.org;Lee, Ann|ann@x.org;|b@x.org;");
  EXPECT_TRUE(MailAddressList(" ; ").empty());
  for (const char* list : {"a@x.org, :docno", "a@x.org;b@x.org>\r\nRCPT TO:<evil@x.org"}) {
    try {
      MailAddressList(list);
      ADD_FAILURE() << list;
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()).find("The mail address "), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(" is not one address"), std::string::npos) << e.what();
    }
  }
}

TEST(MailAddress, HeaderTextsCarryNoLineBreak) {
  struct Case {
    std::string text;
    bool quoted;
    std::string header;
  } const cases[] = {
      {"Order A-1", false, "Order A-1"},
      {"Hello\r\nBcc: evil@x.org", false, "=?UTF-8?q?Hello=0D=0ABcc=3A_evil=40x=2Eorg?="},
      {"Grüße", false, "=?UTF-8?q?Gr=C3=BC=C3=9Fe?="},
      {"Grüße\nBcc: x", false, "=?UTF-8?q?Gr=C3=BC=C3=9Fe=0ABcc=3A_x?="},
      // Names and file names go between quotes.
      {"Ann Lee", true, "Ann Lee"},
      {"Ann \"A\" Lee", true, "=?UTF-8?q?Ann_=22A=22_Lee?="},
      {"Ann \"A\" Lee", false, "Ann \"A\" Lee"},
      {"a\nb.txt", true, "=?UTF-8?q?a=0Ab=2Etxt?="},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderText(c.text, c.quoted), c.header) << c.text;
  // A long text is several words, each within a header line, never a
  // character cut in two.
  const std::string longText = std::string(40, 'a') + "ü" + std::string(40, 'b') + "\n";
  EXPECT_EQ(HeaderText(longText), "=?UTF-8?q?" + std::string(40, 'a') + "=C3=BC" + std::string(17, 'b') +
                                      "?=\r\n =?UTF-8?q?" + std::string(23, 'b') + "=0A?=");
  EXPECT_EQ(HeaderText(longText, true).find('\n'), std::string::npos);
  EXPECT_EQ(SenderText({"", "me@x.org"}), "me@x.org");
  EXPECT_EQ(SenderText({"Me, Myself", "me@x.org"}), "\"Me, Myself\" <me@x.org>");
  EXPECT_EQ(SenderText({"Jürgen", "j@x.org"}), "=?UTF-8?q?J=C3=BCrgen?= <j@x.org>");
}

}  // namespace
}  // namespace qv
