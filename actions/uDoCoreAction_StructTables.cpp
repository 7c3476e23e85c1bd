// TDoCoreAction: the struct-table refresh. A form whose qvpflds rows do not
// count its stored definition's fields gets its struct rows written anew;
// then the struct tables go whole to the definition schema.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {

// The struct tables that go to the definition schema.
constexpr const char* kCopiedTables[] = {"qvpflds", "qvpmdmaps", "qvpgenmaps", "qvpgenmapdtl"};

}  // namespace

std::string TDoCoreAction::UpdateStructTables() {
  return RunDefinitionOperation("UpdateStructTables", [&] {
    Trace("UpdateStructTables method starts.");
    TstructInTable writer(qvp);
    std::unique_ptr<TXDS> forms = dbm().GetXDS();
    forms->SetBuffered(true);
    std::unique_ptr<TXDS> counts = dbm().GetXDS();
    counts->SetBuffered(true);
    forms->SetSqlText("select name from tstructs where blobno = 1");
    forms->open();
    Trace("Processing on tstructs table to update Struct tables.");
    for (forms->first(); !forms->eof(); forms->next()) {
      const std::string name = forms->Fields(0).AsString();
      Trace("Updating table for Tstruct : ", name);
      TStructDef definition(qvp, name, "", "", TXmlDocPtr(qvp->GetStructure("tstructs", name, "", "")));
      counts->SetSqlText("select count(tstruct) from qvpflds where tstruct = :tstruct");
      counts->AssignParams({TextParam("tstruct", name)});
      counts->open();
      const int64_t mirrored = counts->Fields(0).AsInteger();
      counts->close();
      Trace("Fields in QvpFld : ", std::to_string(mirrored));
      Trace("Fields in Sdef : ", std::to_string(definition.flds.size()));
      if (mirrored == static_cast<int64_t>(definition.flds.size())) continue;
      // The old rows go only together with the new ones: a writer's failure
      // takes both back, so no form is left without rows.
      writer.sdef = &definition;
      writer.RewriteFormRows(name);
      writer.sdef = nullptr;
    }
    forms->close();
    Trace("Executing CopyFlatTableDataBetweenSchema method to update qvpflds,qvpmdmaps,qvpgenmaps,qvpgenmapdtl "
          "table data (from appschema to defschema).");
    for (const char* table : kCopiedTables) qvp->CopyFlatTableDataBetweenSchema(table, "tstruct", true, "");
    Trace("UpdateStructTables method ends.");
    const std::string result = "Quvex core definition tables updated successfully.";
    createmsgnode(result);
    return result;
  });
}

}  // namespace qv
