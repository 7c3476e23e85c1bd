// TImportStructDef: a stored form's changes as a whole: what is refused
// before anything changes (values a drop would lose, a grid that would take
// several rows of a record as one, two active sequences of a field), and
// what follows the changes (the rows of a renamed frame table, its old
// table, the sequence rows of numbered fields, grid rows without a number).
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uTableCarry.h"
#include "structureimport/uTransTableColumns.h"

namespace qv {
namespace {

std::string Qualified(const std::string& schema, const std::string& table) {
  return schema.empty() ? table : schema + "." + table;
}

// The active letter a sequence element stores, as its row is inserted.
std::string ActiveLetter(pugi::xml_node element) { return UpperCase(ChildText(element, "a45").substr(0, 1)); }

bool Numbered(const TFld& f) {
  return f.SaveValue && f.DataType != "i" && LowerCase(f.ModeofEntry) == "autogenerate";
}

std::string Plural(long long n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace

long long TImportStructDef::Count(const std::string& sql) {
  std::unique_ptr<TXDS> probe = Qvpro->dbm->GetXDS();
  probe->SetBuffered(true);
  probe->SetSqlText(sql);
  probe->open();
  const long long n = probe->isempty() ? 0 : static_cast<long long>(probe->Fields(0).AsFloat());
  probe->close();
  return n;
}

long long TImportStructDef::ValueCount(const std::string& table, const std::string& column, const std::string& type) {
  const std::string all = "select count(*) from " + table + " where " + column + " is not null";
  long long n = 0;
  // An empty text is no value, nor a number's 0 (what a publication gives
  // the rows a new numeric field finds); a column of another type than its
  // field says is counted by its values alone.
  const char* empty = type == "c" || type == "t" ? " <> ''" : type == "n" ? " <> 0" : nullptr;
  if (empty && Qvpro->dbm->TryUnderSavepoint([&] { n = Count(all + " and " + column + empty); })) return n;
  Qvpro->dbm->ReadUnderSavepoint([&] { n = Count(all); });
  return n;
}

void TImportStructDef::CheckOneActiveSequence(pugi::xml_node SequenceNode, const std::string& FieldName) {
  std::vector<std::string> active;
  for (pugi::xml_node e = SequenceNode.first_child(); e; e = e.next_sibling())
    if (ActiveLetter(e) == "T") active.push_back(ChildText(e, "a42"));
  if (active.size() < 2) return;
  std::string names;
  for (const std::string& prefix : active) names += (names.empty() ? "" : ", ") + prefix;
  throw QvRefusal("The field " + FieldName + " has " + std::to_string(active.size()) + " active sequences (" +
                  names + "): one sequence of a field is active at a time");
}

void TImportStructDef::CheckFormChanges(TStructDef* n, TStructDef* o, bool removalsRun) {
  renamedTables_ = RenamedFrameTables(*n, *o);
  keptFields_.clear();
  retyped_.clear();
  pendingTypes_.clear();
  oldRecordColumn_.clear();
  newRecordColumn_.clear();
  const std::string& nschema = n->SchemaName;
  const std::string& oschema = o->SchemaName;
  std::set<std::string> renamedTo;
  for (const auto& [from, to] : renamedTables_) renamedTo.insert(to);
  std::vector<std::string> refusals;
  // Frames pair by position, as the comparison pairs them.
  for (size_t i = 0; i < std::min(n->frames.size(), o->frames.size()); ++i) {
    const TFrm& nf = *n->frames[i];
    const TFrm& of = *o->frames[i];
    const std::string oldTable = Qualified(oschema, of.TableName);
    if (!of.AsGrid || nf.AsGrid || SameText(of.TableName, o->PrimaryTable)) continue;
    if (!Qvpro->TableFound(TSqlName::Checked(oldTable))) continue;
    // A frame that is no grid loads a record's rows as one row: a save of
    // it would write one row's values over the others.
    const std::string parent = o->PrimaryTable + "id";
    long long records = 0;
    Qvpro->dbm->ReadUnderSavepoint([&] {
      records = Count("select count(*) from (select " + parent + " from " + oldTable + " group by " + parent +
                      " having count(*) > 1) x");
    });
    if (records > 0)
      refusals.push_back("the frame dc" + std::to_string(of.FrameNo) + " (table " + oldTable +
                         ") cannot stop being a grid while " + Plural(records, "record") +
                         (records == 1 ? " holds" : " hold") + " more than one row in it");
  }
  for (const auto& f : n->flds)
    if (Numbered(*f)) CheckOneActiveSequence(f->SequenceNode, f->FieldName);
  if (!Trim(o->PrimaryTable).empty() && !SameText(Trim(n->PrimaryTable), Trim(o->PrimaryTable))) {
    // The grid rows name their record by the header table's name.
    oldRecordColumn_ = LowerCase(Trim(o->PrimaryTable)) + "id";
    newRecordColumn_ = LowerCase(Trim(n->PrimaryTable)) + "id";
    for (const auto& f : n->frames) {
      const std::string table = LowerCase(Qualified(nschema, Trim(f->TableName)));
      if (SameText(Trim(f->TableName), Trim(n->PrimaryTable)) || renamedTo.count(table)) continue;
      if (Qvpro->TableFound(TSqlName::Checked(table)) && !TableNotUsedByOtherForms(Trim(f->TableName), n->Transid))
        refusals.push_back("its header table cannot be renamed while the table " + table + " of frame dc" +
                           std::to_string(f->FrameNo) + ", whose rows name their record by " + oldRecordColumn_ +
                           ", is a table of another form too");
    }
  }

  std::vector<std::string> drops;
  for (const auto& of : o->flds) {
    const TFld* kept = nullptr;
    for (const auto& nf : n->flds)
      if (SameText(nf->FieldName, of->FieldName)) kept = nf.get();
    if (kept) keptFields_.insert(LowerCase(of->FieldName));
    if (!of->SaveValue || of->Tablename.empty()) continue;
    const std::string table = Qualified(oschema, of->Tablename);
    const auto renamed = renamedTables_.find(LowerCase(Trim(table)));
    if (renamed != renamedTables_.end()) {
      // Its values reach the new table in its old type; LostByRename
      // counts those that do not.
      if (kept && kept->SaveValue && LowerCase(of->DataType.substr(0, 1)) != "i" &&
          LowerCase(Qualified(nschema, Trim(kept->Tablename))) == renamed->second &&
          (Trim(kept->DataType) != Trim(of->DataType) || kept->Width != of->Width || kept->Dec != of->Dec ||
           kept->DBDec != of->DBDec))
        retyped_[renamed->second + "." + LowerCase(of->FieldName)] = {LowerCase(of->DataType.substr(0, 1)),
                                                                      of->Width, of->DBDec};
      continue;
    }
    if (!removalsRun) continue;
    // A field keeps its column while it stays on its table.
    if (kept && Trim(kept->Tablename) == Trim(of->Tablename)) continue;
    const std::string column = LowerCase(of->FieldName);
    long long values = 0;
    if (of->DataType == "i") {
      const std::string images = Qualified(oschema, o->Transid + column);
      if (TableNotUsedByOtherForms(of->Tablename, o->Transid) && Qvpro->TableFound(TSqlName::Checked(images)))
        Qvpro->dbm->ReadUnderSavepoint([&] { values = Count("select count(*) from " + images); });
    } else if (FieldNotUsedByOtherForms(column, of->Tablename, o->Transid) &&
               Qvpro->FieldFound(column, TSqlName::Checked(table))) {
      values = ValueCount(table, column, of->DataType);
    }
    const std::string name = LowerCase(table) + "." + column;
    if (values > 0 && !NamedDrops.count(name)) drops.push_back(name + " (" + Plural(values, "value") + ")");
  }
  for (const auto& [oldTable, newTable] : renamedTables_) LostByRename(n, o, oldTable, newTable, removalsRun, drops);
  if (!drops.empty()) {
    std::string list;
    for (const std::string& d : drops) list += (list.empty() ? "" : ", ") + d;
    refusals.push_back("it would drop " + std::string(drops.size() == 1 ? "a column" : "columns") +
                       " holding values: " + list + "; a request that names " +
                       (drops.size() == 1 ? "it" : "them") + " in dropcolumns drops " +
                       (drops.size() == 1 ? "it" : "them"));
  }
  if (refusals.empty()) {
    // A save holds its sequence row and then reads the form's tables: the
    // rows this publication changes are locked before it alters a table.
    LockSequenceChanges(n);
    return;
  }
  std::string text;
  for (const std::string& r : refusals) text += (text.empty() ? "" : "; ") + r;
  throw QvRefusal("The form " + n->Transid + " is not published: " + text + ".");
}

void TImportStructDef::LostByRename(TStructDef* n, TStructDef* o, const std::string& oldTable,
                                    const std::string& newTable, bool removalsRun, std::vector<std::string>& drops) {
  if (!Qvpro->TableFound(TSqlName::Checked(oldTable))) return;
  const std::string oldBare = TableWithoutSchema(oldTable), newBare = TableWithoutSchema(newTable);
  const bool goes =
      (NamedDrops.count(oldTable) || NamedDrops.count(oldBare)) && TableNotUsedByOtherForms(oldBare, o->Transid);
  // A kept old table keeps every value but those of fields a removal takes.
  if (!goes && !removalsRun) return;
  // The new table takes its own columns, its fields' and, under their new
  // names, the record id, the row number and the header's record column.
  std::set<std::string> taken = {oldBare + "id", oldBare + "row", LowerCase(Trim(o->PrimaryTable)) + "id"};
  const TFrm* frame = nullptr;
  for (const auto& f : n->frames)
    if (LowerCase(Qualified(n->SchemaName, Trim(f->TableName))) == newTable) frame = f.get();
  const std::string own = SameText(newBare, Trim(n->PrimaryTable))
                              ? GetPrimaryTableColumns(newBare)
                              : GetDCTableColumns(newBare, n->PrimaryTable, frame && frame->AsGrid ? "True" : "False");
  for (const std::string& column : ColumnNamesOf(own)) taken.insert(column);
  if (Qvpro->TableFound(TSqlName::Checked(newTable)))
    for (const TTableColumn& c : TableColumns(*Qvpro->dbm, newTable)) taken.insert(c.name);
  for (const auto& nf : n->flds)
    if (nf->SaveValue && LowerCase(Qualified(n->SchemaName, Trim(nf->Tablename))) == newTable)
      taken.insert(LowerCase(nf->FieldName));
  std::vector<TTableColumn> columns;
  Qvpro->dbm->ReadUnderSavepoint([&] { columns = TableColumns(*Qvpro->dbm, oldTable); });
  for (const TTableColumn& c : columns) {
    if (taken.count(c.name)) continue;
    bool field = false;
    for (const auto& of : o->flds)
      field = field || (of->SaveValue && SameText(of->FieldName, c.name) &&
                        LowerCase(Qualified(o->SchemaName, Trim(of->Tablename))) == oldTable);
    if (!goes && !(field && FieldNotUsedByOtherForms(c.name, oldBare, o->Transid))) continue;
    const std::string name = oldTable + "." + c.name;
    if (NamedDrops.count(name)) continue;
    const long long values = ValueCount(oldTable, c.name, std::string(1, c.type));
    if (values > 0) drops.push_back(name + " (" + Plural(values, "value") + ")");
  }
}

void TImportStructDef::FinishFormChanges(TStructDef* n, TStructDef* o, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  (void)o;
  if (!CompareOnly) {
    std::map<std::string, std::string> recordColumn;
    if (!oldRecordColumn_.empty()) recordColumn[oldRecordColumn_] = newRecordColumn_;
    for (const auto& [oldTable, newTable] : renamedTables_) {
      if (!Qvpro->TableFound(TSqlName::Checked(oldTable))) continue;
      if (Qvpro->TableFound(TSqlName::Checked(newTable))) {
        Trace("Carrying the rows of " + oldTable + " into " + newTable);
        try {
          CarryTableRows(*Qvpro->dbm, oldTable, newTable, recordColumn);
        } catch (const std::exception& e) {
          throw QvException("The rows of " + oldTable + " could not be carried into " + newTable, e.what());
        }
        // The carried values take their field's new type as they would
        // in place: changed exactly, or not at all.
        for (const auto& [column, type] : pendingTypes_) {
          if (!column.starts_with(newTable + ".")) continue;
          const std::string refused =
              Qvpro->EditField(newTable, column.substr(newTable.size() + 1), type.type, type.width, type.dec);
          if (!refused.empty()) throw QvRefusal(refused, Qvpro->ErrorStr);
        }
      }
      // The old table goes only when the caller asked, and only after its
      // rows are in the new one.
      if ((!NamedDrops.count(oldTable) && !NamedDrops.count(TableWithoutSchema(oldTable))) ||
          !TableNotUsedByOtherForms(TableWithoutSchema(oldTable), n->Transid))
        continue;
      if (CreateLog) AddLine("DropTable=" + oldTable);
      else DropAtOnce(oldTable);
    }
    MoveRecordColumns(n);
  }
  for (const auto& f : n->flds)
    if (Numbered(*f)) ApplySequences(f.get(), n->SchemaName, n->Transid);
}

void TImportStructDef::MoveRecordColumns(TStructDef* n) {
  if (oldRecordColumn_.empty()) return;
  std::set<std::string> moved;
  for (const auto& [from, to] : renamedTables_) moved.insert(to);  // made with the new column, carried into it
  for (const auto& f : n->frames) {
    const std::string table = LowerCase(Qualified(n->SchemaName, Trim(f->TableName)));
    if (SameText(Trim(f->TableName), Trim(n->PrimaryTable)) || !moved.insert(table).second) continue;
    if (!Qvpro->TableFound(TSqlName::Checked(table)) ||
        !Qvpro->FieldFound(oldRecordColumn_, TSqlName::Checked(table)))
      continue;
    Trace("The rows of " + table + " name their record by " + newRecordColumn_);
    if (!Qvpro->FieldFound(newRecordColumn_, TSqlName::Checked(table))) {
      CreateFieldStep(table, newRecordColumn_, "n", 16, 0);
      DropNumericField(table, newRecordColumn_);
    }
    std::string error;
    if (!Run("update " + table + " set " + newRecordColumn_ + " = " + oldRecordColumn_ + " where " +
                 newRecordColumn_ + " is null",
             error))
      throw QvException("The rows of " + table + " could not name their record by " + newRecordColumn_, error);
    RecordIndexStep(table, newRecordColumn_);
    // The old column goes with the publication: where schema statements
    // commit at once, only once it has committed.
    const std::string drop = "alter table " + table + " drop column " + oldRecordColumn_;
    TDBManager* manager = Qvpro->dbm;
    if (DdlIsTransactional(DbType)) {
      if (!Run(drop, error)) Trace("The column " + oldRecordColumn_ + " of " + table + " stays: " + error);
    } else {
      manager->OnTransactionEnd([manager, drop] {
        std::unique_ptr<TXDS> later = manager->GetXDS();
        later->SetSqlText(drop);
        later->execsql();
      });
    }
  }
}

void TImportStructDef::NumberGridRows(const std::string& table, const std::string& row, const std::string& parent) {
  if (CompareOnly) return;
  const std::string key = TableWithoutSchema(table) + "id";
  std::unique_ptr<TXDS> rows = Qvpro->dbm->GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText("select " + parent + ", " + key + ", " + row + " from " + table + " order by " + parent + ", " +
                   key);
  // A table without a record's key column keeps its rows as they are.
  std::string error;
  if (!Qvpro->dbm->TryUnderSavepoint([&] { rows->open(); }, &error)) {
    Trace("The rows of " + table + " are not numbered: " + error);
    return;
  }
  struct TUnnumbered {
    std::string id;
    long long number;
  };
  std::vector<TUnnumbered> unnumbered;
  bool allFirst = true;  // each gets 1: one statement numbers them all
  std::string lastParent = "\x01";
  long long highest = 0;
  std::vector<size_t> pending;  // positions in unnumbered of the current record
  const auto close = [&] {
    for (size_t at : pending) {
      unnumbered[at].number = ++highest;
      if (unnumbered[at].number != 1) allFirst = false;
    }
    pending.clear();
  };
  for (rows->first(); !rows->eof(); rows->next()) {
    const std::string p = rows->Fields(0).AsString();
    if (p != lastParent) {
      close();
      lastParent = p;
      highest = 0;
    }
    const long long number = rows->Fields(2).IsNull() ? 0 : static_cast<long long>(rows->Fields(2).AsFloat());
    if (number > 0) {
      highest = std::max(highest, number);
    } else {
      pending.push_back(unnumbered.size());
      unnumbered.push_back({Trim(rows->Fields(1).AsString()), 0});
    }
  }
  close();
  rows->close();
  if (unnumbered.empty()) return;
  Trace("Numbering " + std::to_string(unnumbered.size()) + " rows of " + table);
  std::unique_ptr<TXDS> update = Qvpro->dbm->GetXDS();
  if (allFirst) {
    update->SetSqlText("update " + table + " set " + row + " = 1 where " + row + " is null or " + row + " = 0");
    update->execsql();
    return;
  }
  for (const TUnnumbered& u : unnumbered) {
    update->SetSqlText("update " + table + " set " + row + " = " + std::to_string(u.number) + " where " + key +
                       " = :id");
    update->AssignParam(0, u.id, "n");
    update->execsql();
  }
}

std::vector<TImportStructDef::TSequenceChange> TImportStructDef::SequenceChanges(TFld* fd, const std::string& SchemaName,
                                                                               const std::string& Transid) {
  const std::string table = (SchemaName.empty() ? "" : SchemaName + ".") + "sequence";
  const std::string& L = gf().SQLLower;
  const std::string rowsOf =
      " where " + L + "(transtype) = " + LowerQuoted(Transid) + " and " + L + "(fieldname) = " + LowerQuoted(fd->FieldName);
  // Only rows that differ from their definition are written: a publication
  // that changes no sequence touches (and locks) none.
  const auto differs = [](const std::string& column, const std::string& value) {
    return "coalesce(" + column + ", '~') <> coalesce(" + value + ", '~')";
  };
  std::vector<TSequenceChange> changes;
  std::string prefixes;
  for (pugi::xml_node e = fd->SequenceNode.first_child(); e; e = e.next_sibling()) {
    const std::string start = WholeNumber(ChildText(e, "a44"), "start number (a44)", fd->FieldName);
    const std::string digits =
        ChildText(e, "a54").empty() ? "0" : WholeNumber(ChildText(e, "a54"), "number of digits (a54)", fd->FieldName);
    const std::string active = Quoted(ActiveLetter(e)), prefixField = Quoted(ChildText(e, "a53"));
    changes.push_back({table,
                       "activesequence = " + active + ", noofdigits = " + digits + ", prefixfield = " + prefixField +
                           ", lastno = case when lastno < " + start + " then " + start + " else lastno end",
                       rowsOf + " and prefix = " + Quoted(ChildText(e, "a42")) + " and (" +
                           differs("activesequence", active) + " or coalesce(noofdigits, -1) <> " + digits + " or " +
                           differs("prefixfield", prefixField) + " or lastno < " + start + ")"});
    prefixes += (prefixes.empty() ? "" : ",") + Quoted(ChildText(e, "a42"));
  }
  // A prefix the field no longer has gives no number; its row keeps the
  // numbers it gave, should the prefix come back.
  changes.push_back({table, "activesequence = 'F'",
                     rowsOf + " and activesequence = 'T'" +
                         (prefixes.empty() ? std::string() : " and prefix not in (" + prefixes + ")")});
  return changes;
}

void TImportStructDef::LockSequenceChanges(TStructDef* n) {
  if (CompareOnly) return;
  const std::string dbType = Qvpro->dbm->Connection ? Qvpro->dbm->Connection->DbType : std::string();
  // Where a schema statement commits at once, no lock lasts to the alters.
  if (IsMySqlFamily(dbType) || dbType == "oracle") return;
  for (const auto& f : n->flds) {
    if (!Numbered(*f)) continue;
    for (const TSequenceChange& c : SequenceChanges(f.get(), n->SchemaName, n->Transid)) {
      const std::string select = "select lastno from " + c.table + c.where;
      const std::string locked = RowLockSql(dbType, gf().forupdate, select);
      if (locked.empty()) continue;
      std::unique_ptr<TXDS> q = Qvpro->dbm->GetXDS();
      q->SetBuffered(true);
      q->SetSqlText(locked);
      // A project without its sequence table numbers nothing: the changes find none.
      Qvpro->dbm->TryUnderSavepoint([&] { q->open(); });
    }
  }
}

void TImportStructDef::ApplySequences(TFld* fd, const std::string& SchemaName, const std::string& Transid) {
  for (const TSequenceChange& c : SequenceChanges(fd, SchemaName, Transid)) {
    // An update that changes nothing still waits for the rows it reads
    // where an update locks every row it reads (MySQL, MariaDB).
    long long differing = 1;
    if (!CompareOnly)
      Qvpro->dbm->TryUnderSavepoint([&] { differing = Count("select count(*) from " + c.table + c.where); });
    if (differing == 0) continue;
    s = "update " + c.table + " set " + c.set + c.where;
    RunOrScript(CompareOnly);
  }
}

}  // namespace qv
