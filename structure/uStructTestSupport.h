// Test support for the structure definition tests: links to a connection
// state of the test, a definition store held in memory, datasets that only
// count, a recording expression engine, and builders of small structure XML.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"

namespace qv::testing {

class StructTest : public ::testing::Test {
 public:
  // What the counting datasets saw being freed, and whether freeing fails.
  static int datasetsFreed;
  static bool failFree;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A stand-in for the engine: the hooks only record what they are given.
  TEVAL* parser() { return reinterpret_cast<TEVAL*>(&parserToken_); }
  // Stores `xml` as the call's "qvrules" copy.
  void SetRules(const std::string& xml);
  static TXmlDocPtr Parse(const std::string& xml);
  static TXmlDocPtr Fixture(const std::string& file);

  TGeneralFunctions gf;
  std::map<std::string, std::string> store;  // form name -> stored structure XML
  bool storeAnswersNothing = false;
  std::vector<std::string> prepared;  // expressions handed to Prepare
  std::vector<std::string> registered;  // "name:type" handed to RegisterVar
  std::vector<std::string> sqlDatasets;  // command texts of the datasets made
  std::vector<std::string> listDatasets;  // "values|cacheFile" of the list datasets made

 private:
  int parserToken_ = 0;
};

// <root attrs><t1 cat="tstruct">header</t1>body</root>
std::string Form(const std::string& body, const std::string& header = "<a1>t1</a1><a2>Test</a2>",
                 const std::string& rootAttrs = "");
// A DC element; `extra` holds further properties.
std::string Dc(int no, const std::string& table, bool grid = false, const std::string& extra = "");
// A field element named `name` with a1 and the given properties.
std::string Field(const std::string& name, const std::string& props, const std::string& attrs = "");

}  // namespace qv::testing
