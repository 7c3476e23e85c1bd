/*
 * Turns a field that was added, removed or changed in a form definition into work on its column,
 * foreign key, image table, sequence rows and relations. Before a handler reaches the database it
 * calls PrepareField, which fills the shared members tname, fname, dtype and stable that later
 * steps and helpers read. Under CompareOnly or CreateLog, steps are written as script lines
 * instead of being run through Qvpro. A switched SaveValue is passed on to the create or the
 * delete handler.
 */
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uDiffScript.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uSchemaJournal.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

bool TImportStructDef::FormService() const { return gf().CallService == "NexoTStruct"; }

// Must run before code that reads tname, fname, dtype or stable, since these members hold the
// previous field's values until then. Schema hr, table emp, field Dept, type Numeric and source
// table hr.dept give hr.emp, dept, n and dept.
void TImportStructDef::PrepareField(TFld* fd, const std::string& schemaname) {
  tname = schemaname.empty() ? fd->Tablename : schemaname + "." + fd->Tablename;
  fname = LowerCase(fd->FieldName);
  dtype = LowerCase(fd->DataType.substr(0, 1));
  // Text after the first dot is kept, and a name without a dot is taken whole, because
  // ForeignKeyText builds the referenced column from the bare table name: hr.dept gives dept, then
  // deptid.
  const size_t dot = fd->Sourcetable.find('.');
  stable = dot == std::string::npos ? fd->Sourcetable : fd->Sourcetable.substr(dot + 1);
}

// Needs PrepareField to have run. Field dept of transid emp with source hr.dept gives FK_dept_emp
// FOREIGN KEY(dept) REFERENCES hr.dept ( deptid ). DoDeleteField builds the constraint name by the
// same pattern when it drops the key, so the two must change together.
std::string TImportStructDef::ForeignKeyText(TFld* fd, const std::string& transid) const {
  const std::string name = "FK_" + fname + "_" + transid;
  if (DbType == "access" || DbType == "ms sql")
    return name + " FOREIGN KEY([" + fname + "]) REFERENCES [" + fd->Sourcetable + "] ( " + stable + "id ) ";
  return name + " FOREIGN KEY(" + fname + ") REFERENCES " + fd->Sourcetable + " ( " + stable + "id ) ";
}

void TImportStructDef::AddSourceKeyConstraint(TFld* fd, const std::string& transid, bool zeroFirst) {
  // A field with a CField gets no constraint. Its Sourcetable loses the schema prefix instead, and
  // that change stays in the caller's field object after the call.
  if (!fd->CField.empty()) {
    fd->Sourcetable = stable;
    return;
  }
  if (fd->Empty) return;
  s = ForeignKeyText(fd, transid);
  if (CompareOnly) {
    AddLine("AddConstraint=" + tname + kScriptArgSeparator + s);
    return;
  }
  Trace("Adding Constraint " + s + "in table " + tname);
  // Set for a column that was just created, never for one that may hold earlier values.
  // CreateFieldStep has registered the numeric column through AddNumericField; as its zeros are
  // written here, that entry is taken back.
  if (zeroFirst) {
    std::string error;
    Run("update " + tname + " set " + fname + "=0", error);
    DropNumericField(tname, fname);
  }
  // A refused key is traced by the provider and stays the import's report.
  Qvpro->AddConstraint(tname, s);
}

std::string TImportStructDef::DoCreateField(TFld* fd, const std::string& schemaname, const std::string& transid,
                                            TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("Create Field " + fd->FieldName + "in transid " + transid);
  PrepareField(fd, schemaname);
  if (!fd->SaveValue) return "";
  // An image field has no column of its own in the form's table. Its data gets a separate table:
  // schema hr, transid emp and field photo give hr.empphoto, the same name DoDeleteField later
  // drops.
  if (dtype == "i") {
    imgtblname = (schemaname.empty() ? "" : schemaname + ".") + transid + fname;
    if (!Qvpro->TableFound(TSqlName::Checked(imgtblname))) CreateImageTable(imgtblname);
    return "";
  }
  if (LowerCase(fd->ModeofEntry) == "autogenerate") {
    LoadSeqIds(fd, schemaname, transid);
    SaveSeqInfo(fd->SequenceNode, schemaname, transid, fd->FieldName);
    DeleteUnusedSeqs(schemaname, schemaname);
  }
  // For frame 2 the name tested is dc2_image. Unlike a field of type i, such a field still goes on
  // to get a column, unless its image table could not be created.
  if (fname == "dc" + std::to_string(fd->FrameNo) + "_image") {
    imgtblname = transid + fname;
    if (!Qvpro->TableFound(TSqlName::Checked(imgtblname)) && !CreateDCimageTable(imgtblname)) return "";
  }
  const bool missing = !Qvpro->FieldFound(fname, TSqlName::Checked(tname));
  // A source key column is always numeric, 16 wide with no decimals, whatever type the field
  // declares, as it has to match the id it references. If the column already exists, neither it
  // nor its constraints are touched here.
  if (fd->SourceKey) {
    if (missing) {
      CreateFieldStep(tname, fname, "n", 16, 0);
      AddSourceKeyConstraint(fd, transid, true);
    }
  } else if (missing) {
    CreateFieldStep(tname, fname, dtype, fd->Width, fd->DBDec);
  } else if (dtype == "n" && !CompareOnly) {
    KeepFieldDecimals(fd);
  }
  if (FormService() && !fd->SourceField.empty() && !fd->SourceTransid.empty())
    InsertMasterDetailRelation(fd->SourceTransid, transid, fd->SourceField, fname, "md");
  return "";
}

// Widens an existing numeric column that keeps fewer decimals than the field asks for. With 2 in
// the column and Dec 3 the edit is tried; with Dec 2 or less, or a negative count from
// ColumnDecimals, nothing happens. A refusal is thrown, so the import does not go on with a column
// that would cut values.
void TImportStructDef::KeepFieldDecimals(TFld* fd) {
  const int decimals = Qvpro->ColumnDecimals(TSqlName::Checked(tname), fname);
  if (decimals < 0 || decimals >= fd->Dec) return;
  const std::string refused = Qvpro->EditField(tname, fname, "n", fd->Width, fd->DBDec);
  if (refused.empty()) return;
  throw QvException("Field " + fd->FieldName + " has " + std::to_string(fd->Dec) + " decimals, but its column " +
                        tname + "." + fname + " keeps " + std::to_string(decimals) +
                        " and cannot take more: " + refused,
                    Qvpro->ErrorStr);
}

std::string TImportStructDef::DoDeleteField(TFld* fd, const std::string& schemaname, const std::string& transid,
                                            TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("Delete Field " + fd->FieldName + "from transid " + transid);
  if (!fd->SaveValue) return "";
  PrepareField(fd, schemaname);
  // A renamed frame's old table is kept or dropped whole, once its rows
  // are carried.
  if (renamedTables_.count(LowerCase(tname))) return "";
  if (dtype != "i") {
    // A field that stays in the form keeps the numbers its sequence gave.
    if (LowerCase(fd->ModeofEntry) == "autogenerate" && !keptFields_.count(fname))
      DeleteSequenceRows(fd->FieldName, schemaname, transid);
    // The foreign key goes first, because an engine can refuse to drop a column that a constraint
    // still uses.
    if (fd->SourceKey) {
      cname = "FK_" + fname + "_" + transid;
      // The engine's own form (MySQL drops a foreign key by that word), so
      // that the column drop after it works.
      if (CreateLog) AddLine("Query=" + DropConstraintSql(IsMySqlFamily(DbType) ? "mysql" : DbType, tname, cname));
      else Qvpro->DropConstraint(tname, cname);
    }
    // Forms can share a table, so the column is dropped just when no other form uses it. The
    // relations below belong to this transid and are removed either way.
    if (FieldNotUsedByOtherForms(fname, fd->Tablename, transid)) {
      s = "alter table " + tname + " drop column " + fname;
      if (CreateLog) AddLine("Query=" + s);
      else if (Qvpro->FieldFound(fname, TSqlName::Checked(tname))) RunOrScript(false);
    }
  } else {
    imgtblname = (schemaname.empty() ? "" : schemaname + ".") + transid + fname;
    if (TableNotUsedByOtherForms(fd->Tablename, transid) && Qvpro->TableFound(TSqlName::Checked(imgtblname))) {
      s = "drop table " + imgtblname;
      RunOrScript(CreateLog);
    }
  }
  DeleteMasterFieldRelations(fd->FieldName, transid);
  return "";
}

std::string TImportStructDef::DoSaveValueChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                                TStringList* PSQLScriptList) {
  Trace("Save Value Change for Field " + fd->FieldName + "in transid " + transid);
  // Switched off, the delete handler removes nothing: the column and its data stay.
  return fd->SaveValue ? DoCreateField(fd, schemaname, transid, PSQLScriptList)
                       : DoDeleteField(fd, schemaname, transid, PSQLScriptList);
}

std::string TImportStructDef::DoFieldBasicPropertiesChange(TFld* fd, const std::string& schemaname,
                                                           const std::string& transid, TStringList* PSQLScriptList) {
  if (!fd->SaveValue) return "";
  SQLScriptList = PSQLScriptList;
  Trace("Basid Field Properties Change for Field " + fd->FieldName + "in transid " + transid);
  PrepareField(fd, schemaname);
  // The key is the lowercased table, with its schema if there is one, then the field, such as
  // hr.emp.dept. Entries in retyped_ and pendingTypes_ are found by this exact form.
  const std::string column = LowerCase(Trim(tname)) + "." + fname;
  if (const auto old = retyped_.find(column);
      !CompareOnly && old != retyped_.end() && !Qvpro->FieldFound(fname, TSqlName::Checked(tname))) {
    // The frame's table is renamed: the column takes the carried values as
    // they were, then the new type, as the column in place would.
    CreateFieldStep(tname, fname, old->second.type, old->second.width, old->second.dec);
    DropNumericField(tname, fname);
    // A field going from c 10 to n 10,2 is created as c 10 now, and n 10,2 waits here until the
    // old values are in.
    pendingTypes_[column] = {dtype, fd->Width, fd->DBDec};
    return "";
  }
  if (CompareOnly) {
    AddLine("EditField=" + tname + kScriptArgSeparator + fname + kScriptArgSeparator + dtype + kScriptArgSeparator +
            std::to_string(fd->Width) + kScriptArgSeparator + std::to_string(fd->DBDec));
    return "";
  }
  return Qvpro->EditField(tname, fname, dtype, fd->Width, fd->DBDec);
}

// Switching the key on creates the column or converts it to n 16,0 and then adds the constraint.
// Switching it off replaces the column by one of the field's own type, so its old contents are
// lost unless another form shares it.
std::string TImportStructDef::DoSourceKeyChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                                TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  Trace("Source Key Change for Field " + fd->FieldName + "in transid " + transid);
  PrepareField(fd, schemaname);
  if (!fd->SaveValue) return "";
  bool made = false;  // only a column made here is set to 0: existing values stay
  if (fd->SourceKey) {
    if (FieldNotUsedByOtherForms(fname, fd->Tablename, transid)) {
      std::unique_ptr<TXDS> TX = Qvpro->dbm->GetXDS();
      TX->SetBuffered(true);
      // The condition is never true, so the query brings the table's column list without reading
      // rows.
      TX->SetSqlText("select * from " + tname + " where 1=2");
      Qvpro->dbm->TryUnderSavepoint([&] { TX->open(); });
      const bool make = FormService() ? FieldMissing(*TX, fname, tname, transid) : CheckField(*TX, fname, tname, transid);
      TX->close();
      if (make) {
        CreateFieldStep(tname, fname, "n", 16, 0);
        made = true;
      } else if (dtype != "n" || fd->Width != 16) {
        Qvpro->EditField(tname, fname, "n", 16, 0);
        AddNumericField(tname, fname);
      }
    }
    AddSourceKeyConstraint(fd, transid, false);
  } else {
    // Dropped and made again in one order: both at once, or both as lines
    // with CompareOnly, so that no later drop takes the new column.
    const std::string add = "alter table " + tname + " add " + Qvpro->GetJoinStr(fname, dtype, fd->Width, fd->DBDec, false);
    if (FieldNotUsedByOtherForms(fname, fd->Tablename, transid)) {
      s = "alter table " + tname + " drop column " + fname;
      if (CompareOnly) AddLine("Query=" + s);
      else if (Qvpro->FieldFound(fname, TSqlName::Checked(tname))) {
        std::string error;
        if (!Run(s, error)) throw QvException("Cannot drop column " + fname + " of table " + tname, error);
      }
    }
    if (CompareOnly) {
      AddLine("Query=" + add);
      // When another form uses the column, the drop above is skipped, the column is still found
      // and no new one is added. The flag then stays false and the shared values are not
      // overwritten with 0.
      made = true;
    } else if (!Qvpro->FieldFound(fname, TSqlName::Checked(tname))) {
      std::string error;
      if (!Run(add, error)) throw QvException("Cannot create column " + fname + " in table " + tname, error);
      if (Journal) Journal->ColumnMade(tname, fname);
      made = true;
    }
    DeleteMasterFieldRelations(fd->FieldName, transid);
  }
  if (dtype == "n" && made) {
    s = "update " + tname + " set " + fname + "=0";
    if (CompareOnly) AddLine("Query=" + s);
    else RunOrScript(false);
  }
  return "";
}

// Links a master field to the detail field filled from it. DoCreateField passes the source transid
// as master and the current one as detail, with type md.
bool TImportStructDef::InsertMasterDetailRelation(const std::string& mstruct, const std::string& dstruct,
                                                  const std::string& mfield, const std::string& dfield,
                                                  const std::string& rtype) {
  s = "insert into qvrelations(mstruct,dstruct,mfield,dfield,rtype) values(" + Quoted(mstruct) + "," + Quoted(dstruct) +
      "," + Quoted(mfield) + "," + Quoted(dfield) + "," + Quoted(rtype) + ")";
  return RunOrScript(CompareOnly);
}

}  // namespace qv
