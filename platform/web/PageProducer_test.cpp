/*
 * Checks that tags of the form <#name> are replaced through a callback, first with ReplaceTags
 * alone, then through a PageProducer whose page comes from a string and later from a file.
 */
#include "platform/web/PageProducer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/uQvException.h"

namespace qv::web {
namespace {

// The brackets show which name the callback got: "<#>" gives "[]", so it is called with an empty
// name too.
void Bracket(const std::string& tag, std::string& replacement) { replacement = "[" + tag + "]"; }

TEST(PageProducer, ReplacesTags) {
  struct Case {
    const char* page;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"<#host>", "[host]"},
      {"a<#urlpath>b<#port>c", "a[urlpath]b[port]c"},
      {"<#classname param=\"x\">!", "[classname]!"},
      {"<b><#Host></b>", "<b>[Host]</b>"},
      {"open <#tag without end", "open <#tag without end"},
      {"<#>", "[]"},
      {"x < # y", "x < # y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceTags(c.page, Bracket), c.expected)
        << c.page;
  }
}

TEST(PageProducer, UnhandledTagsVanishAndFilesAreRead) {
  PageProducer producer;
  producer.htmlDoc = "a<#x>b";
  EXPECT_EQ(producer.Content(), "ab");

  const std::string path = ::testing::TempDir() + "qv_page_producer_test.html";
  std::ofstream(path) << "<p><#name></p>";
  // htmlDoc is still set, so the next check also shows that htmlFile wins over it.
  producer.htmlFile = path;
  producer.onHTMLTag = [](const std::string& tag, std::string& r) {
    if (tag == "name") r = "Quvex";
  };
  EXPECT_EQ(producer.Content(), "<p>Quvex</p>");
  // Content() reads the file at each call, so removing it makes the next call throw.
  std::remove(path.c_str());
  EXPECT_THROW(producer.Content(), QvException);
}

}  // namespace
}  // namespace qv::web
