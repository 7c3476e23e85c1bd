// TDbCall: developer objects mirrored into the application schema. A saved
// record is copied, a deleted one removed, through a second database manager
// on the application schema's connection, which must be the server's own
// entry of that name. The application schema's transaction follows the
// development schema's: committed after its commit, rolled back with it.
#include <sstream>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uDbCallHooks.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The form's frame tables in frame order, each once, checked as table names.
std::vector<std::string> FrameTables(const TStructDef& sd) {
  std::vector<std::string> tables;
  for (const auto& frame : sd.frames) {
    const std::string t = Trim(frame->TableName);
    if (t.empty()) continue;
    bool seen = false;
    for (const std::string& have : tables) seen = seen || SameText(have, t);
    if (!seen) tables.push_back(t);
  }
  return tables;
}

std::vector<std::string> MirroredTables(const TStructDef& sd, const std::string& transid, bool saving) {
  std::vector<std::string> tables;
  if (saving && transid == "ad_nf") tables = {"qvpdef_tstruct"};
  else if (saving && transid == "ad_i") tables = {"dwb_iviews"};
  else tables = FrameTables(sd);
  for (const std::string& t : tables)
    if (!IsSqlTableName(t)) throw QvException("Invalid table name : " + t);
  return tables;
}

// The column type letter of the mirror: the first letter of the type's name.
std::string TypeLetter(qv::sql::FieldKind kind) {
  const std::string name = TGeneralFunctions::GetDataType(kind);
  return name.empty() ? "u" : LowerCase(name.substr(0, 1));
}

}  // namespace

// The request's entry is used only when the server's qvapps.xml has an entry
// of that name reaching the same target, and then the server's entry connects.
std::shared_ptr<TDBManager> TDbCall::AppSchemaManager(const std::string& name) {
  TGeneralFunctions& g = gf();
  auto manager = std::make_shared<TDBManager>();
  manager->conXML =
      ServerEntryMatching(g, name, g.WebAppConXML ? g.WebAppConXML->document_element() : pugi::xml_node());
  manager->gf.username = g.username;
  manager->gf.connectionname = name;
  manager->gf.exepath = g.exepath;
  manager->gf.StartPath = g.StartPath;
  if (g.LocalProps) {
    manager->gf.QvProps = std::make_unique<pugi::xml_document>();
    manager->gf.LocalProps = manager->gf.QvProps->append_copy(g.LocalProps);
  }
  manager->remoteOpen = false;
  manager->SetDefaultValues = false;
  manager->ConnectToDatabase(name);
  return manager;
}

void TDbCall::UpdateHTMLPageRow(const std::string& act, bool fromRecord, TDBManager* manager) {
  const std::string form = LowerCase(StoreData->TransType());
  if (form != "sect" && form != "ad_sp") return;
  if (fromRecord) {
    // After a save the store is emptied; the form's variables keep the values.
    TDunmereEVAL* p = Validate ? Validate->Parser : Parser.get();
    auto value = [&](const char* name) {
      std::string v = StoreData->GetFieldValue(name, 1);
      return v.empty() && p ? p->GetVarValue(name) : v;
    };
    sHTMLPageNo = value("pageno");
    sHTMLPageCaption = value("caption");
  }
  if (act == "a") {
    qvprovider->UpdateQvpagesTableforHTMLPage(sHTMLPageNo, sHTMLPageCaption, form, StoreData->NewTrans, manager);
    return;
  }
  const std::string name = (form == "sect" ? "HP" : "SP") + sHTMLPageNo;
  const std::string dbType = manager && manager->Connection ? manager->Connection->DbType : "";
  qvprovider->ExecuteSQL("delete from qvpages where name = " + QuotedSqlText(dbType, name), manager);
}

bool TDbCall::AppSchemaTarget(const std::string& pTransid, double pRecordId, std::string& target) {
  if (target.empty()) target = Dbm->webAppCon;
  Trace("TargetConnectionName=" + target);
  if (!pTransid.empty() && pRecordId != 0 && !target.empty()) return true;
  Trace("Invalid param values.");
  Trace("TargetConnectionName=" + target);
  Trace("Transid=" + pTransid);
  Trace("Recid=" + IdText(pRecordId));
  return false;
}

void TDbCall::FollowDevelopmentTransaction(const std::shared_ptr<TDBManager>& target, const std::string& name) {
  // The copy stands or falls with the development schema's save.
  Dbm->OnTransactionEnd(
      [target, name, this] {
        try {
          target->Commit(name);
        } catch (const std::exception& x) {
          Trace(std::string("Error committing the application schema : ") + x.what());
          target->RollBack(name);
        }
      },
      [target, name] { target->RollBack(name); });
}

void TDbCall::MirrorInAppSchema(const std::string& op, const std::string& pTransid, double pRecordId,
                                const std::string& pTargetConnection, bool saving, bool propsChanged) {
  TGeneralFunctions& g = gf();
  Trace(op + " method starts.");
  std::string target = pTargetConnection;
  if (!AppSchemaTarget(pTransid, pRecordId, target)) return;
  const std::string key = Struct->PrimaryTable + "id=" + IdText(pRecordId);
  std::shared_ptr<TDBManager> app;
  bool started = false;
  try {
    std::unique_ptr<TXDS> source = Dbm->GetXDS();
    app = AppSchemaManager(target);
    TQvProvider appProvider(app.get());
    std::unique_ptr<TXDS> dest = app->GetXDS();
    const std::vector<std::string> tables = MirroredTables(*Struct, pTransid, saving);
    const bool msSql = app->Connection && app->Connection->DbType == "ms sql";
    app->StartTransaction(target);
    started = true;
    // Every table is cleared by the key first, so rows removed in the
    // development schema go here too; a table this schema lacks is passed over.
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
      const std::string sql = "delete from " + *t + " where " + key;
      if (saving) Trace("Executing SQL in App Schema : " + sql);
      app->TryUnderSavepoint([&] {
        dest->SetSqlText(sql);
        dest->execsql();
      });
    }
    for (const std::string& t : saving ? tables : std::vector<std::string>{}) {
      source->close();
      source->SetSqlText("select * from " + t + " where " + key);
      source->open();
      for (; !source->eof(); source->next()) {
        dest->close();
        dest->ClearEdit();
        const std::string rowKey = t + "id=" + source->fieldbyname(t + "id").AsString();
        for (size_t c = 0; c < source->FieldCount(); ++c) {
          const TXField f = source->Fields(c);
          std::string column = f.FieldName();
          if (msSql && SameText(column, "schema")) column = "\"" + column + "\"";
          dest->Submit(column, f.IsNull() ? std::string() : f.AsString(), TypeLetter(f.DataType()));
        }
        dest->AddOrEdit(t, rowKey);
      }
    }
    if (propsChanged && g.AppXML) {
      if (saving) Trace("Updating Qvprops in App Schema...");
      appProvider.SetStructure("qvprops", "app", "", *g.AppXML, false);
      if (saving) Trace("Updating Qvprops in App Schema done...");
    }
    UpdateHTMLPageRow(saving ? "a" : "d", false, app.get());
    FollowDevelopmentTransaction(app, target);
  } catch (const std::exception& x) {
    Trace("Error in " + op + " :" + x.what());
    if (started) app->RollBack(target);
    throw QvException("Error in " + op + "." + x.what());
  }
  Trace(op + " method ends.");
}

void TDbCall::SaveDataToAppDB(const std::string& pTransid, double pRecordId,
                              const std::string& pTargetConnection) {
  bool propsChanged = false;
  if (pTransid == "qvvar") {
    TDunmereEVAL* p = Validate ? Validate->Parser : Parser.get();
    if (p->GetVarValue("isparam") == "F")
      propsChanged = CreateAndSaveAppVars("save", p->GetVarValue("vpname"));
    else if (act && DbCallHooks().ReadQvGloDef)
      DbCallHooks().ReadQvGloDef(*act);
  } else if (pTransid == "sect" || pTransid == "ad_sp") {
    UpdateHTMLPageRow("a", true, Dbm);
  }
  MirrorInAppSchema("SaveDataToAppDB", pTransid, pRecordId, pTargetConnection, true, propsChanged);
}

void TDbCall::DeleteDataFromAppDB(const std::string& pTransid, double pRecordId,
                                  const std::string& pTargetConnection) {
  bool propsChanged = false;
  if (pTransid == "qvvar") {
    if (StoreData->GetFieldIndex("isparam", 1) >= 0) {
      if (LowerCase(StoreData->GetFieldValue("isparam", 1)) == "f") {
        if (StoreData->GetFieldIndex("vpname", 1) >= 0)
          propsChanged = CreateAndSaveAppVars("delete", StoreData->GetFieldValue("vpname", 1));
      } else if (act && DbCallHooks().ReadQvGloDef) {
        DbCallHooks().ReadQvGloDef(*act);
      }
    }
  } else if (pTransid == "sect" || pTransid == "ad_sp") {
    UpdateHTMLPageRow("d", true, Dbm);
  }
  MirrorInAppSchema("DeleteDataFromAppDB", pTransid, pRecordId, pTargetConnection, false, propsChanged);
}

}  // namespace qv
