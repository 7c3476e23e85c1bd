// Splitting a script into statements: ";" at a line's end, DELIMITER for
// bodies that hold ";", comments and blank lines skipped.
#include "database/uSqlScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/uQvException.h"

namespace qv {
namespace {

std::string Joined(const std::vector<std::string>& statements) {
  std::string out;
  for (const std::string& s : statements) out += "[" + s + "]";
  return out;
}

TEST(SqlScriptTest, Statements) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"create table a (x int);\ninsert into a values (1);\n",
       "[create table a (x int)][insert into a values (1)]"},
      // A statement over several lines ends at the line that ends with ";".
      {"create table a (\n  x int,\n  y int\n);\n", "[create table a (\n  x int,\n  y int\n)]"},
      // A ";" inside a line does not end the statement.
      {"select 1; select 2\n;\n", "[select 1; select 2]"},
      {"-- a comment\n\n   \ncreate table b (x int);\n  -- another\n", "[create table b (x int)]"},
      {"create table c (x int);\r\ninsert into c values (2);\r\n",
       "[create table c (x int)][insert into c values (2)]"},
      {"DELIMITER $$\nCREATE FUNCTION f() RETURNS INT\nBEGIN\n  RETURN 1;\nEND$$\nDELIMITER ;\n"
       "select f();\n",
       "[CREATE FUNCTION f() RETURNS INT\nBEGIN\n  RETURN 1;\nEND][select f()]"},
      {"delimiter //\nselect 1 //\ndelimiter ;\n", "[select 1]"},
      // Text after the last end mark is no statement; an empty one is skipped.
      {"select 1;\n;\nselect 2", "[select 1]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Joined(SqlScriptStatements(c.script)), c.expected);
  }
}

TEST(SqlScriptTest, FileStatements) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qvscript_" + std::to_string(::getpid()) + ".sql");
  std::ofstream(path) << "create table a (x int);\n";
  EXPECT_EQ(Joined(SqlScriptFileStatements(path.string())), "[create table a (x int)]");
  std::filesystem::remove(path);
  EXPECT_THROW(SqlScriptFileStatements(path.string()), QvException);
}

}  // namespace
}  // namespace qv
