// Test data of the recorded web JSON answers (testdata/reports2/webjson/):
// the table "gold" that the reports there read, with numbers that round on
// ties, carry, come out as a negative zero or take separators, and texts that
// need escaping. Shared by the engine's and the service's answer tests.
#pragma once

#include <string>
#include <vector>

#include "database/uDBTestProject.h"
#include "testsupport/TestData.h"

namespace qv::testing {

// The folder of the recorded answers and the reports' definitions.
inline std::string WebJsonAnswerDir() { return TestDataDir() + "/reports2/webjson/"; }

// Creates and fills "gold" in the project's schema.
inline void FillGoldTable(ScratchProject& project) {
  project.Raw().Execute(
      "create table gold (id numeric(4), grp varchar(5), sub varchar(5), name varchar(30), "
      "amount numeric(14,4), qty integer, ratio numeric(12,6), note varchar(60), colour varchar(10))");
  struct Row {
    const char* values;
    std::string name, note;
  };
  const Row rows[] = {
      {"1, 'A', 'x', :name, 1234567.8950, 3, 0.333333, :note, 'red'", "Alpha", "plain"},
      {"2, 'A', 'x', :name, -0.0050, 0, 2.5, :note, 'red'", "Beta \"b\"", "back\\slash"},
      {"3, 'A', 'y', :name, 0, 10, -1.125, :note, 'blue'", "Gamma", "crlf\r\nlf\ncr\rtab\t"},
      {"4, 'B', 'y', :name, 99.9950, 7, 0.00001, :note, 'green'", "D\xc3\xa9lta \xe6\x97\xa5", ""},
      {"5, 'B', 'z', :name, null, null, null, null, null", "Eps", ""},
      {"6, 'B', 'z', :name, 12.3450, 2, 123456.5, :note, 'red'", "Zeta", std::string("ctrl\x01x\x1f\x7f")},
      {"7, 'B', 'z', :name, -123456789.0051, -4, -0.005, :note, 'red'", "Eta", "back\\slash"},
  };
  for (const Row& r : rows) {
    std::vector<qv::sql::Param> params = {{"name", qv::sql::ParamType::Text, r.name}};
    if (std::string(r.values).find(":note") != std::string::npos)
      params.push_back({"note", qv::sql::ParamType::Text, r.note});
    project.Raw().Execute(std::string("insert into gold values (") + r.values + ")", params);
  }
}

}  // namespace qv::testing
