// TupdateMgr: the index of every form's frame tables on their record
// column, which a save reads and locks its record's rows by, made where a
// table has none (older publications made none).
#include <memory>
#include <set>
#include <string>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uFormLock.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uRecordIndex.h"
#include "metadata/uSqlName.h"
#include "structure/uStructDef.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

void TupdateMgr::AddRecordIndexes() {
  Trace("Indexing the record column of the frame tables of every form");
  std::unique_ptr<TXDS> forms = qvp->dbm->GetXDS();
  forms->SetBuffered(true);
  forms->SetSqlText("select name from tstructs where blobno = 1");
  forms->open();
  for (; !forms->eof(); forms->next()) {
    const std::string name = Trim(forms->fieldbyname("name").AsString());
    try {
      TStructDef form(qvp, name, "", "");
      const std::string column = LowerCase(Trim(form.PrimaryTable)) + "id";
      // The form's saves in flight end first; new ones wait for the index.
      const std::unique_ptr<TFormLock> lock = LockForm(*qvp->dbm, name, TFormLockMode::Whole);
      std::set<std::string> seen;
      for (const auto& frame : form.frames) {
        const std::string bare = LowerCase(Trim(frame->TableName));
        if (bare.empty() || bare == LowerCase(Trim(form.PrimaryTable))) continue;
        const std::string table = form.SchemaName.empty() ? bare : LowerCase(form.SchemaName) + "." + bare;
        if (!seen.insert(table).second) continue;
        const std::optional<TSqlName> checked = TSqlName::Of(table);
        if (!checked || !qvp->TableFound(*checked) || !qvp->FieldFound(column, *checked)) continue;
        if (MakeRecordIndex(*qvp, table, column)) Trace(table + " is indexed on " + column);
      }
    } catch (const std::exception& e) {
      Fail(std::string(e.what()) + " transid :" + name);
    }
  }
}

}  // namespace qv
