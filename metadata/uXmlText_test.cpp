#include "metadata/uXmlText.h"

#include <gtest/gtest.h>

#include "base/uStrUtils.h"

namespace qv {
namespace {

// What the search stands for: the printed text, lower-cased, searched.
bool PrintedHolds(const pugi::xml_node& node, const std::vector<std::string>& words) {
  std::string text = XmlText(node);
  LowerInPlace(text);
  for (const std::string& word : words)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

TEST(LoweredXmlTextHolds, AnswersWhatTheLoweredPrintAnswers) {
  const char* documents[] = {
      R"(<root><master cat="iview"><a6>x + TotAmount</a6></master></root>)",
      R"(<root><TOTAMOUNT/></root>)",
      R"(<root><c expr="totAmount*2"/></root>)",
      R"(<root><c totamount="1"/></root>)",
      R"(<root><c><![CDATA[if totamount > 0]]></c></root>)",
      R"(<root><!-- totamount --><c/></root>)",
      R"(<root><?calc totamount?></root>)",
      R"(<root><a>tot</a><b>amount</b></root>)",
      R"(<root><a x="tot">amount</a></root>)",
      R"(<root><a>tot&amp;amount &lt;b&gt; "q" 'p'</a><b v="a&quot;b&#9;c"/></root>)",
      "<root><a v=\"x\ry\">t\x01t</a></root>",
      R"(<root><a>totamountx</a><totid/></root>)",
      R"(<?xml version="1.0"?><root><a/></root>)",
      R"(<!DOCTYPE totamount><root/>)",
      R"(<root><a>Tot_Net1</a></root>)",
  };
  const std::vector<std::vector<std::string>> wordLists = {
      {"totamount"}, {"totid", "totamount"}, {"tot_net1"}, {"totamountx"}, {"amount"},
      {"amp"}, {"quot"}, {"t"}, {"09"}, {"1"}, {"cdata"}, {"doctype"}, {"xml"},
      {"version"}, {"tot amount"}, {"<b>"}, {"tot&amount"}, {""}, {}, {"anonymous"}, {":anon"},
      {"tot<amount>"}, {"totamount\""}, {"09", "totamountx"}, {"amp", "totamount"},
      {"totamountx", "tot", "totid"}, {"totnet", "totamount"}, {"tota", "totamount", "totx"},
  };
  // Names and values that no parse gives: nameless nodes, markup bytes.
  pugi::xml_document built;
  pugi::xml_node nameless = built.append_child("");
  nameless.append_attribute("") = "Tot<Amount>";
  nameless.append_child("a").append_child(pugi::node_pcdata).set_value("x\"totamount\"");
  std::vector<std::string> texts(std::begin(documents), std::end(documents));
  texts.push_back(XmlText(built));
  for (const std::string& text : texts) {
    pugi::xml_document doc;
    if (&text == &texts.back()) doc.reset(built);
    else ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_full)) << text;
    for (const auto& words : wordLists) {
      std::string shown;
      for (const std::string& w : words) shown += "[" + w + "]";
      EXPECT_EQ(LoweredXmlTextHolds(doc, words), PrintedHolds(doc, words)) << text << " " << shown;
      pugi::xml_node first = doc.document_element().first_child();
      if (first) {
        EXPECT_EQ(LoweredXmlTextHolds(first, words), PrintedHolds(first, words)) << text << " " << shown;
      }
    }
  }
}

}  // namespace
}  // namespace qv
