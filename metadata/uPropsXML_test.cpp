/*
 * Checks the catalogue through the built document: one test compares sections, counts and chosen
 * values with constants, the other compares the documents of two builders. Adding or removing a
 * template row changes a count expected here.
 */
#include "metadata/uPropsXML.h"

#include <gtest/gtest.h>

#include <vector>

#include "metadata/uXmlText.h"

namespace qv {
namespace {

TEST(PropsXMLTest, SixSectionsWithEveryPropertyInCatalogueOrder) {
  TPropsXML builder;
  const auto doc = builder.ConstructXML();
  // A vector of pairs rather than a map, so the order of the sections is compared as well as their
  // counts.
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"tstruct", 25}, {"dc", 22}, {"field", 43}, {"fillgrid", 21}, {"genmap", 12}, {"mdmap", 18}};
  std::vector<std::pair<std::string, size_t>> found;
  for (pugi::xml_node section : doc->document_element().children()) {
    size_t count = 0;
    for (pugi::xml_node prop : section.children()) {
      ++count;
      // Every property carries the four attributes in this order.
      std::vector<std::string> names;
      for (pugi::xml_attribute a : prop.attributes()) names.push_back(a.name());
      EXPECT_EQ(names, (std::vector<std::string>{"cap", "type", "desc", "hide"})) << prop.name();
    }
    found.emplace_back(section.name(), count);
  }
  EXPECT_EQ(found, expected);

  const pugi::xml_node root = doc->document_element();
  const pugi::xml_node field = root.child("field");
  // The third element is a69, after a1 and a2, which shows that table order is kept and not code
  // order.
  EXPECT_STREQ(field.first_child().next_sibling().next_sibling().name(), "a69");
  EXPECT_STREQ(root.child("fillgrid").child("a2").attribute("desc").value(), "False");
  EXPECT_STREQ(root.child("fillgrid").child("a18").attribute("desc").value(),
               "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append rows to grid\"");
  const pugi::xml_node transId = root.child("tstruct").child("a1");
  // Comparing the serialized element also pins that the default is the text and not an attribute.
  EXPECT_EQ(XmlText(transId), "<a1 cap=\"TransId\" type=\"accept\" desc=\"\" hide=\"f\">TSt1</a1>");
  const pugi::xml_node dateField = root.child("tstruct").child("a9");
  EXPECT_STREQ(dateField.text().get(), "");
  EXPECT_STREQ(dateField.attribute("hide").value(), "t");
  EXPECT_STREQ(root.child("tstruct").child("a29").attribute("cap").value(), "DC Navigation");
  EXPECT_STREQ(root.child("mdmap").child("a14").text().get(), "0");
}

TEST(PropsXMLTest, EveryCallBuildsANewIdenticalDocumentTheCallerKeeps) {
  std::shared_ptr<pugi::xml_document> first;
  std::string firstText;
  {
    // This builder ends with the block, leaving first as the only owner of its document.
    TPropsXML builder;
    first = builder.ConstructXML();
    firstText = XmlText(first->document_element());
  }
  TPropsXML builder;
  const auto second = builder.ConstructXML();
  // Both documents are alive here, so different addresses do prove two separate objects.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(XmlText(first->document_element()), firstText);
  EXPECT_EQ(XmlText(second->document_element()), firstText);
}

}  // namespace
}  // namespace qv
