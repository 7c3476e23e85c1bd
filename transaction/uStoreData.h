// TStoreData: the values of one transaction of one form while a call works on
// it, and the writer that stores them in the form's tables and loads them
// back. Every value of every field in every row is one TFieldRec in the flat
// list FieldList, kept in save order (StoreTrans) or display order (loading).
// One store belongs to one form (a TStructDef that must outlive it) and one
// transaction type; it is used by one thread and is not copyable.
//
// The operations live in topic units: uStoreData.cpp (model and values),
// uStoreData_Maps.cpp (map source, record ids, process-engine hooks),
// uStoreData_Helpers.cpp (images, auto-number definitions, decimals),
// uStoreData_AutoGen.cpp (auto-numbering), uStoreData_Links.cpp (tree links,
// site packets, outbound table), uStoreData_Save.cpp (StoreTrans),
// uStoreData_SavedRows.cpp (the rows a save may write),
// uStoreData_JoinedRows.cpp (the stored rows a save joins and their numbers),
// uStoreData_FormLock.cpp (the form's lock over a write),
// uStoreData_UniqueValues.cpp (values free of duplicates) and
// uStoreData_Load.cpp (LoadTrans). Failures raise QvException (database
// errors carry the database's text) unless a member says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "database/uSchemaFacts.h"
#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlTypes.h"
#include "structure/uNameIndex.h"
#include "structure/uStructRecords.h"
#include "transaction/uMDMap.h"
#include "transaction/uRowBounds.h"
#include "transaction/uRowColumns.h"
#include "transaction/uStoreDataset.h"
#include "transaction/uQvPEGBase.h"

namespace qv::sql {
class Result;
}

namespace qv {

class TStructDef;
class TQvProvider;
class TDBManager;
class TGeneralFunctions;
class TXDS;
class TEVAL;
class TNexoDataObj;
struct TConnection;

// One value of one field in one row.
struct TFieldRec {
  std::string TableName;  // upper case; empty for a value no table holds
  std::string FieldName;
  std::string DataType;  // "c", "n", "d", "t", "i" or "b"
  int32_t RowNo = 0;     // from 1; -1 for a row the user deleted
  std::string Value;
  double IdValue = 0;  // the source key behind the value
  std::string OldValue;
  double OldIdValue = 0;
  int32_t FrameNo = 0;
  double RecordId = 0;     // id of the table row holding the value; 0 when not saved
  char PrimaryTable = 'b';  // 'a' primary table, 'x' sub-form table, 'b' other
  int32_t Orders = 0;
  int32_t OldRow = 0;
  bool SourceKey = false;
  int32_t ParentRowNo = 0;
  int32_t OldParentRow = 0;
  bool ZeroValue = true;  // false when an empty number was stored as "0"
  bool AutoValue = false;
  bool ClientNotify = false;
  pFld fld = nullptr;  // the field's definition; null without one
  std::string webvalue;
};
using PFieldRec = TFieldRec*;

// One row-map entry (grid, page and store row numbers of a frame row).
struct TRowRec {
  int32_t FrmNo = 0;
  int32_t SgRow = 0;
  int32_t PgRow = 0;
  int32_t SdRow = 0;
  int32_t PPgRow = 0;
};
using pRowRec = TRowRec*;

// The send operations of SendToSites.
enum class TSend { NewTran, DelTran, CancelTran };

using TSDEvaluateExpr = std::function<std::string(const std::string&)>;
using TSDRegVarToParser =
    std::function<void(const std::string&, const std::string&, const std::string&)>;
// (row dataset, field name, number just drawn): "" when all is well, else the refusal.
using TRefreshAutoGen = std::function<std::string(TXDS*, const std::string&, const std::string&)>;
using TRefreshCurrencyFld = std::function<void(pFld)>;

class TStoreData {
 public:
  // A store of form Sdef (borrowed) for transaction type pTransid, with the
  // database manager of Sdef's provider. Raises when Sdef has no provider or
  // the manager no connection.
  TStoreData(TStructDef* Sdef, const std::string& pTransid);
  virtual ~TStoreData();
  TStoreData(const TStoreData&) = delete;
  TStoreData& operator=(const TStoreData&) = delete;

  // ---- Identity (uStoreData.cpp)

  const std::string& TransType() const { return fTransType; }
  // Takes new working datasets when the type changes.
  virtual void SetTransType(const std::string& value);
  const std::string& PrimaryTableName() const { return fPrimaryTableName; }
  // Reads which standard columns the table has; raises when it cannot be read.
  virtual void SetPrimaryTableName(const std::string& value);
  const std::string& CompanyName() const { return fCompanyName; }
  // "" or the schema name followed by ".".
  void SetCompanyName(const std::string& value);
  int32_t siteno() const { return fsiteno; }
  void Setsiteno(int32_t value);

  // ---- Values (uStoreData.cpp). Rows count from 1; a non-grid field's row is 1.

  // Adds or updates the value of (field, table, row); RowNo -1 always adds.
  // A date that does not parse raises, the store unchanged; a year up to
  // 1900 stores "". Image values are not stored. `known`, the definition
  // the caller found for the name, only tells the search where to look first.
  void SetFieldValue(const std::string& FieldName, const std::string& DataType,
                     const std::string& TableName, const std::string& Value,
                     const std::string& OldValue, int RowNo, double IdValue, double OldIdValue,
                     int FrameNo, double Recordid, bool SourceKey, const TFld* known = nullptr);
  // Always appends a value of definition fld (bulk loading).
  void DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue,
                         int RowNo, double IdValue, double OldIdValue, double RecordId);
  // Sets the value of a field of the structure (unknown names are ignored,
  // except a form table's id column, kept without a table).
  void SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                   const std::string& OldValue, double IdValue, double OldIdValue,
                   double Recordid);
  void SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                   const std::string& OldValue, double IdValue, double OldIdValue,
                   double Recordid);
  // As SetFieldValue, keyed by record id instead of row.
  void SetRecFieldValue(const std::string& FieldName, const std::string& DataType,
                        const std::string& TableName, const std::string& Value,
                        const std::string& OldValue, int RowNo, double IdValue,
                        double OldIdValue, int FrameNo, double RecordId, bool SourceKey);
  // The value ("" when absent); a hit sets LastIdValue.
  std::string GetFieldValue(const std::string& FieldName, int RowNo);
  std::string GetOldValue(const std::string& FieldName, int RowNo) const;
  // Positions in FieldList; -1 when absent.
  int GetFieldIndex(std::string_view FieldName, int RowNo) const;
  int GetFieldFirstIndex(std::string_view FieldName) const;
  // `known`: the field whose value index is searched first, else the
  // definition's field of that name.
  int FindFieldTableIndex(std::string_view FieldName, std::string_view TableName,
                          int RowNo, const TFld* known = nullptr) const;
  int GetRecIndex(std::string_view FieldName, std::string_view TableName, double RecordId) const;
  PFieldRec GetFieldRec(std::string_view FieldName, int RowNo) const;
  PFieldRec GetFieldRec(pFld f, int RowNo) const;
  // The records f's value index names, in its order, into `out` (emptied
  // first, so that one list serves all the fields of an answer); a position
  // that names no record is passed over.
  void FieldRecords(const TFld& f, std::vector<TFieldRec*>& out) const;
  // As GetFieldIndex for a row from 1, through the field's value index
  // first (a store of thousands of values is not walked per value).
  int IndexedFieldIndex(std::string_view FieldName, int RowNo) const;
  void SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo);
  // The highest row of the frame (deleted rows never count).
  int GetRowCount(int FrameNo) const;
  // The number of live rows of the frame, through the value index.
  int RowCount(int FrameNo) const;
  // Whether RowCount is above 0, found at the first live row.
  bool HasRows(int FrameNo) const;
  void ClearFieldList();
  void InitRecordIds();
  // Rebuilds the definitions' value index; needed after every reordering.
  void AfterSort();
  void ClearFieldIndexes();
  // Whether every definition's value index already holds the positions of
  // its values in list order, each as its decimal text, as AfterSort writes it.
  bool FieldIndexesFollowList() const;
  void SortForSave();
  void SortForDisplay();
  void ShowProgress(const std::string& CStr);

  // ---- Map source, record ids, rows (uStoreData_Maps.cpp)

  void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData);
  double GetRecordId(int FrameNo, int Rowno) const;
  void SetRecid(double rid);
  void InsertFrameRow(int FrameNo, int Row);
  bool IsTransChanged();
  // Noted for the web client (service mode only).
  void NoteInsertedRow(int FrameNo, int RowNo);

  // ---- Process-engine and amendment hooks (uStoreData_Maps.cpp)

  void InitPEG();
  void RegisterFieldList();
  bool IsProcessOnHold();
  void CheckQvProcessDef();
  void CallPEGApproveUsingTaskId(const std::string& TaskId);
  // Takes the lock of the process instance of task `TaskId` for the
  // transaction, before the save writes its record: a task action takes it
  // before it saves the record, so the two wait in one order.
  void LockPEGTaskProcess(const std::string& TaskId);
  void SaveAmend();
  bool HasPegActiveTasks();
  bool IsPegTaskInitiated();
  void FetchAmendForLoadData();
  bool CanCancelTransaction();

  // ---- Images, auto-number definitions, helpers (uStoreData_Helpers.cpp)

  void LoadAutoGenDefs();
  void MarkAutoGenPosted(int RowNo);
  void SaveFieldImages(int Index);
  std::string GetImageFileNames(const std::string& Value) const;
  static int CountImageMarkers(const std::string& Value);
  void DeleteImages();
  void DeleteRemovedRowImages();
  void ApplyCurrencyDecimals(const std::string& Value, int RowNo);
  int GetMaxModNo(double RecordId);
  double GetTableRecordId(const std::string& TableName) const;

  // ---- Auto-numbering (uStoreData_AutoGen.cpp)

  // The field's number; "" when it is no auto-number field or has no counter
  // row. Draws (locks, raises lastno) unless OnlyGet.
  std::string GetLastNo(const std::string& FieldName, bool OnlyGet);
  void SetPrefix(const std::string& Transid, const std::string& FieldName,
                 const std::string& Prefix);
  std::string GetUserActivePrefix(const std::string& transid, const std::string& fieldname);
  std::string GetActivePrefix(const std::string& transid, const std::string& fieldname);
  void NoAutoGen(const std::string& FieldName);
  void RemoveNoAutoGen(const std::string& FieldName);
  // BeforePost handler of the row dataset: re-numbers duplicate numbers.
  void CheckAutoNumberUnique();
  // The sequence table named by "Qvp_SeqTable" (else "Sequence"). A name
  // that is not an identifier or names no table raises.
  std::string SequenceTableName();

  // ---- Tree links, site packets, outbound table (uStoreData_Links.cpp)

  void UpdateTreeLinks(const std::string& op);
  void AddTreeLinks(const std::string& TableName, double ChildId, double ParentId);
  void DeleteTreeLinks(const std::string& TableName, double ChildId);
  void SendToSites(TSend op);
  void SendToSiteList();
  void WriteSendPacket(int SiteNo);
  // Never fails the save: failures are logged and traced.
  void InsertinOutboundTable(const std::string& transid, double recordid);
  bool IsOutboundForm(const std::string& transid);

  // ---- Storing (uStoreData_Save.cpp)

  virtual void StoreTrans();
  virtual void PrepareRowRecord(int Index);
  virtual void AddNewRecord();
  void RemoveDeletedRows();
  void EndSave();
  void UpdateNonGridRecordId();
  void StoreChildTrans(const std::string& pMapName, double pSourceId, double pSrcPrimaryId);
  void LoadChildTrans(const std::string& pMapName, double pSourceId);
  double GetParentDocId(int FrameNo, int RowNo) const;
  // GetParentDocId of rows 1..rows of the frame, in one pass over the list.
  std::vector<double> GetParentDocIds(int FrameNo, int rows) const;
  bool HasRecordIdEntry(int FrameNo, int RowNo) const;
  int GetParentRowNo(int FrameNo, double RecordId) const;
  void SetParentDocId(const std::string& TableName, int FrameNo);
  void SubmitParentRecordId(int Index);
  // One saved-id entry: frame (3), row (5), id (15), table.
  std::string RecordIdEntry(int FrameNo, int RowNo, double RecordId,
                            const std::string& TableName) const;

  // ---- The rows a save may write (uStoreData_SavedRows.cpp)

  // Refuses, before anything is written or drawn (QvException naming it): a
  // field given twice in one row, a row id given at two rows or two row ids
  // at one row, and a row id (of a value or of a deleted row) that is not a
  // row of that table under the record saved (for a new record, any row id).
  // Then the values the engine added to a stored row take that row's id, so
  // that the row is updated in place. StoreTrans runs it first.
  void CheckSavedRows();
  // Notes row id RecordId that a request names for frame FrameNo (its
  // qvp_recid<n>), values following it or not: CheckSavedRows refuses it
  // as it refuses a value's row id.
  void NoteNamedRow(int FrameNo, double RecordId) { namedRows_.emplace_back(FrameNo, RecordId); }

  // ---- The record's lock (uStoreData_RecordLock.cpp): the gate every write
  // of a stored record passes before it reads the record — the join of a
  // save's stored rows, a save's write, the load of a delete or a
  // cancellation and their removal.

  // Locks the primary row of stored record RecordId until the open
  // transaction of the call's connection ends, so that the writes of one
  // record run one after the other and each reads the record as the one
  // before it left it; this store's reads of that record (its join, its
  // load) are then reads of the record as last committed. Taking it again
  // in the same transaction changes nothing; a new record (RecordId 0) has
  // none. Raises QvException outside a transaction (nothing may be read for
  // a write there) and "Record <id> of form <form> does not exist" when the
  // record is gone.
  void TakeRecordLock(double RecordId);
  // Before a road loads record RecordId that it may write: inside a
  // transaction the record's lock (TakeRecordLock) where the record is
  // there (one that is not is the load's to answer); outside one nothing,
  // and the store writes what was loaded only while it is stored so
  // (TakeStoredRecord).
  void LockToLoad(double RecordId);
  // `select` as a read of record RecordId as last committed where the
  // record is locked (or readLatest_): a locking read on the engines whose
  // plain reads in a transaction see its first read's snapshot.
  std::string LatestRead(const std::string& select, double RecordId) const;
  // Whether this store reads record RecordId as last committed (LatestRead).
  bool ReadsLatest(double RecordId) const;
  // This store's loads read as last committed: a check made for a store
  // that holds the record's lock reads what that lock protects.
  void SetReadLatest(bool Latest) { readLatest_ = Latest; }

  // ---- The rows a save stores (uStoreData_JoinedRows.cpp): the one place
  // where the record's stored grid rows meet the request's.

  // Per grid frame, the row numbers a request names as changed; a frame
  // absent: every row it sends.
  using TNamedRows = std::map<int, std::set<int>>;
  // Refuses ("Row <n> of dc<k> is beyond the rows of the record") a grid row
  // number above the rows the record can hold: the rows the store holds of
  // that grid and, for a stored record, its stored rows of it. Counts the
  // stored rows only for a grid whose numbers leave gaps, once the record is
  // known to be there ("Record <id> of form <form> does not exist"), under
  // its lock inside a transaction. A new record's rows of a grid the join
  // numbers are numbered 1..n in their order instead (JoinStoredRows then
  // answers their moves).
  void CheckSentRowNumbers();
  // The same refusal for a row number a task or a script gives a value of
  // grid field FieldName: a row beyond the one after the frame's last.
  void CheckRowToSet(const std::string& FieldName, int RowNo) const;
  // Joins the stored rows of record LastSavedRecordId with the rows the
  // request put into the store, before anything computes or checks them: a
  // stored row the request neither sends nor deletes joins with its stored
  // values; a stored row it sends but `Named` does not name takes its stored
  // values in place of the ones sent; a field that a stored row, the header
  // or a one-row frame it sends leaves out (as a client's form older than
  // the definition does) takes its stored value; a one-row frame sent
  // without its row id is the record's row of that frame. Each grid's rows
  // are then numbered 1..n: the rows sent at their numbers where these fall
  // among the rows, the stored rows not sent in the other places, in their
  // stored order. The rows taken as stored are kept: StoreTrans writes such
  // a row only where a value differs from the stored one (the server changed
  // it) or its number moved. Answers, per frame, the new number of each sent
  // row number that moved. Raises "Record <id> of form <form> does not
  // exist" for a record id that names none; rows of another record are left
  // for CheckSavedRows to refuse. Pop-grids and sub-frames keep the
  // request's rows. Inside a transaction it takes the record's lock
  // (TakeRecordLock) before it reads the record; outside one the record is
  // only read, and StoreTrans refuses to write what was joined so.
  std::map<int, std::map<int, int>> JoinStoredRows(const TNamedRows& Named);
  // Numbers each grid's live rows 1..n in their order, closing what the
  // server's changes left open. StoreTrans runs it before the totals.
  void NumberGridRows();
  // For a stored record (LastSavedRecordId), inside the save's transaction
  // and before anything is written: locks the record's primary row (so
  // that saves of one record run one after the other) and reads the record
  // as stored. Every value of a stored row then takes its stored value as
  // its old one, whatever the request claimed (`ov`, `oldid`); a value of a
  // row not stored yet has none; a row taken as stored that another save
  // changed since the join takes the value now stored, unless the server
  // changed it. The maps post from these, and a deleted row takes back its
  // stored values; a record cancelled as stored is a cancelled one (its
  // maps post nothing). Raises "Record <id> of form <form> does not exist"
  // when the record is gone, refuses a record the join read outside a
  // transaction, and refuses ("Record <id> of form <form> was changed by
  // another write after it was read; nothing is saved") a record LoadTrans
  // read without its lock that is no longer stored as it was read.
  // StoreTrans runs it after CheckSavedRows.
  void TakeStoredRecord();
  // Every write of a record of the form (save, delete, cancel) takes the
  // form's lock shared inside its transaction, before the record's lock,
  // and holds it to the commit: a publication changing the form's tables
  // waits for it, and it for such a publication. Once taken, the form's
  // definition as committed must be the one the store was built from; a
  // definition published since refuses the write as a deadlock's victim
  // (SqlError, SQLSTATE 40001), which runs again on the new definition.
  // A road takes it first thing in its transaction (each call takes the
  // lock again, since a rolled-back savepoint may have given it back); so
  // do TakeRecordLock (before the record's lock), StoreTrans, DeleteTrans
  // and CancelTrans where the transaction has not. Nothing outside a
  // transaction. Raises as LockForm.
  void TakeFormLock();
  // Raised by StoreTrans once the rows are numbered, before anything is
  // written: the owner recomputes the values computed from the rows (the
  // header's totals) from the rows the save writes.
  std::function<void()> RefreshRowTotals;

  // ---- Values free of duplicates (uStoreData_UniqueValues.cpp)

  // The query that finds another record whose table holds `value` (with its
  // source key `idValue`) in field `f` (row `RowNo` for a grid field): its
  // SQL with the one parameter :S, and that parameter's text and type
  // letter. None where the field takes no such check: an "autogenerate"
  // field numbered at save, one without a table, one not of type c, n or d.
  struct TDuplicateQuery {
    std::string sql, param, letter;
  };
  std::optional<TDuplicateQuery> DuplicateQuery(const TFld& f, const std::string& value, double idValue,
                                                int RowNo) const;
  // A value that the validation found free of duplicates in field `f` of
  // row `RowNo`, which messages name `caption`. StoreTrans checks it again,
  // as it is written, under a lock on its table, field and value that the
  // transaction holds to its end, so that no other save writes that value
  // between check and commit; on a duplicate `refused` runs and the save is
  // refused with "Duplicate values are not allowed in <caption>". A field
  // and row is listed once.
  void ClaimUniqueValue(pFld f, int RowNo, std::string caption, std::function<void()> refused);
  // Forgets the claimed values (a new validation starts).
  void ForgetUniqueValues() { uniqueClaims_.clear(); }

  // ---- Loading (uStoreData_Load.cpp)

  // Loads record RecordId. Read without its lock (TakeRecordLock), the
  // record is written afterwards only while it is stored as it was read
  // (TakeStoredRecord).
  void LoadTrans(double RecordId);
  // The read its caller makes right after LoadTrans on connection `on`, when
  // it is known: it goes out with the load's last read, in the same round
  // trip where the driver can, and answers that read's successor only if it
  // is the same read.
  std::function<std::optional<qv::sql::Statement>(const TConnection& on)> ReadAfterLoad;
  // "" when the primary table holds the record `RecordId`; else the answer
  // for a record id that names no record ("Record <id> of form <form> does
  // not exist"). Raises database errors. Lock: the record's row is locked
  // to the end of the transaction when it is there.
  std::string MissingRecordText(double RecordId, bool Lock = false);
  // Finds the record of the primary table matching `where` (its ":p<i>"
  // markers take `values`, typed by the letters of `types`) with the very
  // query LoadTrans reads the primary row with, and keeps the row for the
  // LoadTrans that follows, so that finding and loading the record take one
  // statement. Answers the record's id, 0 when none matches, -1 when the
  // form's load does not start with its primary row (nothing read). Any
  // other use of the store before that LoadTrans may leave the row unused.
  double PrefetchPrimaryRow(const std::string& where, const std::vector<std::string>& values,
                            const std::string& types);

  // ---- Change history (uStoreData_History.cpp). Written into
  // CompanyName + TransType + "history" inside the caller's transaction;
  // nothing happens while TrackChanges is off. Database errors raise.

  // Appends this save's entry to tracklist (made when absent): "<nt>" for a
  // new record, else one "<f>" block per changed tracked value.
  void MakeList(bool TransDeleted);
  // Writes the one text-form row of the record: modno one above the highest,
  // the stored change text after tracklist's entries. Not for a detail structure.
  void SaveHistoryToTable(bool TransDeleted);
  // Writes one field-form row per changed tracked value (every tracked value
  // when TransDeleted); a new record gets its one new-record row.
  void PrepareHistoryDetails(bool TransDeleted);
  // The history entry of a cancellation: a field-form row when HasFieldColumn
  // and the table has "fieldname", else a text-form entry.
  void WriteCancelHistory(bool HasFieldColumn, const std::string& Remarks);
  // Takes cTrackList (a parent store's list, which the parent owns) in place
  // of this store's own, so that a detail structure's history joins its parent's.
  void SetChildTrackListToParent(TStringList* cTrackList);
  // The history list in use (the parent's after SetChildTrackListToParent).
  TStringList& TrackList();
  // A value of a record as it is stored, and its source key.
  struct TStoredValue {
    std::string value;
    double id = 0;
  };
  using TStoredValues = std::map<std::pair<std::string, double>, TStoredValue>;
  // Record LastSavedRecordId as it is stored, read on a store of its own
  // (a copy of the form without process engine or amendments): its values
  // by lower-case field name and the id of the row holding them. Empty for
  // a record not saved yet. Latest: inside a transaction, each row as last
  // committed (a locking read where a plain one may see an older snapshot).
  // ParentControl: when given, the record's exported flag as stored.
  // Cancelled: when given, whether the record is cancelled as stored.
  // Digest: when given, the digest of its values (ValuesDigest).
  TStoredValues StoredValues(bool Latest = false, int32_t* ParentControl = nullptr,
                             bool* Cancelled = nullptr, uint64_t* Digest = nullptr) const;

  // ---- Grid rows, client notes, sub-form rows and the row map (uStoreData_Rows.cpp)

  // Moves the frame's rows from RowNo on one down; notes the inserted row
  // when any moved.
  void InsertRow(int FrameNo, int RowNo);
  // Appends an empty row (one value per field of the frame).
  void AddGridRow(int FrameNo);
  // Notes a deleted sub-grid record id under "DC<frame>" once.
  void NoteDeletedSubGridRecId(const std::string& RecordId, const std::string& FrameNo);
  // Sub-form rows of FrameNo under a parent row (deleted rows never count).
  int GetSubFormLastRow(int FrameNo, int ParentRowNo) const;
  int GetSubFormRowCount(int FrameNo, int ParentRowNo) const;
  // The sum of field Fieldname under the parent row in four-decimal fixed
  // point; values that are no numbers are logged and skipped.
  double GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname);
  void AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                           const std::string& Value, double IdValue, int FrameNo, int Rowno,
                           bool SourceKey);
  bool CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo,
                           int Rowno, double idvalue, bool Sourcekey) const;
  void DeleteSubFormBreakup(int FrameNo, int ParentRowNo);
  // The row map (RowList). Look-ups answer -1 when nothing matches.
  void AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void AddStaticRowRec(int FrmNo, int SgRow);
  // Shift the frame's entries from SgRow on and insert the new one among the
  // frame's entries; raises QvException when SgRow lies past the frame's end.
  void InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void InsertStaticRowRec(int FrmNo, int SgRow);
  void SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void DeleteRowRec(int FrmNo, int SgRow);
  void DelRowRecWithSdRow(int FrmNo, int SdRow);
  void DeleteRowList(int FrmNo);
  void ClearRowList();
  int FindRowRec(int FrmNo, int SgRow) const;
  int Sg2Pg(int FrmNo, int SgRow) const;
  int Sg2Sd(int FrmNo, int SgRow) const;
  int Pg2Sg(int FrmNo, int PgRow) const;
  int Pg2Sd(int FrmNo, int PgRow) const;
  int Sd2Sg(int FrmNo, int SdRow) const;
  int Sd2Pg(int FrmNo, int SdRow) const;
  int PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const;
  int GetSubRowCount(int FrmNo, int PPgRow) const;

  // ---- Deleting rows and transactions, cancelling (uStoreData_Delete.cpp)

  // Marks row Row of the frame deleted (RowNo -1, OldRow Row), moves later
  // rows up and, in service mode, notes "d<Row>," for the client.
  void DeleteRow(int FrameNo, int Row);
  // As above; with init the client note is "DC<FrameNo>=d*," (the grid was cleared).
  void DeleteRow(int FrameNo, int Row, bool init);
  void DeleteSubFormRow(int FrameNo, int ParentRow, int Row);
  // "" when the held transaction may be deleted, else the refusal text.
  std::string CanDeleteTrans();
  // Deletes the held (loaded) transaction from every table of the form. All
  // or nothing: a failure raises with every table as it was.
  virtual void DeleteTrans(double RecordId);
  // Marks the held transaction cancelled with remark Rem. All or nothing, as
  // DeleteTrans; raises "Error in cancellation. " when no row was marked.
  virtual void CancelTrans(const std::string& Rem);

  // ---- Loading for the web client (uStoreData_WebLoad.cpp)

  // Loads the transaction frame by frame, each table once, from the fields
  // the (possibly partly built) structure holds. Raises as LoadTrans.
  void LoadTransForWeb(double RecordId);
  // 1 when a field of the frame has a live value, else 0.
  int RowCountForWeb(int FrameNo) const;

  // ---- Fields (the owner wires the collaborators after construction)

  TStructDef* structdef;
  TConnection* connection = nullptr;
  std::string databasename;
  std::string xml;
  std::string OldCompanyName;
  std::string UserName;
  std::string UserId;
  std::string OptionName;
  std::string tables;  // ",table,...," lower case

  double LastSavedRecordId = 0;
  TStringList RecordIdList;
  double LastIdValue = 0;
  double MapParentRecordId = 0;
  std::string MasterRecord;
  std::string SecondaryRecord;
  std::string DetailTableName;
  bool DetailStruct = false;

  std::vector<std::unique_ptr<TFieldRec>> FieldList;
  TStringList RowCountList;
  std::vector<std::unique_ptr<TRowRec>> RowList;
  TStringList SubFrames;
  TStringList SubFramesParent;
  TStringList ins_del_rows;
  TStringList subgrid_del_recid_list;
  std::string NoSaveFldDcs;

  bool NewTrans = false;
  bool ChildTrans = false;
  std::string MapName;
  double SourceId = 0;
  double PublicSourceId = 0;
  bool DataValidate = true;
  std::string ControlField;
  std::string DeleteControl;
  std::string NoChange;
  int32_t ParentControl = 0;
  std::string ParentRowDefined;
  std::string Parent_Row_Field_Caption;
  std::string CreatedOn, CreatedBy, SUserName, SSiteNo, SModifiedOn;
  std::string ModifiedOn;    // a modification date the caller imposes
  double timezone_diff = 0;  // days added to stamped dates
  bool EntryDocLoaded = false;
  bool DataClosed = false;

  int32_t Approval = 0;
  int32_t ApprovalNo = 0;
  std::string ApprovalStatus;
  int32_t MaxApproved = 0;
  bool ApprovalDefined = false;

  bool Cancelled = false;
  bool CancelledTrans = false;
  std::string CancelRemarks;
  bool Deleted = false;
  bool IsCancelDefined = false;
  std::string ChildDoc = "F";
  bool IsTransidDefined = false;

  TStringList AutogenFields, Prefixes, PrefixFields, AutoGenVals, AutoFields;
  std::string NoAutoGenStr;
  TStringList StatusidFieldList, StatusflagFieldList, StatusidValuelist;
  int32_t FieldOrder = 0;

  std::unique_ptr<TStringList> tracklist;
  TStringList TrackFieldsList;
  bool TrackChanges = false;

  std::string tosites;
  std::string SendTransid;
  std::string SyncAction;
  bool IsFromTarn = false;
  bool data_exchange = false;

  std::string ImgPath;
  std::string QvpImagePath;
  std::string Attachment_files;
  bool GridDc_Attach = false;
  bool HasWorkFlow = false;

  bool webdata = false;
  bool ClientNotify = false;
  bool depCall = false;

  std::unique_ptr<TQvPEGBase> QvPEG;
  TEVAL* ParserObject = nullptr;
  TNexoDataObj* Object_NexoDataObj = nullptr;
  pugi::xml_node delrowsnode;
  bool bDoNotInitPEG = false;
  bool bDoNotInitAmendment = false;
  bool bDoNotInitPEGorAmendment = false;
  bool DoPEGApprovalOnSave = false;
  std::string sPEGTaskID;
  bool IsPegEdit = false;
  bool QvDataAmended = false;
  bool UndoAmendment = false;
  bool bCallFromAcceptAmend = false;
  TStringList AutoFastPrints;

  TEVAL* Parser = nullptr;  // borrowed
  TMDMap* MDMap = nullptr;  // borrowed

  TSDEvaluateExpr SDEvaluateExpr;
  TSDRegVarToParser SDRegVarToParser;
  TRefreshAutoGen RefreshAutoGen;
  TRefreshCurrencyFld RefreshCurrencyFld;

 protected:
  double NewRecId = 0;
  double PrimaryTableId = 0;
  pRowRec RowRec = nullptr;
  std::string TableName;
  TStoreDataset ModTable;
  pFld fld = nullptr;

  TDBManager& dbm() const;
  TQvProvider& provider() const;
  TGeneralFunctions& gf() const;
  void Trace(std::string_view text) const;
  // False when a trace line would go nowhere: lines written per value are
  // then not built.
  bool Traced() const;
  void LogError(const std::string& routine, const std::string& message) const;
  // A table name composed from definitions or values: refused unless it is an
  // identifier (optionally schema-qualified) naming an existing table.
  void CheckTableName(const std::string& table, const std::string& what);

 private:
  void FreeDatasets();
  void TakeDatasets();
  void LoadStructSettings();
  // Steps 6-9 of setting a value, shared by every setter.
  void SetRecValue(TFieldRec& rec, const std::string& Value, bool zeroRules);
  static std::string CheckedDate(const TGeneralFunctions& gf, const std::string& DataType,
                                 const std::string& Value);
  // CheckedDate's answer: `Value` itself, or `checked` holding the date's text.
  const std::string& CheckedValue(const std::string& DataType, const std::string& Value,
                                  std::string& checked) const;
  char TableClass(const std::string& TableName, int FrameNo) const;
  std::unique_ptr<TFieldRec> NewRecord(const std::string& FieldName, const std::string& type,
                                       const std::string& Table, int RowNo, int FrameNo,
                                       double RecordId, bool SourceKey,
                                       const std::string& OldValue, double OldIdValue) const;
  // Adds FieldList[position] to its field's value index; a record just
  // appended (newRecord) cannot be listed yet.
  void AddToIndex(int position, bool newRecord = false);
  // RowCount's walk; with `anyOne`, 1 at the first live row found.
  int LiveRows(int FrameNo, bool anyOne) const;
  // Per field name (any case), a row no record of that name lies beyond:
  // raised wherever a record is added or moves to a higher row, rebuilt
  // with the value index, so that a value of a new grid row is known absent
  // without walking the list. A record's definition is the owner of its
  // name there, so that a name is hashed once a store rather than once a
  // record.
  TRowBounds rowBounds_;
  void NoteRowBound(const TFieldRec& r);
  // The bound of a name; 0 when no record has it.
  int RowBound(std::string_view FieldName) const;

  // Images: the checked image table of a view-image field, and row deletes.
  std::string ImageTable(const std::string& FieldName);
  void DeleteImageRows(const std::string& FieldName, const std::vector<std::string>& names);

  // The stored definition the store's form was built from: the database's
  // digests of its parts, read with them, or where the engine reads none a
  // hash of its bytes (neither when the call read none); and the
  // transaction (its connection and number) that holds the form's lock with
  // that definition checked (TakeFormLock).
  std::optional<std::string> builtDigests_;
  std::optional<size_t> builtFrom_;
  bool DefinitionChangedSinceBuilt();
  const TConnection* lockCheckedOn_ = nullptr;
  uint64_t lockCheckedIn_ = 0;
  // TakeFormLock unless the current transaction has taken it already.
  void KeepFormLock();

  // The record as stored before this save (TakeStoredRecord), and the ids
  // of its rows.
  TStoredValues storedRecord_;
  std::set<double> storedRows_;
  // Its exported flag ("qvp_parentcontrol") as stored; 0 for a new record.
  int32_t storedParentControl_ = 0;
  // Read by the copy that StoredValues(Latest) loads the record with.
  bool readLatest_ = false;
  // The record whose lock TakeRecordLock took last; a record the join read
  // outside a transaction, which no write may store.
  double lockedRecord_ = 0;
  double joinedUnlocked_ = 0;
  // A record LoadTrans read without its lock, and the digest of what it
  // read: a write stores it only while it is stored so still.
  double loadedUnlocked_ = 0;
  uint64_t loadedDigest_ = 0;
  // Notes, at the end of LoadTrans, whether the record was read under its
  // lock (else loadedUnlocked_ and loadedDigest_). Generated records are
  // written under their source's lock and are not noted.
  void NoteLoadedRecord();
  // A digest of the stored values of FieldList (every value of a table row:
  // its field, row id, row number and value, the source key for a source
  // field), the same for the same values in any order.
  uint64_t ValuesDigest() const;
  // A new record's grid rows numbered 1..n as the request was read (old
  // number: new number, per frame), for the join to answer with its own.
  std::map<int, std::map<int, int>> submittedMoves_;
  std::vector<std::pair<int, double>> namedRows_;
  // A value of a row the request claims, as its stored value stands (the
  // stored value where the two differ; its source key too).
  void TakeStoredOld(TFieldRec& r, const TStoredValue& stored) const;
  // The old value (and source key) the history shows for r: the client's
  // text while it holds the stored value, else the stored value; r's own
  // where no stored row holds r. A row the save took as stored holds its
  // stored values as old ones, so it lists only what the server changed.
  void HistoryOldValue(const TFieldRec& r, std::string& value, double& id) const;

  // The values claimed free of duplicates, and their check under lock.
  struct TUniqueClaim {
    pFld fld = nullptr;
    int row = 1;
    std::string caption;
    std::function<void()> refused;
  };
  std::vector<TUniqueClaim> uniqueClaims_;
  void HoldUniqueValues();

  // Saving.
  // The first saved id of each frame and row, and of each table, of
  // RecordIdList while StoreTrans writes the rows (uStoreData_Save.cpp):
  // GetParentDocId and SetParentDocId look there instead of walking the
  // list, which only grows meanwhile. Null outside that loop.
  class TSavedIds;
  TSavedIds* savedIds_ = nullptr;
  void FinishRow(int row, int lastIndex);
  // A stored grid row the save took as stored (JoinStoredRows): only its
  // saved-id entry, and its row number when that moved, unless a value
  // differs from the stored one.
  bool IsKeptRow(const TFieldRec& R) const;
  void KeepRow(int Index);
  bool keptRow_ = false;
  // A grid row the save took as stored, by table and row id: its stored
  // number and values.
  struct TTakenRow {
    int rowNo = 0;
    std::map<const TFld*, TStoredValue> values;
  };
  std::map<std::pair<std::string, double>, TTakenRow> takenRows_;
  // The stored values the join gave the values a request leaves out of a
  // row it sends (a grid row, the header, a one-row frame), by table and
  // row id: TakeStoredRecord takes what another save stored since.
  std::map<std::pair<std::string, double>, std::map<const TFld*, TStoredValue>> leftOut_;
  // Whether a value of the row that starts at FieldList[Index] differs from
  // the one its taken row holds.
  bool TakenRowChanged(size_t Index, const TTakenRow& taken) const;
  // JoinStoredRows of one grid frame (moved: its rows' new numbers) and of
  // the header or a one-row frame.
  void JoinGridRows(TFrm& frame, const TNamedRows& Named, std::map<int, int>& moved);
  void JoinOneRow(const TFrm& frame);
  // A grid frame whose rows JoinStoredRows joins and numbers.
  bool JoinsRows(const TFrm& frame) const;
  // The frame's rows numbered anew (old number: new number), their saved-id
  // entries with them; the caller sorts the list again.
  void RenumberRows(int FrameNo, const std::map<int, int>& moved);
  void WriteValue(int Index, bool traced);
  void WriteStandardColumns(int Index);
  std::string StampDate(const std::string& given) const;
  // The last date StampDate wrote: a save stamps its created and modified
  // dates with the one server time, so the second finds it written.
  struct TStamp {
    TDateTime value = 0;
    TFormatSettings format;
    std::string text;
  };
  mutable std::optional<TStamp> lastStamp_;
  bool HasColumn(TRowColumn column) const { return rowColumns_.Has(column); }
  void CheckSaveRules();
  // Row 1's value of a save or delete control field; a missing one is refused.
  const std::string& ControlValue(const std::string& Field) const;

  // Master-detail maps: pointed at this store, then posted for this
  // transaction (Deleting: their reversal); a save first takes back what
  // its deleted stored rows posted.
  void WireMDMap();
  void SubmitMDMap(bool Deleting);
  void ReverseDeletedRows();
  // The deleted row whose reversal GetFieldData answers for: its frame's
  // values from the stored record, the others' from row 1.
  struct TReversedRow {
    int frame = 0;
    double id = 0;
  };
  TReversedRow reversing_;
  // GetFieldData for a value of the row being reversed; false for another frame's.
  bool ReversedRowData(const std::string& FieldName, TFieldData& d) const;

  // Loading.
  // Opens DQLoad on TableName's row(s) with the given columns; FrameNo says
  // whether they belong to a sub form.
  void LoadIntoDataSet(const std::vector<const TFld*>& columns, int FrameNo);
  // The query of one load group: columns and tables (S, F), the condition
  // (W) with its values, the order (O).
  struct TLoadQuery {
    std::string S, F, W, O;
    qv::sql::Params params;
  };
  // All of the store a load group's S, F and O are made from besides the
  // group's columns and tables: equal facts and columns make equal parts.
  struct TLoadQueryFacts {
    std::string company, primary, unicodeChar;  // unicodeChar: only where text is cast
    int sub = -1;                                // the frame's place in SubFrames
    bool parentRow = false, access = false, unicodeText = false;
    bool mapName = false, cancel = false, approval = false, createdOn = false, modifiedOn = false,
         userName = false, siteNo = false;
    bool operator==(const TLoadQueryFacts&) const = default;
  };
  TLoadQueryFacts LoadQueryFactsOf(int FrameNo) const;
  // S, F and O from the facts alone (static: nothing else of the store can slip in).
  static void SelectPartsOf(const TLoadQueryFacts& facts, const std::vector<const TFld*>& columns,
                            const std::string& TableName, const std::string& FirstTableName, TLoadQuery& q);
  // W and its values.
  void WherePartOf(const std::string& TableName, const std::string& FirstTableName, double RecId,
                   TLoadQuery& q) const;
  // The primary row read by PrefetchPrimaryRow for the next LoadTrans, with
  // the parts of the query that read it.
  struct TPrefetchedRow {
    double id = 0;
    std::string table;
    std::vector<const TFld*> columns;
    TLoadQueryFacts facts;
    TLoadQuery query;  // S, F and O
    std::unique_ptr<qv::sql::Result> rows;
  };
  std::unique_ptr<TPrefetchedRow> prefetched_;
  // The source key fld's value, its id read at DQLoad's column `column` (-1: by name).
  std::string GetValueFromTable(int RowNo, int column);
  // Set by LoadTrans while the read about to go is its last.
  bool lastLoadRead_ = false;
  // Before each of the load's reads (`read` about to open): the last one
  // carries ReadAfterLoad's.
  void SendReadAfterLoad(TXDS& read);
  void LoadNoSaveFields();
  int GetRowParentRowNo(int FrameNo, int RowNo) const;
  std::string LoadedValue(const TFld& f, int column) const;
  // What both loaders reset before reading a record.
  void BeginLoad(double RecordId);
  // The primary-row facts of the first table's query (DQLoad).
  void ReadFirstTableFacts(bool hasRows);
  // Loads column `column` of DQLoad's row r as the value of fld in row r;
  // `sub` is fld's frame's place in SubFrames, `parentRowAt` the parent row's
  // column (-1 for none).
  void LoadColumnValue(int r, int column, int sub, double rowId, int parentRowAt, bool traced, int& lastParent);
  // The text the store keeps for column `column` of DQLoad's current row as
  // the value of fld in store row r (decrypted), and its source id in *id.
  std::string LoadedFieldValue(int r, int column, double* id);
  // Ids, amendment and process state once the tables are read.
  void FinishLoad();
  // Row 1's id entry of a frame: its saved id, else its table's.
  void AddFirstRowId(const TFrm& frame);

  // Auto-numbering.
  std::string GetPrefixFieldValue(const std::string& FieldName, const std::string& Spec,
                                  const std::string& Transid, bool OnlyGet, int NoOfDigits);
  std::string ProvisionalNumber();
  void AddPendingNumber(const std::string& FieldName, const std::string& Prefix,
                        const std::string& PrefixField, const std::string& MemNo, bool Active);
  void OpenWithRetry(TXDS& ds);
  // A where-text with its bound values.
  struct SqlCond {
    std::string text;
    qv::sql::Params params;
  };
  // Sets lastno to next on the counter row `drawn` holds (by its key; by
  // `where` when the table has none).
  void RaiseLastNo(const std::string& table, const SqlCond& where, int64_t next, const TXDS& drawn);
  void AskRefreshAutoGen(const std::string& FieldName, const std::string& number);
  // Runs one change of SetPrefix under a row lock, in a transaction of its
  // own when none is open.
  void UpdateSequenceRow(const std::string& table, const SqlCond& where, bool upsert,
                         const std::vector<std::pair<std::string, std::string>>& columns);

  std::string fTransType;
  std::string fPrimaryTableName;
  std::string fCompanyName;
  int32_t fsiteno = 0;
  double RecId = 0;
  double SourcePrimaryId = 0;
  std::string MasterTableName;
  std::string FirstTableName;
  bool first = false;
  bool rowOpen_ = false;  // ModTable holds a pending insert or update
  bool bCallFromStoreTrans = false;
  bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false,
       IsSiteNoDefined = false, IsMapNameDefined = false;
  bool HasSendToSite = false;
  bool IsInsertToOutbound = false;
  TStringList Autogentransid;
  std::string seqTable_;  // the checked sequence table of this store

  // The form type's datasets, made where a call first uses one.
  TStoreDataset DQLoad, DQLoadQualified, DQTrackFields, QSeq, QLockSeq, work, historytable, Qupdseq, qpkt;
  std::unique_ptr<TXDS> xtemp, tlink, tparents;
  // The standard columns of the row being written (from xtemp).
  TRowColumns rowColumns_;
  // The empty answer of each table's first new row in this store, by table,
  // while the connection sends no schema statement (its count then).
  struct TRowShape {
    TSchemaStamp changes;
    std::unique_ptr<qv::sql::Result> rows;
    // The standard columns among those of rows, once noted; unset whenever rows change.
    std::optional<TRowColumns> columns;
  };
  std::map<std::string, TRowShape> newRowShapes_;
  // Keeps the columns of `rows` as the shape of `table`'s new rows.
  void NoteNewRowShape(const std::string& table, const qv::sql::Result& rows);

  // Change history.
  void AddHistoryFieldEntry(int Index);
  void WriteHistoryRow(int Index, int M, bool TransDeleted);
  bool HistoryTracked(const TFieldRec& r) const;
  bool HistoryRestricted();
  std::string HistoryTable() const;
  std::string HistoryStamp();
  int32_t newvaluesize = 0, oldvaluesize = 0;
  TStringList* parentTrackList_ = nullptr;  // the parent's list, borrowed

  // Row map.
  void TraceRowRec(const char* what, int FrmNo, const std::vector<int>& rows) const;
  void ShiftRowRecs(int FrmNo, int fromSgRow, int by, bool allRows);

  // Deleting and cancelling.
  void DeleteRowAndChildren(int FrameNo, int Row, std::vector<std::pair<int, int>>& removedChildRows);
  void NoteDeletedRow(int FrameNo, const std::string& item);
  // The store's tables once each, those of the last frames first and the
  // primary table last.
  std::vector<std::string> TablesLastFirst() const;
  void CheckExported();
  // Runs work as one unit on the store's connection: in a transaction of its
  // own when none is open, else under a savepoint of the open one.
  void AllOrNothing(const std::function<void()>& work);

  // Loading for the web client.
  void LoadFrameForWeb(const TFrm& frame);
};

}  // namespace qv
