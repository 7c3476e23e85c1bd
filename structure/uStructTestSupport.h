// Test support for the structure definition tests: a provider over a manager
// whose connection runs on a driver double (ListBackend: no server needed), a
// recording expression engine, and builders of small structure XML.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"

namespace qv::testing {

class StructTest : public ::testing::Test {
 protected:
  StructTest();
  ~StructTest() override;
  void SetUp() override;
  void TearDown() override;

  TQvProvider* prov() { return provider.get(); }
  // A stand-in for the engine: the hooks only record what they are given.
  TEVAL* parser() { return reinterpret_cast<TEVAL*>(&parserToken_); }
  // Stores `xml` as the call's "qvrules" copy.
  void SetRules(const std::string& xml);
  static TXmlDocPtr Parse(const std::string& xml);
  static TXmlDocPtr Fixture(const std::string& file);
  // The values of a list dataset's rows, each followed by ",".
  static std::string ListValues(TXDS& ds);

  TDBManager dbm;
  TGeneralFunctions& gf = dbm.gf;
  std::unique_ptr<TQvProvider> provider;
  std::filesystem::path startPath;  // gf.StartPath, a fresh folder per test
  std::vector<std::string> prepared;  // expressions handed to Prepare
  std::vector<std::string> registered;  // "name:type" handed to RegisterVar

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
