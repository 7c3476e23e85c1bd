// TQvAmend: one amendment operation on a record of a form that keeps
// amendments. SaveAmend stores the store's state (every field value of every
// row with its old value as the record stores it, record id and id values;
// the expression engine's variables; the store's record-id list) as one
// QvAmend row instead of writing the tables; AcceptAmend reads the record's
// latest row back into a store holding the record and saves it through
// CallValidateAndSave.
//
// The three lists are written as texts of entries ("~" between the fields of
// a field entry, "," between the items of a variable, "$$" ending each
// entry, one line each). Values are escaped (%25 %7E %24 %2C %0D %0A for
// "%", "~", "$", ",", CR and LF) under a first line "%qvesc$$", so that
// every value reads back as saved; texts without that line are read in the
// plain form, where a value holding a separator or a line break shifts or
// loses what follows. One operation, one thread; not copyable.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"

namespace qv {

class TStructDef;
class TStoreData;
class TEVAL;
class TNexoDataObj;

class TQvAmend {
 public:
  explicit TQvAmend(TStructDef* pStructDef) : structdef(pStructDef) {}
  TQvAmend(const TQvAmend&) = delete;
  TQvAmend& operator=(const TQvAmend&) = delete;

  // Stores the store's current state as a new QvAmend row; raises when the
  // row cannot be written.
  void SaveAmend();
  // Restores the record's latest snapshot into StoreData and saves it with
  // CallValidateAndSave(false). The save runs as the snapshot's author (the
  // store's UserName); the state object's user name is the caller's again
  // afterwards. Raises when the event is missing, an entry cannot be read or
  // the save fails.
  void AcceptAmend();
  // A rejected amendment changes nothing; its snapshot row stays.
  void DiscardAmend();

  // ---- The list texts (public for their tests)
  // The entries of a field-list or variable-list column text, each as its
  // elements (split at `separator`, "~" or ","), in either form.
  static std::vector<std::vector<std::string>> ReadEntries(const std::string& text, char separator);
  // The column text of `entries` in the escaped form.
  static std::string WriteEntries(const std::vector<std::vector<std::string>>& entries, char separator);
  // The record-id list's lines from its column text, in either form; and back.
  static std::vector<std::string> ReadLines(const std::string& text);
  static std::string WriteLines(const TStringList& lines);

  // The transaction engine's per-frame row counts (borrowed), which the
  // restored record refills before the save.
  TStringList* NewMaxRows = nullptr;
  TStructDef* structdef;
  TStoreData* StoreData = nullptr;
  TEVAL* Parser = nullptr;
  TNexoDataObj* Object_NexoDataObj = nullptr;
  pugi::xml_node delRowsNode;
  TStoreData* StoreDataObject = nullptr;
  TEVAL* ParserObject = nullptr;
  std::function<std::string(bool splitresult)> CallValidateAndSave;
  // Called by AcceptAmend for each stored row the snapshot deletes, before it
  // leaves the store: the row's "qvpfile_..." and "qvpfilepath_..." values
  // as name=value lines, its record id and its frame.
  std::function<void(const TStringList& files, double recordId, int frameNo)> OnRowDeleted;

 private:
  // A stored value of the record and its source key.
  struct TStoredValue {
    std::string value;
    double id = 0;
  };
  void StoreFieldList();
  // The record's values as stored, by lower-case field name and the id of
  // the row holding them; none for a record not saved yet.
  std::map<std::pair<std::string, double>, TStoredValue> StoredValues() const;
  void StoreParserList();
  void StoreRecordIdList();
  void PushDataIntoQvAmend();
  // The time a new snapshot of the record is stamped with: the server's
  // time, or a second after the record's latest snapshot when that is not
  // earlier, so that the latest snapshot is always the one stored last.
  TDateTime AmendedOn() const;
  void LoadDataFromQvAmend();
  void ReStoreFieldList();
  void ReStoreParserList();
  void PrepareNewMaxRowsList();
  void Trace(const std::string& text) const;

  std::vector<std::vector<std::string>> slFieldList;
  std::vector<std::vector<std::string>> slParserList;
  TStringList slRecordIdList;
};

}  // namespace qv
