// The definition operations of the action worker: writing and deleting
// form and report definitions, the designer tables' catalogue, the
// definition tables' refresh and the copy of a table into the application
// database. The definition routines are the action engine's; this unit
// checks who may call them and what the request names, orders the calls
// and keeps the application database's copies in step with the project's
// transaction.
//
// Safety: only a user holding the role of the server setting
// "definitionrole" (default "default") reaches them; request names become
// table names only when they are plain identifiers of existing tables (the
// form's own for deltranstables); request values reach SQL quoted or bound.
#include "services/action/uNexoActionObj_Definitions.h"

#include <memory>
#include <sstream>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uNamedLock.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "formpublishing/uCreateStructure.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "services/action/uNexoActionObj.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "structureimport/uSchemaJournal.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

using TOperation = TNexoActionObj::TOperation;

// The definition routines answer a parser function's "@error*" text on a
// failure; here it is raised.
void Raised(const std::string& result) {
  static const std::string mark = "@error*";
  if (result.starts_with(mark)) throw QvException(result.substr(mark.size()));
}

// A definition operation's frame: only a user of the definition role gets
// past the session check; its failures are traced and answered in the JSON
// error form, an access violation without its text.
TOperation DefinitionFrame(TNexoActionObj& w, const std::string& name) {
  TOperation op = TNexoActionObj::Frame(name);
  op.gate = [&w] { w.QvProvider->CheckDefinitionRole(); };
  op.onFailure = [&w](const std::string& message, std::string& answer) {
    w.Trace("Error : " + message);
    answer = TNexoActionObj::FormatError(ContainsText(message, "access violation") ? "" : message, false);
    w.Trace("Result : ", answer);
  };
  return op;
}

// The second parameter of the definition writers, refused when blank (and
// parsed, for the catalogue) once the caller passed the role check.
TOperation WithSecondParameter(TOperation op, const std::string& text, bool parse) {
  const std::string message = "Structure XML not specified in " + op.name;
  op.checkParameters = [text, message, parse] {
    if (Trim(text).empty()) throw QvException(message);
    if (parse) TNexoActionObj::ParseXML(text);
  };
  return op;
}

std::string Attribute(const TNexoActionObj& w, const char* name) {
  return w.XMLDoc->document_element().attribute(name).value();
}

// The page row of a definition in qvpages.
std::string PageName(const std::string& transid, bool form) { return (form ? "PageTs" : "PageIv") + transid; }

void MakeActionObj(TNexoActionObj& w, const std::string& name, const std::string& stype) {
  w.NexoDataObj->CreateActionObj(name, stype);
  w.act = w.NexoDataObj->act.get();
}

std::string Answered(TNexoActionObj& w) {
  const std::string answer = w.NexoDataObj->GetJSON();
  w.Trace("Result : ", answer);
  return answer;
}

// The lower-cased tables of deltranstables, each a plain identifier naming
// an existing table of form `transid`; raises for any other.
std::string CheckedTransTables(TNexoActionObj& w, const std::string& transid, const std::string& list) {
  if (Trim(list).empty()) return {};
  // A form deleted before names no tables of its own: it is not there.
  std::unique_ptr<TXDS> stored = w.dbm->GetXDS();
  stored->SetBuffered(true);
  stored->SetSqlText("select name from tstructs where name = :id");
  stored->AssignParams({TextParam("id", transid)});
  stored->open();
  if (stored->isempty()) throw QvException("Structure " + transid + " does not exist");
  w.NexoDataObj->CreateAndSetDbCall(transid, "", nullptr);
  const TStructDef& form = *w.NexoDataObj->DbCall->Struct;
  std::vector<std::string> own;
  for (const std::string& t : SplitAt(form.tables, ',')) {
    const std::string name = LowerCase(Trim(t));
    const size_t dot = name.rfind('.');
    if (!name.empty()) own.push_back(dot == std::string::npos ? name : name.substr(dot + 1));
  }
  std::string checked;
  for (const std::string& item : SplitAt(LowerCase(list), ',')) {
    const std::string table = Trim(item);
    if (table.empty()) continue;
    const bool ownTable = std::find(own.begin(), own.end(), table) != own.end();
    if (!IsPlainIdentifier(table) || !ownTable || !w.QvProvider->TableFound(TSqlName::Checked(table)))
      throw QvException(table + " is not a table of the form " + transid);
    checked += (checked.empty() ? "" : ",") + table;
  }
  return checked;
}

}  // namespace

void WriteDefinitionWork(TNexoActionObj& w, const std::function<void(TDoCoreAction&)>& write,
                         std::string& answer) {
  const std::string transid = Attribute(w, "transid");
  const bool form = Attribute(w, "stype") == "t";
  TDBManager& project = *w.dbm;
  const std::string connection = project.gf.connectionname;
  const std::string appName = project.webAppCon;
  // One write of a form at a time, from before its first statement to after its commit.
  const std::unique_ptr<TNamedLock> lock = form ? TCreateStructure::LockForPublishing(project, transid) : nullptr;
  const auto journal = std::make_shared<TSchemaJournal>();
  project.StartTransaction(connection);
  try {
    MakeActionObj(w, transid, form ? "tstructs" : "iviews");
    w.act->PublishJournal = journal;
    write(*w.act);
    if (!appName.empty()) {
      // The copies stand or fall with the project's transaction.
      std::shared_ptr<TDBManager> app(w.QvProvider->GetDBM(appName));
      app->StartTransaction(appName);
      project.OnTransactionEnd([app, appName] { app->Commit(appName); }, [app, appName] { app->RollBack(appName); });
      const std::string dbType = project.Connection ? project.Connection->DbType : std::string();
      if (form) {
        TQvProvider appProvider(app.get());
        appProvider.CopyTarget = &project;
        appProvider.CopyFlatTableDataFromDefToApp(
            "qvtoolbar", connection, "where lower(name) = " + QuotedSqlText(dbType, LowerCase(transid)));
      }
      if (!SameText(transid, "qvglo")) {
        w.QvProvider->CopyTarget = app.get();
        try {
          w.QvProvider->CopyTableDataBetweenDBSchema(
              "", "qvpages", "name = " + QuotedSqlText(dbType, PageName(transid, form)), "");
        } catch (...) {
          w.QvProvider->CopyTarget = nullptr;
          throw;
        }
        w.QvProvider->CopyTarget = nullptr;
      }
    }
    project.Commit(connection);
  } catch (...) {
    try {
      project.RollBack(connection);
    } catch (const std::exception& e) {
      w.Trace("Error rolling back : " + std::string(e.what()));
    }
    // Where schema statements commit at once the rollback kept the tables
    // and columns the write made: they go now.
    const std::string left = journal->Undo(*w.QvProvider);
    if (left.empty()) throw;
    ThrowLikeCurrent(CurrentFailureClientText("WriteDefinition") + " The failed write left behind: " + left + ".",
                     CurrentFailureDetail());
  }
  answer = Answered(w);
}

std::string TNexoActionObj::WriteDefinition(const std::string& S, const std::string& sxml) {
  TOperation op = WithSecondParameter(DefinitionFrame(*this, "WriteDefinition"), sxml, false);
  return RunOperation(op, S, [&](std::string& answer) {
    Trace("Received XML :  " + MaskedXmlText(XMLDoc->document_element()));
    Trace("Received SXML :  " + MaskSecrets(sxml));
    const bool form = Attribute(*this, "stype") == "t";
    const std::string transid = Attribute(*this, "transid");
    const std::string defaultPage = Attribute(*this, "defaultpage");
    WriteDefinitionWork(
        *this,
        [&](TDoCoreAction& engine) {
          // The columns a publication of this write may drop with their values.
          engine.DropColumns = Attribute(*this, "dropcolumns");
          Raised(form ? engine.WriteTStructDef(transid, sxml) : engine.WriteIviewDef(transid, defaultPage, sxml));
        },
        answer);
  });
}

std::string TNexoActionObj::DeleteDefinition(const std::string& S) {
  return RunOperation(DefinitionFrame(*this, "DeleteDefinition"), S, [&](std::string& answer) {
    const std::string transid = Attribute(*this, "transid");
    const bool form = SameText(Attribute(*this, "stype"), "t");
    const std::string tables = form ? CheckedTransTables(*this, transid, Attribute(*this, "deltranstables")) : "";
    // The application database opens before anything is deleted, so that
    // a refused connection leaves the definition as it was.
    std::unique_ptr<TDBManager> app;
    if (!dbm->webAppCon.empty() && !SameText(transid, "qvglo")) app = QvProvider->GetDBM(dbm->webAppCon);
    MakeActionObj(*this, transid, form ? "tstructs" : "iviews");
    Raised(form ? act->DeleteTStructDef(transid, true, tables) : act->DeleteIviewDef(transid, true));
    if (app) {
      std::unique_ptr<TXDS> statement = app->GetXDS();
      statement->SetSqlText("delete from qvpages where name = :name");
      statement->AssignParams({TextParam("name", PageName(transid, form))});
      std::string error;
      if (!statement->TryExecSql(&error)) Trace("Error in ExecuteSQL :" + error);
    }
    answer = Answered(*this);
  });
}

std::string TNexoActionObj::GetMETAdata(const std::string& S) {
  return RunOperation(DefinitionFrame(*this, "GetMETAdata"), S, [&](std::string& answer) {
    MakeActionObj(*this, "", "");
    act->GetMETAdata();
    answer = Answered(*this);
  });
}

std::string TNexoActionObj::UpdateMETAdata(const std::string& S, const std::string& sXML) {
  TOperation op = WithSecondParameter(DefinitionFrame(*this, "UpdateMETAdata"), sXML, true);
  return RunOperation(op, S, [&](std::string& answer) {
    Trace("Received XML " + MaskedXmlText(XMLDoc->document_element()));
    Trace("Received SXML " + MaskSecrets(sXML));
    std::shared_ptr<pugi::xml_document> metadata = ParseXML(sXML);
    std::ostringstream text;
    metadata->save(text, "", pugi::format_raw | pugi::format_no_declaration);
    MakeActionObj(*this, "", "");
    act->UpdateMETAdata(text.str());
    answer = Answered(*this);
  });
}

std::string TNexoActionObj::UpdateStructTables(const std::string& S) {
  return RunOperation(DefinitionFrame(*this, "UpdateStructTables"), S, [&](std::string& answer) {
    MakeActionObj(*this, "", "");
    act->UpdateStructTables();
    answer = Answered(*this);
  });
}

std::string TNexoActionObj::CopyTableDataToAppDB(const std::string& S) {
  return RunOperation(DefinitionFrame(*this, "CopyTableDataToAppDB"), S, [&](std::string& answer) {
    Trace("Received XML :  " + MaskedXmlText(XMLDoc->document_element()));
    const std::string table = Attribute(*this, "tablename");
    if (!IsPlainIdentifier(table) || !QvProvider->TableFound(TSqlName::Checked(table)))
      throw QvException("'" + table + "' is not a table of the project");
    // The copy takes its design tables only: any other would answer done
    // with nothing copied.
    if (!TQvProvider::CopiesFlatTable(table))
      throw QvException("'" + table + "' is not a table that is copied to the application database");
    QvProvider->CopyFlatTableDataBetweenDBSchema(table, "");
    answer = NexoDataObj->GetJSON();
  });
}

}  // namespace qv
