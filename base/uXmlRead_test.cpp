#include "base/uXmlRead.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace qv {
namespace {

std::string Nested(int levels, const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<a x=\"1\">";
  text += inner;
  for (int i = 0; i < levels; ++i) text += "</a>";
  return text;
}

TEST(XmlRead, DepthIsCountedOverElementsOnly) {
  const XmlLimits limits{.maxBytes = 1u << 20, .maxDepth = 4};
  struct Case {
    std::string text;
    std::string error;  // "" when it reads
  } cases[] = {
      {Nested(4), ""},
      {Nested(5), "The XML text is nested deeper than 4 levels"},
      {Nested(3, "<b/><b/><b/>"), ""},
      {Nested(4, "<b/>"), "The XML text is nested deeper than 4 levels"},
      // Markup that is no element does not count.
      {Nested(4, "<!-- <b><b><b> --><![CDATA[<b><b>]]><?pi <b><b>?>"), ""},
      {"<!DOCTYPE r [<!ELEMENT r ANY>]>" + Nested(4), ""},
      {Nested(4, "text > with <!-- x --> marks"), ""},
      {"<a t=\"x>y\" u='&lt;b&gt;'><b/></a>", ""},
      {std::string(2000000, ' '), "The XML text is larger than 1048576 bytes"},
      {"<a><b></a>", "Start-end tags mismatch"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    std::string error;
    EXPECT_EQ(LoadXmlWithin(doc, c.text, limits, error), c.error.empty()) << c.text.substr(0, 80);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
    EXPECT_EQ(bool(doc.document_element()), c.error.empty());
  }
}

// A tag is read sixteen bytes at a time: a quoted value of any length, with
// the other quote and markup inside, ends where its own quote does.
TEST(XmlRead, MarkupInQuotedValuesOfAnyLengthDoesNotCount) {
  const XmlLimits limits{.maxBytes = 1u << 20, .maxDepth = 4};
  for (size_t pad = 0; pad <= 40; ++pad) {
    const std::string filler(pad, 'v');
    SCOPED_TRACE(pad);
    const struct {
      std::string text;
      bool reads;
    } cases[] = {
        {Nested(3, "<c v=\"" + filler + "><b><b>'<b>\"/>"), true},
        {Nested(3, "<c v='" + filler + "><b><b><b>'/>"), true},
        {Nested(3, "<c v='" + filler + "\"><b><b><b>' w=\"" + filler + "\"/>"), true},
        {Nested(3, "<c v=\"" + filler + "\">" + filler + "</c>"), true},
        {Nested(4, "<b v=\"" + filler + ">\"/>"), false},
        {Nested(4, "<b v='" + filler + "'></b>"), false},
    };
    for (const auto& c : cases) {
      pugi::xml_document doc;
      std::string error;
      EXPECT_EQ(LoadXmlWithin(doc, c.text, limits, error), c.reads) << c.text << " " << error;
      if (!c.reads) {
        EXPECT_EQ(error, "The XML text is nested deeper than 4 levels");
      }
    }
  }
  // A quote or a tag left open at the end is the parser's to refuse.
  for (const std::string text : {"<a v=\"never closed", "<a><b v='x' ", "<a"}) {
    pugi::xml_document doc;
    std::string error;
    EXPECT_FALSE(LoadXmlWithin(doc, text, limits, error)) << text;
    EXPECT_EQ(error.find("nested deeper"), std::string::npos) << error;
  }
}

// A million levels on a 256 KiB stack: refused from the markup, before a
// tree exists that anything could walk or remove recursively (pugixml's
// remove_child does).
// A reference that names no Unicode character would put bytes that are no
// UTF-8 into the tree: the text is refused. Text that names characters, or
// only looks like a reference, reads.
TEST(XmlRead, AReferenceToNoUnicodeCharacterIsRefused) {
  struct Case {
    std::string text;
    bool reads;
  } const cases[] = {
      {"<a>&#x110000;</a>", false},
      {"<a>&#1114112;</a>", false},
      {"<a b=\"&#xD800;\"/>", false},
      {"<a>&#xDFFF;</a>", false},
      {"<a>&#xFFFFFFFF;</a>", false},
      {"<a>&#x10FFFF;&#xE9;&#233;</a>", true},
      {"<a><![CDATA[&#x110000;]]></a>", true},
      {"<a>&amp;#x110000;</a>", true},
      // Among many other references and marks, as an envelope carries them.
      {"<a>#1 &lt;b&gt;&amp;#&#x110000;</a>", false},
      {"<a t=\"&quot;#&quot;\">&lt;b&gt;&amp;&#x110000;</a>", false},
      {"<a>#1 &lt;b&gt;&amp;#x110000;#</a>", true},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    std::string error;
    EXPECT_EQ(LoadXmlWithin(doc, c.text, XmlLimits{}, error), c.reads) << c.text;
    EXPECT_EQ(error, c.reads ? "" : kXmlReferenceNotUnicode) << c.text;
  }
}

TEST(XmlRead, AMillionLevelsAreRefusedOnASmallStack) {
  struct Run {
    std::string text, error;
    bool read = true;
  } run;
  for (int i = 0; i < 1000000; ++i) run.text += "<a>";
  for (int i = 0; i < 1000000; ++i) run.text += "</a>";
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  Run& r = *static_cast<Run*>(p);
                  pugi::xml_document doc;
                  r.read = LoadXmlWithin(doc, r.text, XmlLimits{.maxBytes = 16u << 20, .maxDepth = 64}, r.error);
                  return nullptr;
                },
                &run),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_FALSE(run.read);
  EXPECT_EQ(run.error, "The XML text is nested deeper than 64 levels");
}

}  // namespace
}  // namespace qv
