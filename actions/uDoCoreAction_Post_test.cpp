// The posts of scripts into forms answer their error form and offer only a
// fresh import report; the selected report rows of the request as column
// names, row values and typed variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "actions/uActionTestFixture.h"
#include "expression/uDunmereEval.h"

namespace qv::testing {
namespace {

class PostTest : public ActionTest {
 protected:
  void Rows(const std::string& rows, const std::string& definition = "") {
    request.load_string(("<r><rows>" + rows + "</rows><def>" + definition + "</def></r>").c_str());
    engine->rnode = request.document_element().child("rows");
    engine->enode = request.document_element().child("def");
  }
  pugi::xml_document request;
};

TEST_P(PostTest, PostsAnswerTheirErrorFormAndDropAnOldReport) {
  EXPECT_EQ(engine->SQLPost("   ", "sinv", "", "", "m"), "");
  std::ofstream(startPath / "Results.txt") << "old";
  // A post into a form the store does not hold fails, in the error form.
  const std::string sql = engine->SQLPost("select 1", "sinv", "", "", "m");
  EXPECT_EQ(sql.rfind("@error*", 0), 0u) << sql;
  EXPECT_EQ(sql.substr(sql.size() - 8), " in sinv") << sql;
  EXPECT_TRUE(std::filesystem::exists(startPath / "Results.txt"));  // only postfromiview drops it
  Rows("<row><item>pen</item></row>");
  const std::string rows = engine->PostFromIview("sinv", "", "", "");
  EXPECT_EQ(rows, "@error*Form sinv is not in the definition store in sinv");
  EXPECT_FALSE(std::filesystem::exists(startPath / "Results.txt"));
  EXPECT_EQ(Commands(), "");
}

TEST_P(PostTest, SelectedRowsGiveNamesValuesAndTypedVariables) {
  EXPECT_EQ(engine->GetSelectedRowColNames(), "");
  Rows("<row><rowno>1</rowno><qvrowtype>d</qvrowtype><item>pen</item><qty>2</qty></row>"
       "<row><item>ink</item><qty>7</qty><note>x</note></row>",
       "<ITEM><a3>Character</a3></ITEM><qty><a3>numeric</a3></qty><note><a3/></note>");
  EXPECT_EQ(engine->GetSelectedRowColNames(), "item,qty,");
  TStringList cols, values;
  engine->GetSelectedRowValues(1, cols, values);
  EXPECT_EQ(cols.Text(), "rowno\nqvrowtype\nitem\nqty\n");
  EXPECT_EQ(values.Text(), "1\nd\npen\n2\n");
  TStringList none, noValues;
  engine->GetSelectedRowValues(3, none, noValues);
  EXPECT_TRUE(none.Empty());

  Var("note", "before");
  engine->RegisterRowVars(2);
  EXPECT_EQ(engine->CoreParser->GetVarValue("item"), "ink");
  EXPECT_EQ(engine->CoreParser->LastVarType, "c");
  EXPECT_EQ(engine->CoreParser->GetVarValue("qty"), "7");
  EXPECT_EQ(engine->CoreParser->LastVarType, "n");
  EXPECT_EQ(engine->CoreParser->GetVarValue("note"), "before");  // no type: not registered
}

QV_ON_ONE_ENGINE(PostTest);

}  // namespace
}  // namespace qv::testing
