// TFillStruct: runs one fill fragment on a loaded form transaction. Each
// child element of the fragment fills one grid frame (and optionally some
// non-grid fields) from the rows of an SQL query or from the rows of another
// frame of the same form, keeping grid rows whose key matches and following
// the fragment's rules for new, vanished and changed rows:
//
//   <fill><d fillon="new|modify" validate="t">
//     <sql>select ...</sql> | <sourceframe>dc2</sourceframe><map>t1=s1,t2=s2</map>
//     <key>field</key> <new>add|none|first time</new>
//     <del><action>delrow</action><cond>expression</cond></del>
//     <change><apply>*|a,b</apply><ignore>c,d</ignore></change>
//   </d></fill>
//
// It works on the store, the validator and the validator's engine it is
// given (all borrowed). One object serves one fragment: created, wired,
// filled once and freed. Not copyable; one thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "structure/uStructRecords.h"

namespace qv {

class TQvProvider;
class TStoreData;
class TValidate;
class TXDS;

class TFillStruct {
 public:
  TFillStruct();
  virtual ~TFillStruct();
  TFillStruct(const TFillStruct&) = delete;
  TFillStruct& operator=(const TFillStruct&) = delete;

  // Runs every fill definition of ActionNode in document order; nothing
  // without one. The first failure raises QvException and ends the run; the
  // store keeps what the definitions before it (and it) had changed. The
  // failures of reading a definition and of the SQL source's query are not
  // logged here; those of filling are logged and raised again.
  void Fill();
  // The frames the fill changed ("dc<n>"), as comma text.
  std::string DCNames() const;

  // ---- Set by the creator (borrowed)
  TQvProvider* qvp = nullptr;
  TValidate* validate = nullptr;
  TStoreData* StoreData = nullptr;
  pugi::xml_node ActionNode;
  bool NewTrans = false;

  TStringList DcList;     // "dc<n>" of the frames changed
  bool bValidate = true;  // the validate attribute of the last definition read

 private:
  void ReadDefinition(pugi::xml_node d);
  void FillFieldsFromResultSet();
  void FillFieldsFromDc(int sourceFrame);
  bool CanAddRow() const;
  bool CanDeleteRow();
  bool CanApplyChange(const std::string& field) const;
  int FindRowByKey(const std::string& keyField, const std::string& keyValue, int frame);
  void AssignMappedValue(pFld field, const std::string& value, int row);
  void MarkAssigned(const std::string& name, int row);
  bool ParentsAssigned(pFld field, int row);
  void ClearGridRows(int frame);
  void DropInvalidRows(int frame);
  void DeleteUnmatchedRows(int frame);
  void ForgetRowChanges(int frame);
  void ParseMap(const std::string& text);
  void RefreshRowFields(int frame, int row);
  void RefreshDependents(pFld field, int row);
  void AddFrame(int frame);
  // The key records of `frame` by their trimmed lower-case value, first in
  // list order, for the walk of one SQL result.
  void IndexKeys(int frame);
  void NoteNewKey(pFld field, int row);
  void Trace(const std::string& text) const;
  void LogError(const std::string& routine, const std::string& message) const;

  TStringList SQL;
  TStringList Map;  // target=source
  std::unique_ptr<TXDS> FillQry;
  std::string KeyFld;
  std::string OnNew, OnDelete, OnApplyChange, OnIgnoreChange, FillOn, DelCond;
  int curFrmNo = -1;
  std::string FillFrom;
  std::string AddedRowNo;  // ",<row>" for each row added to curFrmNo in this run
  // Assignment marks: field name and row joined with a separator, so that a1
  // in row 2 and a in row 12 stay apart.
  std::unordered_set<std::string> AssignedList;
  bool clientData = true;
  // While an SQL result is walked: every live key record of the target
  // frame (built before the walk, kept as rows are added), so that a key is
  // found without walking the store.
  std::unordered_map<std::string, size_t> keyRecords_;
  int keyFrame_ = 0;  // 0: no index
};

// What every creator of a fill does: parses the fragment, wires a fill with
// the provider, validator and store, runs it and answers its DCNames. A
// fragment that is no XML or any failure of the fill raises QvException
// with the fill's message.
std::string RunFillFragment(TQvProvider* qvp, TValidate* validate, TStoreData* store, bool newTrans,
                            const std::string& fragment);

}  // namespace qv
