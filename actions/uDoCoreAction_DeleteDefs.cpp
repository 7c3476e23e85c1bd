// TDoCoreAction: deleting form definitions, and the delete routines that
// the report deletes share. No delete opens a transaction of its own; each
// statement runs under a savepoint, so that one refused statement leaves an
// open transaction usable. A table that is not there is passed over, as
// design schemas lack some; any other refused statement is remembered and
// fails the operation once the rest ran.
#include <algorithm>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uFormLock.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uStructDef.h"
#include "structuretools/uAutoPageCreate.h"

namespace qv {

namespace {

// What a client is told of a statement the database refused; the
// database's own text goes to the host's log.
constexpr const char* kRefusedByTheDatabase = "refused by the database";

// A table name that may stand in a drop: letters, digits and underscores,
// with at most one schema prefix.
bool IsDroppableTable(const std::string& name) {
  // hr.emp gives two parts, each checked on its own; a.b.c gives three and is refused.
  const std::vector<std::string> parts = SplitAt(name, '.');
  if (parts.size() > 2) return false;
  for (const std::string& part : parts)
    if (!IsPlainIdentifier(part)) return false;
  return true;
}

}  // namespace

// The deletes here are built as finished text without bound parameters, so each id passes through
// this quoting first. The quoting follows the connection's database type; without a connection an
// empty type is passed. Callers hand in the raw id, since quoting it twice would change its value.
std::string TDoCoreAction::QuotedId(const std::string& id) const {
  return QuotedSqlText(dbm().Connection ? dbm().Connection->DbType : std::string(), id);
}

// Ends in one of three ways. The statement ran, or its table is missing: nothing is reported.
// Otherwise the failure is logged with the database's text, and the caller's copy holds just the
// statement and a fixed phrase. With raise it is thrown at once; without it, it waits in
// deleteFailures_ for RaiseDeleteFailures.
void TDoCoreAction::RunDeleteStatement(const std::string& statement, const char* routine, bool raise) {
  // Set from inside the callback, because TryUnderSavepoint hands back only success and an error
  // text, which do not tell a missing table from a real refusal.
  bool missing = false;
  std::string error;
  const bool done = dbm().TryUnderSavepoint(
      [&] {
        try {
          qvp->ExecSQL(statement, "", "", false);
        } catch (const qv::sql::SqlError& e) {
          missing = e.TableMissing();
          // Thrown on so that TryUnderSavepoint sees the failure. Swallowed here, the statement
          // would count as done and the savepoint would not be rolled back.
          throw;
        }
      },
      &error);
  if (done || missing) return;
  LogError(routine, error);
  Trace("Firing SQL ", statement, " <error> ", error);
  LogDatabaseRefusal(statement, error, "");
  // For example: delete from qvpdef_dc where stransid = 'fa': refused by the database.
  const std::string failure = statement + ": " + kRefusedByTheDatabase;
  if (raise) throw QvException(failure);
  deleteFailures_.push_back(failure);
}

// A blank statement is dropped before it reaches the database. Failures are collected, not thrown,
// so callers can run a list of statements to its end.
void TDoCoreAction::DeleteFromCoreStruct(const std::string& statement) {
  if (Trim(statement).empty()) return;
  RunDeleteStatement(statement, "DeleteFromCoreStruct");
}

void TDoCoreAction::RemoveUserAccess(const std::string& name) {
  RunDeleteStatement("delete from qvuseraccess where stype = 'i' and sname = " + QuotedId(name), "RemoveUserAccess");
}

void TDoCoreAction::RemoveFromQvScripts(const std::string& name) {
  RunDeleteStatement("delete from qvscripts where stype = 'iview' and sname = " + QuotedId(name),
                     "RemoveFromQvScripts");
}

// Any page type other than tstruct is treated as a report page.
void TDoCoreAction::RemovePages(const std::string& pageType, const std::string& name) {
  const bool form = pageType == "tstruct";
  TAutoPageCreate page;
  page.Qvp = qvp;
  page.dtopint = dtopint;
  page.stype = form ? "tstruct" : "iview";
  // A page may be stored under either of two names, and both are tried: for the form fa these are
  // PageTsfa and ts_fa, for a report of that name PageIvfa and iv_fa.
  for (const std::string& pname : {(form ? "PageTs" : "PageIv") + name, (form ? "ts_" : "iv_") + name}) {
    page.pname = pname;
    // Under a savepoint, so that a refused delete leaves an open transaction usable.
    std::string error;
    const bool done = dbm().TryUnderSavepoint(
        [&] {
          // RemoveUserAccess reports failure as text. It is turned into an exception here, since a
          // normal return would tell TryUnderSavepoint that the work succeeded.
          const std::string failure = page.RemoveUserAccess();
          if (!failure.empty()) throw QvException(failure);
        },
        &error);
    // The failure arrives as plain text, without an SqlError to ask whether a table is missing. So
    // the two page tables are looked up afterwards, and the failure counts only if both exist.
    if (!done && qvp->TableFound("qvpages") && qvp->TableFound("qvuseraccess")) {
      LogDatabaseRefusal("page " + pname, error, "");
      deleteFailures_.push_back("page " + pname + ": " + kRefusedByTheDatabase);
    }
  }
}

// Reads before it deletes: both deletes run only when qv_layoutdesign holds a row for the id.
void TDoCoreAction::LayoutDesign(const std::string& id) {
  std::unique_ptr<TXDS> rows = dbm().GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("select *  from qv_layoutdesign where transid = " + QuotedId(id));
  std::string error;
  bool missing = false;
  // Even a select needs the savepoint: on PostgreSQL a failed read makes every later statement of
  // the open transaction fail too.
  const bool read = dbm().TryUnderSavepoint(
      [&] {
        try {
          rows->open();
        } catch (const qv::sql::SqlError& e) {
          missing = e.TableMissing();
          throw;
        }
      },
      &error);
  if (!read) {
    // A missing table is logged as well, but only another error joins the failures that make the
    // operation fail.
    LogError("LayoutDesign", error);
    if (!missing) {
      LogDatabaseRefusal("qv_layoutdesign", error, "");
      deleteFailures_.push_back(std::string("qv_layoutdesign: ") + kRefusedByTheDatabase);
    }
    return;
  }
  if (rows->isempty()) return;
  DeleteFromCoreStruct("delete from qv_layoutdesign where transid = " + QuotedId(id));
  DeleteFromCoreStruct("delete from qv_layoutdesign_saved where transid = " + QuotedId(id));
}

// Unlike the other deletes, these throw on the first refusal, so the steps the caller has planned
// after them do not run. A missing table is still passed over.
void TDoCoreAction::DeleteStructTables(const std::string& id) {
  for (const char* table : {"qvptstructs", "qvpflds", "qvpdc", "qvppopdc", "qvpmdmaps", "qvpgenmaps",
                            "qvpgenmapdtl", "qvpfillgrid", "qvpfgdtl"})
    RunDeleteStatement(std::string("delete from ") + table + " where tstruct = " + QuotedId(id), "DeleteStructTables",
                       true);
}

// Returns the names as stored, joined by commas, such as t1,t2; blank names are left out and
// duplicates stay. The read has no savepoint, and its failure goes straight to the caller.
std::string TDoCoreAction::GetDCTableNames(const std::string& id) {
  std::unique_ptr<TXDS> rows = dbm().GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("Select tablename from qvpdc where tstruct = " + QuotedId(id));
  rows->open();
  std::string names;
  for (rows->first(); !rows->eof(); rows->next()) {
    const std::string name = Trim(rows->fieldbyname("tablename").AsString());
    if (!name.empty()) names += (names.empty() ? "" : ",") + name;
  }
  return names;
}

// Accepts names parted by commas or blanks: t1 t2, t3 gives three drops. Empty items, as from a
// comma followed by a blank, are skipped, so an empty list drops nothing.
void TDoCoreAction::DropDCTables(const std::string& list) {
  const bool postgres = dbm().Connection && dbm().Connection->DbType == "postgre";
  std::string names = list;
  for (char& c : names)
    if (c == ' ') c = ',';
  for (const std::string& item : SplitAt(names, ',')) {
    const std::string name = Trim(item);
    if (name.empty()) continue;
    // A table name cannot be quoted like a value, so it must pass this check before it joins the
    // statement. A name that fails is traced and left alone; it does not fail the operation.
    if (!IsDroppableTable(name)) {
      Trace("Not a table name, not dropped : ", name);
      continue;
    }
    // Only PostgreSQL gets IF EXISTS. Elsewhere a table that is not there raises an error, which
    // RunDeleteStatement recognises and passes over.
    const std::string statement = (postgres ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + name;
    Trace("Drop DC Query : ", statement);
    DeleteFromCoreStruct(statement);
  }
}

// Gathers the form's own tables from two places, the qvpdc rows and the stored definition, then
// requires each requested name to be among them. One foreign name throws and rejects the whole
// list. The result is lower-cased and joined by commas, ready for DropDCTables.
std::string TDoCoreAction::CheckedFrameTables(const std::string& id, const std::string& list) {
  if (Trim(list).empty()) return "";
  std::vector<std::string> own;
  const auto add = [&own](const std::string& table) {
    // Brings the form's names to one shape: a stored dbo.FaTab is kept as fatab. As no entry keeps
    // a prefix, a requested name written with one does not match.
    std::string name = LowerCase(Trim(table));
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    if (!name.empty()) own.push_back(name);
  };
  for (const std::string& t : SplitAt(GetDCTableNames(id), ',')) add(t);
  TXmlDoc stored = qvp->GetStructure("tstructs", id, "", "");
  // A form may have no stored definition, or one without content; then the qvpdc rows alone
  // decide.
  if (stored && stored->document_element().first_child()) {
    TStructDef form(qvp, id, "", "", TXmlDocPtr(std::move(stored)));
    for (const std::string& t : SplitAt(form.tables, ',')) add(t);
  }
  std::string checked;
  // Split at commas only, so fatab;drop table other stays one item and is refused as a whole.
  for (const std::string& item : SplitAt(LowerCase(list), ',')) {
    const std::string table = Trim(item);
    if (table.empty()) continue;
    if (!IsPlainIdentifier(table) || std::find(own.begin(), own.end(), table) == own.end())
      throw QvException(table + " is not a table of the form " + id);
    checked += (checked.empty() ? "" : ",") + table;
  }
  return checked;
}

// The id is bound as a parameter, but table, column and the extra condition go into the statement
// as they are. They must therefore be texts fixed in the code, never user input.
bool TDoCoreAction::DefinitionRowExists(const char* table, const char* column, const std::string& id,
                                        const std::string& also) {
  // A schema without the table holds no row of it.
  if (!qvp->TableFound(TSqlName::Checked(table))) return false;
  std::unique_ptr<TXDS> rows = dbm().GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(std::string("select ") + column + " from " + table + " where " + column + " = :id" +
                   (also.empty() ? "" : " and " + also));
  rows->AssignParams({TextParam("id", id)});
  rows->open();
  return !rows->isempty();
}

// With published false only the designer's row counts, so a form that exists solely in tstructs is
// reported as absent.
bool TDoCoreAction::FormDefinitionExists(const std::string& id, bool published) {
  return (published && DefinitionRowExists("tstructs", "name", id)) ||
         DefinitionRowExists("qvpdef_tstruct", "ntransid", id);
}

// The order matters because detail rows are found through their parents. If qvpdef_fillgrid went
// first, the subselect for qvpdef_fillgriddtl would find nothing and its rows would stay behind. A
// refused statement is remembered and the rest still run.
void TDoCoreAction::DeleteDesignerRows(const std::string& id) {
  const std::string q = QuotedId(id);
  // Detail rows before the rows they point to. No table aliases: MariaDB
  // refuses them in a delete.
  for (const std::string& statement : {
           "delete from tstruct_mst_details where mastertransid = " + q,
           "delete from qvpdef_fillgriddtl where qvpdef_fillgridid in (select qvpdef_fillgridid from "
           "qvpdef_fillgrid where stransid = " + q + ")",
           "delete from qvpdef_fillgrid where stransid = " + q,
           "delete from qvpdef_genmapdtl where qvpdef_genmapid in (select qvpdef_genmapid from qvpdef_genmap "
           "where stransid = " + q + ")",
           "delete from qvpdef_genmaprowctrl where qvpdef_genmapid in (select qvpdef_genmapid from "
           "qvpdef_genmap where stransid = " + q + ")",
           "delete from qvpdef_genmap where stransid = " + q,
           "delete from qvpdef_mdmap where STRANSID = " + q,
           "delete from coretstructdtls where CORETSTRUCTHDRID in (select coretstructhdrid from "
           "coretstructhdr where stransid = " + q + ")",
           "delete from coretstructdtlsauto where CORETSTRUCTHDRID in (select coretstructhdrid from "
           "coretstructhdr where stransid = " + q + ")",
           "delete from coretstructhdr where stransid = " + q,
           "delete from qvpdef_dc where stransid = " + q,
           "delete from qvpdef_tstructfdtl where qvpdef_tstructid in (select qvpdef_tstructid from "
           "qvpdef_tstruct where ntransid = " + q + ")",
           "delete from qvpdef_tstructudtl where qvpdef_tstructid in (select qvpdef_tstructid from "
           "qvpdef_tstruct where ntransid = " + q + ")",
           "delete from qvpdef_tstruct where ntransid = " + q,
       })
    DeleteFromCoreStruct(statement);
}

// Joins the failures into one message: a and b become Definition not removed completely: a; b. The
// loop ends each with a semicolon, so the last one is taken off. The list is emptied before the
// throw, so the next operation does not inherit it.
void TDoCoreAction::RaiseDeleteFailures() {
  if (deleteFailures_.empty()) return;
  std::string message = "Definition not removed completely:";
  for (const std::string& failure : deleteFailures_) message += " " + failure + ";";
  deleteFailures_.clear();
  message.pop_back();
  throw QvException(message);
}

// Takes the name of a variable that holds the id, not the id itself. Checks come first, then the
// lock, then the published definition, the designer rows and the rest; the frame tables are
// dropped last. The lock is held until the lambda is left, also when it is left by an exception.
std::string TDoCoreAction::RemovePublishedForm(const std::string& sname, bool withFrameTables) {
  return RunDefinitionOperation("DeleteStructure", [&] {
    // An earlier operation that threw midway may have left failures here, and they would be blamed
    // on this form.
    deleteFailures_.clear();
    const std::string id = IdFromVariable(sname);
    if (id.empty()) throw QvException(kEmptyIdDeleteMessage);
    // Removing what is not there is no success.
    if (!FormDefinitionExists(id, true)) throw QvException("Structure " + id + " does not exist");
    // The form's writes in flight end first; later ones find no form.
    const std::unique_ptr<TFormLock> formLock = LockForm(dbm(), id, TFormLockMode::Whole);
    qvp->DeleteStructure("tstructs", id);
    DeleteDesignerRows(id);
    LayoutDesign(id);
    // The frame tables are read before the struct tables are cleared.
    const std::string tables = withFrameTables ? GetDCTableNames(id) : "";
    if (withFrameTables) Trace("DC tables are : ", tables);
    DeleteStructTables(id);
    RemoveUserAccess(id);
    RemoveFromQvScripts(id);
    RemovePages("tstruct", id);
    // Without frame tables the list is empty, and the call does nothing.
    DropDCTables(tables);
    // Stands before the success message, so that an incomplete delete is never announced as done.
    RaiseDeleteFailures();
    const std::string answer = withFrameTables ? "Structure and DC Tables Removed Successfully...!"
                                               : "Structure Removed Successfully...!";
    createmsgnode(answer);
    return answer;
  });
}

// An empty argument is answered with an empty string and changes nothing, whereas a variable whose
// value is empty is refused further down.
std::string TDoCoreAction::DeleteTStructure(const std::string& sname) {
  return sname.empty() ? "" : RemovePublishedForm(sname, false);
}

std::string TDoCoreAction::DeleteStructureWithDC(const std::string& sname) {
  Trace("DeleteStructureWithDC Started");
  return sname.empty() ? "" : RemovePublishedForm(sname, true);
}

// Takes an id, or a colon and a variable's name. bIsAppSchema picks the scope: true removes the
// published form, its pages and the listed frame tables but, of the designer's tables, only the
// qvpdef_tstruct row; false clears the designer rows and leaves the published form and its tables
// alone.
std::string TDoCoreAction::DeleteTStructDef(const std::string& sTransId, bool bIsAppSchema,
                                            const std::string& sDelTransTables) {
  return RunDefinitionOperation("DeleteTStructDef", [&] {
    Trace("DeleteTStructDef starts.");
    deleteFailures_.clear();
    const std::string id = IdOrVariable(sTransId);
    if (id.empty()) throw QvException(kEmptyIdDeleteMessage);
    // Removing what is not there is no success.
    if (!FormDefinitionExists(id, bIsAppSchema)) throw QvException("Structure " + id + " does not exist");
    std::string message;
    const std::string q = QuotedId(id);
    if (bIsAppSchema) {
      Trace("Transaction tables to be deleted : ", Trim(sDelTransTables));
      // Only the form's own frame tables go, refused before anything is deleted.
      const std::string tables = CheckedFrameTables(id, sDelTransTables);
      const std::unique_ptr<TFormLock> formLock = LockForm(dbm(), id, TFormLockMode::Whole);
      qvp->DeleteStructure("tstructs", id);
      LayoutDesign(id);
      Trace("DC tables are : ", tables);
      RemoveUserAccess(id);
      RemoveFromQvScripts(id);
      RemovePages("tstruct", id);
      if (!tables.empty()) DropDCTables(tables);
      // Here the layout tables are cleared without reading first, so rows in QV_LAYOUTDESIGN_SAVED
      // go even when LayoutDesign found no row and did nothing.
      for (const std::string& statement :
           {"delete from qvpdef_tstruct where ntransid = " + q, "delete from templates where type='Tstruct' and iviewid = " + q,
            "DELETE from QV_LAYOUTDESIGN_SAVED where transid = " + q, "DELETE from QV_LAYOUTDESIGN where transid = " + q,
            "delete from qvtoolbar where stype = 'tstruct' and name = " + q, "delete from qvpflds where tstruct = " + q})
        DeleteFromCoreStruct(statement);
      message = "Structure and DC tables removed successfully...!";
    } else {
      DeleteDesignerRows(id);
      for (const std::string& statement :
           {"delete from qvtoolbar where stype = 'tstruct' and name = " + q, "delete from qvpdef_script where stransid = " + q,
            "delete from qvdef_newfield where stransid = " + q, "delete from qvpdef_toolbar_groups where stransid = " + q,
            "delete from qvpdef_toolbar_buttons where gtransid = " + q, "delete from qvpdef_toolbar where stransid = " + q})
        DeleteFromCoreStruct(statement);
      message = "DWB core definition tables cleared successfully for TStruct " + id + ".";
    }
    // Throws if a statement was refused, so the reply pairs are written only for a complete
    // delete.
    RaiseDeleteFailures();
    // The id travels as a pair of its own beside the message. The false says that it is not yet
    // escaped for JSON.
    AddMessagePairs(message, {{"transid", id, false}});
    return message;
  });
}

}  // namespace qv
