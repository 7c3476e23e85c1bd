// TImportStructDef: the schema side of structure import. Its builders make,
// copy and drop a form's transaction tables (one per DC, the image tables,
// the attachment, change-history, trace and workflow tables), move a form's
// tables into another schema, and keep the rows of qvschema, qvrelations
// ('md') and sequence that belong to a form. Each step either runs at once
// through the metadata provider or becomes a DDL script line for the
// runner: creations and copies are lines only with CompareOnly, removals
// whenever CreateLog is set.
//
// A table the server refuses to create, or a copy of a schema move that
// fails, ends the import: the builder raises with the server's text, so
// the stored definition never names a table that is not there.
//
// One object serves one structure-publishing call on its thread. Not
// copyable. Column lists: uTransTableColumns.h.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TGeneralFunctions;
class TImportDiff;
class TQvProvider;
class TSchemaJournal;
class TStructDef;
class TXDS;
struct TFld;
struct TFrm;

class TImportStructDef {
 public:
  // Keeps PQvpro (borrowed; it outlives the object); DbType is the
  // connection's engine word.
  explicit TImportStructDef(TQvProvider* PQvpro);
  TImportStructDef(const TImportStructDef&) = delete;
  TImportStructDef& operator=(const TImportStructDef&) = delete;

  // ---- Transaction tables (uImportStructDef_Tables.cpp)

  // Creates SchemaName.TableName: the primary table's columns for
  // TableType "P", a DC table's otherwise (with its row column when AsGrid
  // is "true", any case). For a table that does not exist yet.
  void CreateTransTable(const std::string& SchemaName, const std::string& PrimaryTable,
                        const std::string& TableName, const std::string& TableType, const std::string& AsGrid);
  std::string GetPrimaryTableColumns(const std::string& TableName) const;
  std::string GetDCTableColumns(const std::string& TableName, const std::string& PrimaryTable,
                                const std::string& AsGrid) const;
  // The blob table of an image field (TableName already prefixed).
  bool CreateImageTable(const std::string& TableName);
  // The image table of a DC; always made at once. False (logged, and
  // passed to WriteLog with CreateLog) when the server refuses it.
  bool CreateDCimageTable(const std::string& TableName);

  // The per-form side tables: made when the flag is set and the table is
  // missing, dropped when it is clear and the table is there (the workflow
  // table is never dropped). Always true.
  bool DoCreateorDeleteAttachTable(bool Attach, const std::string& schemaname, const std::string& transid,
                                   TStringList* PSQLScriptList);
  bool DoCreateorDeleteHistoryTable(bool Track, const std::string& schemaname, const std::string& transid,
                                    TStringList* PSQLScriptList);
  bool DoCreateorDeleteTraceabilityTable(bool Track, const std::string& schemaname, const std::string& transid,
                                         TStringList* PSQLScriptList);
  bool DoCreateorDeleteWorkflowTable(bool WFlow, const std::string& schemaname, const std::string& transid,
                                     TStringList* PSQLScriptList);

  // Copies the form's tables (OldStruct: the stored definition) into
  // NewSchemaName and rewrites its qvschema rows. An old table is dropped
  // only after its copy holds its rows; the old DC tables stay.
  void MoveTablesToSchema(TStructDef* OldStruct, const std::string& NewSchemaName, TStringList* PSQLScriptList);
  void MoveAttachTable(const std::string& NewPrefix, const std::string& OldPrefix, const std::string& Transid);
  void MoveHistoryTable(const std::string& NewPrefix, const std::string& OldPrefix, const std::string& Transid);
  void MoveTraceTable(const std::string& NewPrefix, const std::string& OldPrefix, const std::string& Transid);
  void MoveImageTables(const std::string& NewPrefix, const std::string& OldPrefix, TStructDef* OldStruct);

  // ---- Schema, relation and sequence rows, use checks (uImportStructDef_Rows.cpp)

  // For a field that becomes a source key: true when the caller must make
  // the column (numeric). A column of another type goes at once with its
  // foreign key, before the caller makes it again; a numeric one stays
  // (false). TX is open on the table's columns.
  bool CheckField(TXDS& TX, const std::string& FieldName, const std::string& TableName, const std::string& Transid);
  bool FieldMissing(TXDS& TX, const std::string& FieldName, const std::string& TableName,
                    const std::string& Transid) const;
  static std::string GetDataTypeName(qv::sql::FieldKind kind);

  void InsertSchemaRow(const std::string& Transid, const std::string& TableName, const std::string& SchemaName);
  void DeleteSchemaRows(const std::string& Transid);
  void DeleteSchemaRow(const std::string& Transid, const std::string& TableName, const std::string& SchemaName);
  // False when the statement ran and failed.
  bool DoDeleteDetailRelations(const std::string& strans, TStringList* PSQLScriptList);
  bool DeleteMasterFieldRelations(const std::string& FieldName, const std::string& Transid);
  // Every sequence row of the form, or only the field's when FieldName is set.
  void DeleteSequenceRows(const std::string& FieldName, const std::string& SchemaName, const std::string& Transid);
  // True when no other form's DC on TableName has the field / uses the table.
  bool FieldNotUsedByOtherForms(const std::string& FieldName, const std::string& TableName,
                                const std::string& Transid);
  bool TableNotUsedByOtherForms(const std::string& TableName, const std::string& Transid);
  // Numeric columns added while a form is made, set to 0 once at the end;
  // ZeroFillNumericFields empties the list it ran.
  void AddNumericField(const std::string& TableName, const std::string& FieldName);
  void ZeroFillNumericFields();
  // Takes one column off the list (set to 0 by its handler); the table's
  // other columns stay listed.
  void DropNumericField(const std::string& TableName, const std::string& FieldName);

  // ---- Sequence rows of auto-generated fields (uImportStructDef_Sequences.cpp)

  // SeqIdList := "s<sequenceid>=<a44>" for each stored row of the field
  // whose prefix a sequence element has.
  void LoadSeqIds(TFld* pFld, const std::string& SchemaName, const std::string& Transid);
  // Inserts a row for each sequence element that has none; existing rows
  // stay as they are (FinishFormChanges brings them in line). A start
  // number (a44) or number of digits (a54) that is not a whole number, or
  // more than one active element, raises naming the field.
  void SaveSeqInfo(pugi::xml_node SequenceNode, const std::string& SchemaName, const std::string& Transid,
                   const std::string& FieldName);
  void DeleteUnusedSeqs(const std::string& SchemaName, const std::string& OtherSchemaName);
  // The rows of every auto-generated field of a stored structure
  // (schemaname: the prefix with its "."); a prefix the form already has is
  // reported and kept. A database failure ends the walk (traced); a number
  // that is not whole raises.
  void DoCreateSeqInfo(const std::string& transid, const std::string& schemaname, pugi::xml_document* txml);

  // ---- Change handlers of fields (uImportStructDef_Fields.cpp); each
  // answers "" but the column change's message.

  // A saved field's column (numeric with its foreign key for a source key),
  // its blob table for an image field, its sequence rows when auto-generated.
  std::string DoCreateField(TFld* fd, const std::string& schemaname, const std::string& transid,
                            TStringList* PSQLScriptList);
  // An existing column of numeric field fd (tname, fname prepared) whose
  // declared decimals are fewer than the field's, which the engine would
  // round every saved value to: it takes the field's width and decimals, or
  // the import fails naming the field.
  void KeepFieldDecimals(TFld* fd);
  std::string DoDeleteField(TFld* fd, const std::string& schemaname, const std::string& transid,
                            TStringList* PSQLScriptList);
  std::string DoSaveValueChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                TStringList* PSQLScriptList);
  // "" when the column was changed, else the provider's message. A field
  // whose frame's table is renamed gets its column in the new table with
  // its old type, which changes once the rows are carried.
  std::string DoFieldBasicPropertiesChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                           TStringList* PSQLScriptList);
  std::string DoSourceKeyChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                TStringList* PSQLScriptList);
  // The form service's master-detail row; false when it ran and failed.
  bool InsertMasterDetailRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                                  const std::string& dfield, const std::string& rtype);

  // ---- The form as a whole (uImportStructDef_Form.cpp)

  // A new form: its DC tables (with the frame nodes of its layout under
  // inode in the services' form operations), its fields' columns, the zero
  // fill, then its attachment, history, workflow and trace tables.
  std::string DoCreateTStruct(TStructDef* sdef, TStringList* PSQLScriptList);
  // Renames leave the schema as it is.
  std::string DoFieldNameChange(TFld* nfd, TFld* ofd);
  std::string DoTableNameChange(TFld* fd, const std::string& schemaname, const std::string& transid,
                                TStringList* PSQLScriptList);
  // Fills the eighteen schema-change events of the driver with this
  // object's handlers, and its two events around a stored form's changes
  // with CheckFormChanges and FinishFormChanges; the object must outlive
  // the driver's calls.
  void BindTo(TImportDiff& diff);

  // ---- A stored form's changes as a whole (uImportStructDef_Changes.cpp)

  // Before the first change of stored form o into n: refuses (raising a
  // QvRefusal, nothing changed) a frame that stops being a grid while a
  // record holds more than one row in it, a field with more than one
  // active sequence, a header table renamed while another form uses one of
  // the grid tables, and every column holding values that NamedDrops does
  // not name, each named with the values it holds, whose values the
  // publication would lose: when removalsRun (the road runs the removals it
  // finds), the column of a field that goes or leaves its table, also when
  // the table is a renamed frame's old one (whose rows reach the new table
  // only in the columns it has); and any column of a renamed frame's old
  // table that is to go (NamedDrops) that the new table does not take.
  // Notes the renamed frame tables, the fields both definitions have and
  // those whose type changes with their frame's table, which the handlers
  // and FinishFormChanges work with.
  void CheckFormChanges(TStructDef* n, TStructDef* o, bool removalsRun);
  // After the changes: carries the rows of each renamed frame table into
  // its new table (the grid rows' record column under the header table's
  // new name) and then changes the type of the columns of fields whose type
  // changed with it; drops the old table only when NamedDrops names it
  // (after the carry); moves the record column of every grid table the
  // header's rename left in place; brings each numbered field's sequence
  // rows in line with its definition. Raises when a carry or a type change
  // fails.
  void FinishFormChanges(TStructDef* n, TStructDef* o, TStringList* PSQLScriptList);
  // Numbers the rows of grid table `table` that have no row number
  // (NULL or 0), per record of parent column `parent`, in record-id order
  // after the highest number the record's rows hold. At once.
  void NumberGridRows(const std::string& table, const std::string& row, const std::string& parent);
  // Each sequence row of field fd follows its sequence elements: their
  // active flag, digits and prefix field, the start raised to when the
  // row's last number is below it (a number given is never given again);
  // the field's rows of prefixes it no longer has stop being active. Rows
  // that already follow them are not written. Run or scripted by CompareOnly.
  void ApplySequences(TFld* fd, const std::string& SchemaName, const std::string& Transid);
  // One update of ApplySequences: "update <table> set <set><where>".
  struct TSequenceChange {
    std::string table, set, where;
  };
  std::vector<TSequenceChange> SequenceChanges(TFld* fd, const std::string& SchemaName, const std::string& Transid);
  // Locks the sequence rows that ApplySequences will change for the
  // numbered fields of n (none when no sequence changed), so that the
  // publication takes them before any table of the form, as a save does.
  void LockSequenceChanges(TStructDef* n);
  // Raises naming the field when more than one of its sequence elements is active.
  static void CheckOneActiveSequence(pugi::xml_node SequenceNode, const std::string& FieldName);

  // ---- Change handlers of DCs, the schema and the mode of entry
  // (uImportStructDef_Handlers.cpp); each answers "".

  // Makes the DC's table when missing (its qvschema row with a schema) and
  // brings a grid's row column in line with the frame.
  std::string DoCreateDC(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                         const std::string& transid, TStringList* PSQLScriptList);
  // The DC's table is renamed: its qvschema row goes; the table itself
  // waits for its rows to be carried (FinishFormChanges).
  std::string DoDeleteDC(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                         const std::string& transid, TStringList* PSQLScriptList);
  std::string DoAsGridChange(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                             const std::string& transid, TStringList* PSQLScriptList);
  std::string DoSchemaNameChange(TStructDef* nstruct, TStructDef* ostruct, TStringList* PSQLScriptList);
  // Away from auto-generation: the field's sequence rows stop being active
  // (their numbers stay given); to it: rows are added.
  std::string DoModeOfEntryChange(TFld* nfd, TFld* ofd, const std::string& nschemaname,
                                  const std::string& oschemaname, const std::string& ntransid,
                                  const std::string& otransid, TStringList* PSQLScriptList);

  // ---- Set by the owner
  pugi::xml_node inode;     // the form's iframes node; frame nodes go under it
  std::string layout;       // the form's layout word
  std::string servicename;  // the owner's operation

  bool CreateLog = false;
  bool CompareOnly = false;
  // The columns ("table.column", an image field's by its frame table and
  // name) and tables the caller named to be dropped with their values,
  // lower-cased; table names with their schema in front when there is one.
  std::set<std::string> NamedDrops;
  // Where the tables and columns made at once are noted; the owner's, may be null.
  TSchemaJournal* Journal = nullptr;
  TStringList* SQLScriptList = nullptr;  // the current call's; borrowed
  std::function<void(const std::string&)> WriteLog;

  // ---- Work state

  TStringList AddedNumericFields;  // table=col1,col2
  TStringList SeqIdList;
  TStringList tempseqid;           // nothing fills it: stored sequence rows are not updated
  std::string fname, dtype, stable, cname, imgtblname;  // the current field's
  std::string tname;               // the table being created
  std::string s;                   // the last statement built

 private:
  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  std::string Quoted(const std::string& text) const;
  std::string LowerQuoted(const std::string& text) const;
  void AddLine(const std::string& line);
  // Creates table with the column list, or adds its "CreateTable" line with
  // CompareOnly. A refused creation raises.
  void CreateOrScript(const std::string& table, const std::string& columns);
  // The index of a frame table (not the primary one) on its record column,
  // made where missing, or its "Query" line with CompareOnly (uRecordIndex.h).
  void RecordIndexStep(const std::string& table, const std::string& column);
  // Runs s (a failure is ignored, under a savepoint), or adds "Query=" + s
  // when scripted is set. False when it ran and failed.
  bool RunOrScript(bool scripted);
  // Runs statement at once; false (the message in error) when it failed.
  bool Run(const std::string& statement, std::string& error);
  // Drops table at once when it is there.
  void DropAtOnce(const std::string& table);
  // The side-table handlers' common steps.
  void SideTable(bool create, bool mayDrop, const std::string& schemaname, const std::string& transid,
                 const char* suffix, const std::string& columns, TStringList* PSQLScriptList);
  void MoveTable(const std::string& New, const std::string& Old);
  // A column made (a "CreateField" line with CompareOnly; a refusal raises),
  // a numeric one listed for the zero fill; a column dropped, or its
  // "DeleteFields" line with CreateLog.
  void CreateFieldStep(const std::string& table, const std::string& field, const std::string& type, int width,
                       int dec);
  bool FormService() const;
  // DoCreateDC for every frame, with the frame nodes of the layout word.
  void LayoutFrames(TStructDef* sdef, TStringList* PSQLScriptList);
  // tname, fname, dtype and stable of the field.
  void PrepareField(TFld* fd, const std::string& schemaname);
  std::string ForeignKeyText(TFld* fd, const std::string& transid) const;
  // The source key's foreign key (none with a CField or an empty-allowed
  // field); zeroFirst sets the new column to 0 before it.
  void AddSourceKeyConstraint(TFld* fd, const std::string& transid, bool zeroFirst);
  // value trimmed when it is a whole number, else raises naming what and the field.
  static std::string WholeNumber(const std::string& value, const std::string& what, const std::string& fieldName);
  std::string NextId();  // the connection's next record id, in plain digits

  // The values column `column` of `table` holds: texts other than empty,
  // numbers other than 0 (what a publication gives the rows a new numeric
  // field finds).
  long long ValueCount(const std::string& table, const std::string& column, const std::string& type);
  // The columns of renamed frame table `oldTable` (whose fields in `o` are
  // known) that lose values when the frame's table becomes `newTable` of
  // `n`: "table.column (N values)" items for `drops`.
  void LostByRename(TStructDef* n, TStructDef* o, const std::string& oldTable, const std::string& newTable,
                    bool removalsRun, std::vector<std::string>& drops);
  // The record column of every grid table of n that the header table's
  // rename left in place takes the header's new name, with its values.
  void MoveRecordColumns(TStructDef* n);
  long long Count(const std::string& sql);

  TQvProvider* Qvpro;
  std::string DbType;
  // Set by CheckFormChanges: old frame table -> new one (lower-cased, with
  // their schemas), and the lower-cased names of the fields kept.
  std::map<std::string, std::string> renamedTables_;
  std::set<std::string> keptFields_;
  // The grid tables' record column before and after the header table's
  // rename (lower-cased); empty when the header keeps its table.
  std::string oldRecordColumn_, newRecordColumn_;
  // A column's type in a table ("table.column", lower-cased, with its
  // schema), or one a type change waits to give it.
  struct TColumnType {
    std::string type;  // the field's type letter
    int width = 0, dec = 0;
  };
  // Set by CheckFormChanges: the old type of each field whose type changes
  // with its frame's renamed table, under its column in the new table.
  std::map<std::string, TColumnType> retyped_;
  // Set by DoFieldBasicPropertiesChange: the new types, given once the
  // rows are carried.
  std::map<std::string, TColumnType> pendingTypes_;
};

}  // namespace qv
