#include "definitions/uDefinitionNames.h"

#include <memory>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "platform/sql/SqlResult.h"

namespace qv {

namespace {

struct TNameColumn {
  const char* table;
  const char* column;
  size_t prefix = 0;  // characters the column holds before the name
};

// The smallest width the name columns leave a name, 0 when none declares one.
size_t NameWidth(TQvProvider& provider, std::initializer_list<TNameColumn> columns) {
  TDBManager& dbm = *provider.dbm;
  size_t width = 0;
  for (const TNameColumn& c : columns) {
    std::unique_ptr<TXDS> probe = dbm.GetXDS();
    probe->SetBuffered(true);
    probe->SetSqlText(std::string("select ") + c.column + " from " + c.table + " where 1=2");
    if (!dbm.TryUnderSavepoint([&] { probe->open(); })) continue;
    const qv::sql::Result* shape = probe->Result();
    const int declared = shape && shape->ColumnCount() == 1 ? shape->ColumnAt(0).size : 0;
    probe->close();
    if (declared <= static_cast<int>(c.prefix)) continue;
    const size_t left = static_cast<size_t>(declared) - c.prefix;
    if (width == 0 || left < width) width = left;
  }
  return width;
}

}  // namespace

size_t FormNameWidth(TQvProvider& provider) {
  return NameWidth(provider, {{"tstructs", "name"},
                              {"qvptstructs", "tstruct"},
                              {"qvpflds", "tstruct"},
                              {"qvpdc", "tstruct"},
                              {"qvppopdc", "tstruct"},
                              {"qvpmdmaps", "tstruct"},
                              {"qvpgenmaps", "tstruct"},
                              {"qvpgenmapdtl", "tstruct"},
                              {"qvpfillgrid", "tstruct"},
                              {"qvpfgdtl", "tstruct"},
                              {"qvpformlbls", "transid"}});
}

size_t ReportNameWidth(TQvProvider& provider) {
  return NameWidth(provider, {{"iviews", "name"},
                              {"dwb_iviews", "name"},
                              {"dwb_iviewmain", "iname"},
                              {"dwb_iviewsql", "iname"},
                              {"dwb_iviewcols", "iname"},
                              {"dwb_iviewparams", "iname"},
                              {"dwb_iviewbuttons", "iname"},
                              {"dwb_iviewcomps", "iname"},
                              {"dwb_iviewsubtotalshdrs", "hiname"},
                              {"qvuseraccess", "sname"},
                              {"qvpages", "name", 6}});
}

std::string ReportNameRefusal(TQvProvider& provider, const std::string& name) {
  // The name keys the stored definition, its design and mirror rows, its
  // page and its access rows: a letter of another script that looks like a
  // Latin one, or a direction mark, would make a second report that reads
  // like the first.
  if (!IsSqlColumnName(name)) return "The report name \"" + name + "\" is not a plain SQL name";
  const size_t width = ReportNameWidth(provider);
  if (width == 0 || name.size() <= width) return "";
  return "The report name " + name + " is longer than the " + std::to_string(width) +
         " characters the definition tables hold";
}

}  // namespace qv
