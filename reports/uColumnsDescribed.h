// The column model of a report engine as text, for tests that compare two
// fills.
#pragma once

#include <string>

#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"

namespace qv::testing {

// The column model as a fill makes it, less the evaluator's indexes.
inline std::string Described(const TDunmereQuery& q) {
  std::string d = std::to_string(q.Cols.size()) + " columns, width " + std::to_string(q.totColWidth) + ", types [" +
                  q.ColTypes + "], groups " + (q.bGroupHeader ? "yes" : "no") + ", last " +
                  std::to_string(q.QColNo) + " at " + q.XCol.name() + ", names";
  for (const std::string& n : q.ColNames.Items()) d += " " + n;
  for (const auto& col : q.Cols) {
    const TColData& c = *col;
    d += "\n" + c.columnname + "|" + c.datatype + "|" + c.ctype + "|" + c.alignment + "|" + c.ColumnHeading + "|" +
         c.langcaption + "|" + c.colour + "|" + c.fontname + "|" + c.fontcolor + "|" + c.font + "|" + c.click + "|" +
         c.dblclick + "|" + c.QuerySQLName + "|" + c.Expr + "|" + c.DisplayExpr + "|" + c.tablename + "|" +
         c.searchname + "|" + c.groupheading + "|" + c.actname + "|" + c.masking + "|" + c.negativerep + "|" +
         c.calculatetime + "|" + std::to_string(c.width) + "|" + std::to_string(c.columnno) + "|" +
         std::to_string(c.decimals) + "|" + std::to_string(c.fontsize) + "|" + std::to_string(c.groupno) + "|" +
         std::to_string(c.HlinkColNo) + "|" + std::to_string(c.pvcolno) + "|" + (c.hidden ? "hidden" : "shown") +
         "|" + (c.RunningTotal ? "running" : "") + "|" + (c.encrypted ? "encrypted" : "") + "|" +
         (c.cellFont ? XmlText(c.cellFont) : std::string("no font")) + "|" + (c.exprid >= 0 ? "expr" : "") + "|" +
         (c.displayexprn >= 0 ? "display" : "");
  }
  return d;
}

}  // namespace qv::testing
