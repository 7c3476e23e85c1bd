// Test support for the report structure builder: a scratch project with the
// provider's tables and the report design tables on every engine, and
// build-only runs of the builder. Not safe for concurrent use.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "definitions/uCreateIviewStructure.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {

class ReportBuilder : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
  }
  // Builds report `name` without saving it.
  std::unique_ptr<TCreateIviewStructure> Build(const std::string& name, const std::string& order = "") {
    auto builder = std::make_unique<TCreateIviewStructure>(provider.get());
    builder->TblPrefix = "dwb_";
    builder->servicename = "CreateStruct_dwb";
    builder->bSkipSaveStructureToDB = true;
    builder->ColumnOrder = order;
    builder->ChangedColumnOrder = !order.empty();
    builder->CreateAndSaveIviewStructure(name, "t");
    return builder;
  }
  static std::string Xml(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
  }
  // A column row of report "rep"; `set` changes more of its columns.
  void Column(const std::string& name, int ordno, const std::string& set) {
    Exec("insert into dwb_iviewcols (iname, f_name, f_caption, colcat, ordno, datatype, column_width) "
         "values ('rep', '" + name + "', 'Head " + name + "', 'querycol', " + std::to_string(ordno) +
         ", 'C', 80)");
    if (!set.empty()) Exec("update dwb_iviewcols set " + set + " where f_name = '" + name + "'");
  }
};

}  // namespace qv::testing
