// Fill-grid elements: a query whose rows are copied into a grid frame.
#include <algorithm>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlConnection.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

int AddRowsMode(const std::string& text) {
  if (text == "Initialize grid and add") return 2;
  if (text == "Append rows to grid" || text == "Append selected rows to grid") return 3;
  return 1;
}

}  // namespace

// Whether the SQL has ":name" parameters, found the way the database layer
// finds them (outside literals, comments and "::" casts).
bool TStructDef::SqlHasParams(const std::string& sql) const {
  const std::string& engine = gf().dbase;
  const sql::Engine dialect = engine == "postgre" ? sql::Engine::Postgres
                              : (engine == "mysql" || engine == "mariadb") ? sql::Engine::MySql
                                                                            : sql::Engine::Odbc;
  std::vector<std::string> order;
  sql::RewriteNamedParameters(sql, dialect, &order);
  return !order.empty();
}

void TStructDef::xloadfillgrid(pugi::xml_node n) {
  if (!n) return;
  auto g = std::make_unique<TFg>();
  g->fname = n.name();
  g->name = CodeText(n, "a4");

  const pugi::xml_node a5 = n.child("a5");
  TStringList lines;
  if (a5.first_child() && a5.first_child().type() == pugi::node_element) {
    ChildLines(a5, lines);
  } else {
    const std::string text = NodeText(a5);
    if (!IsBlank(text)) lines.Add(text);
  }
  const std::string sql = lines.Text();
  if (!IsBlank(sql)) {
    g->q = NewSqlDataset(sql, g->qRecipe);
    if (sql.find('{') == std::string::npos && sql.find("(:") == std::string::npos) {
      g->HasParams = SqlHasParams(sql);
      g->DynamicParams = false;
    } else {
      g->SQLText = sql;
      g->HasParams = true;
      g->DynamicParams = true;
    }
    g->ParamNames = AttrText(a5, "plist");
  }

  g->FromIView = CodeIsTrue(n, "a2");
  g->MultiSelect = CodeIsTrue(n, "a8");
  g->AutoShow = CodeIsTrue(n, "a9");
  g->ValidateRow = CodeIsTrue(n, "a11");
  g->ExecuteOnSave = CodeIsTrue(n, "a13");
  g->firmbind = CodeIsTrue(n, "a14");
  g->SelectAllRows = CodeIsTrue(n, "a20");
  g->TargetFrame = FrameNumber(CodeText(n, "a6"));
  g->SourceFrame = FrameNumber(CodeText(n, "a10"));
  g->SelectOn = CodeText(n, "a15");
  g->AddRows = AddRowsMode(Trim(CodeText(n, "a18")));
  const std::string footer = CodeText(n, "a16");
  if (!IsBlank(footer)) g->FooterStr = footer;
  g->VExp = Trim(CodeText(n, "a17"));

  const pugi::xml_node map = n.child("a7");
  for (pugi::xml_node c : map.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string column = NodeText(c);
    g->Map.Add(std::string(c.name()) + "=" + column);
    if (c.attribute("width")) g->colwidths += AttrText(c, "width") + ",";
    if (c.attribute("cap")) g->Caps.Add(column + "=" + AttrText(c, "cap"));
  }
  if (map.attribute("gfld")) g->Groupfield = AttrText(map, "gfld");

  fg = g.get();
  fgs.push_back(std::move(g));
}

}  // namespace qv
