#include "metadata/uXmlText.h"

#include <gtest/gtest.h>

#include <random>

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

// Definitions as the provider parses them: a comment the parse drops leaves
// two texts side by side, which print as one; names and values of bytes
// beyond ASCII print as they are.
TEST(LoweredXmlTextHolds, AnswersWhatTheLoweredPrintAnswersForParsedDefinitions) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
    bool holds;
  };
  const Case cases[] = {
      {"<root><a>x TotAm<!-- cut -->ount</a></root>", {"totamount"}, true},
      {"<root><a>x Tot<!-- 1 --><!-- 2 -->Am<!-- 3 -->ount</a></root>", {"totid", "totamount"}, true},
      {"<root><a>x Tot<!-- 1 --><b/>Amount</a></root>", {"totamount"}, false},
      {"<root><a>TotAm<![CDATA[ount]]></a></root>", {"totamount"}, false},
      {"<root><a>Tot\xc3\xa9t\xc3\xa9</a></root>", {"tot\xc3\xa9t\xc3\xa9"}, true},
      {"<root><tot\xc3\xa9 a=\"1\"/></root>", {"tot\xc3\xa9", "totx"}, true},
      {"<root><a v=\"Tot\xc3\xa9\"/></root>", {"tot\xc3\xa8"}, false},
      {"<root><a>x &amp; TOTAmount</a></root>", {"totamount"}, true},
      {"<root><a>x &amp; y</a></root>", {"amp"}, true},
      {"<root><a>x&#13;y</a><b v=\"1&#13;2\"/></root>", {"13"}, true},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<pugi::xml_document> doc = ParseXmlText(c.text);
    EXPECT_EQ(LoweredXmlTextHolds(*doc, c.words), c.holds) << c.text;
    EXPECT_EQ(LoweredXmlTextHolds(*doc, c.words), PrintedHolds(*doc, c.words)) << c.text;
  }
}

// Trees of every kind of node, their names and values of letters in both
// cases, escaped bytes and markup, some nameless: the search answers what the
// lowered print answers, for words sharing a first byte or not, a word at the
// print's very start or end, and places overlapping.
TEST(LoweredXmlTextHolds, AnswersWhatTheLoweredPrintAnswersForTreesOfEveryKind) {
  std::mt19937 random(7);
  const std::string bytes = "tToOaAmMpPqQuUcCdDyYnNxXfFbB10_ <>&\"'\x01\x1f\t\r\n]:;#![-";
  auto text = [&](size_t most) {
    std::string t(random() % (most + 1), ' ');
    for (char& c : t) c = bytes[random() % bytes.size()];
    return t;
  };
  const std::vector<std::vector<std::string>> wordLists = {
      {"tot"}, {"tota", "totamp"}, {"amount"}, {"totx1f", "tot_1"}, {"ton"}, {"anony"}, {"bob"},
      {"x1f"}, {"1f"}, {"amp"}, {"quot"}, {"cdata"}, {"doc"}, {"nonym"}, {"tot", "x1"}, {"q_u"}, {"t t"},
      {"tt"}, {"ttt"}, {"<"}, {"\""}, {"tT"}, {"T"}, {"tot", "amount"}, {"]]>"}, {"1", "0"},
  };
  for (int round = 0; round < 3000; ++round) {
    pugi::xml_document doc;
    pugi::xml_node parent = doc;
    for (int i = 0, nodes = 1 + static_cast<int>(random() % 8); i < nodes; ++i) {
      const auto kinds = parent == doc ? 6u : 5u;
      switch (random() % kinds) {
        case 0: {
          pugi::xml_node e = parent.append_child(text(5).c_str());
          for (int a = static_cast<int>(random() % 3); a > 0; --a)
            e.append_attribute(text(4).c_str()) = text(8).c_str();
          if (random() % 2) parent = e;
          break;
        }
        case 1: parent.append_child(pugi::node_pcdata).set_value(text(10).c_str()); break;
        case 2: parent.append_child(pugi::node_cdata).set_value(text(10).c_str()); break;
        case 3: parent.append_child(pugi::node_comment).set_value(text(8).c_str()); break;
        case 4: {
          pugi::xml_node pi = parent.append_child(pugi::node_pi);
          pi.set_name(text(4).c_str());
          pi.set_value(text(6).c_str());
          break;
        }
        default: {
          pugi::xml_node d = doc.prepend_child(random() % 2 ? pugi::node_doctype : pugi::node_declaration);
          if (d.type() == pugi::node_doctype) d.set_value(text(6).c_str());
          else d.append_attribute(text(4).c_str()) = text(5).c_str();
        }
      }
    }
    for (const auto& words : wordLists) {
      ASSERT_EQ(LoweredXmlTextHolds(doc, words), PrintedHolds(doc, words)) << XmlText(doc) << " " << words[0];
      if (pugi::xml_node first = doc.first_child()) {
        ASSERT_EQ(LoweredXmlTextHolds(first, words), PrintedHolds(first, words)) << XmlText(first) << " " << words[0];
      }
    }
  }
}

// Prints far longer than one part the printer writes at a time: a word at
// every place, across any boundary between parts, in text, an attribute and
// an element's name, among escaped bytes, is found as in the whole print,
// and a word that stands nowhere is not.
TEST(LoweredXmlTextHolds, FindsAWordWhereverTheLongPrintHasIt) {
  const std::vector<std::string> words = {"tot_net", "totamount"};
  const std::vector<std::string> absent = {"totnone", "tot_amount"};
  for (const char* filler : {"a", "a&b", "<x>"}) {
    std::string fill;
    while (fill.size() < 5000) fill += filler;
    for (size_t at = 0; at < 5000; at += 1 + at % 5) {
      for (int place = 0; place < 3; ++place) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("root");
        const std::string text = fill.substr(0, at) + "TotAmount" + fill.substr(at);
        if (place == 0) root.append_child("a").text() = text.c_str();
        if (place == 1) root.append_child("a").append_attribute("v") = text.c_str();
        if (place == 2) {
          root.append_child("a").text() = fill.substr(0, at).c_str();
          root.append_child(("b" + std::to_string(at) + "TOTAMOUNT").c_str());
          root.append_child("c").text() = fill.c_str();
        }
        ASSERT_EQ(LoweredXmlTextHolds(doc, words), PrintedHolds(doc, words)) << filler << " " << at << " " << place;
        ASSERT_TRUE(LoweredXmlTextHolds(doc, words)) << filler << " " << at << " " << place;
        ASSERT_FALSE(LoweredXmlTextHolds(doc, absent)) << filler << " " << at << " " << place;
      }
    }
  }
}

}  // namespace
}  // namespace qv
