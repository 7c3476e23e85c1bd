// TDbCall: the transaction engine of one form in one call: it owns the
// form's structure definition, store, expression engine and validator and
// loads, validates, saves, cancels and deletes one record of the form. Here
// it holds the members that the validator, the posting objects and the print
// runner call; the save pipeline builds their work. Until then the form id
// setter builds nothing, and the members that would change data fail with a
// "not available" message. One engine belongs to one call and one thread;
// not copyable.
#pragma once

#include <memory>
#include <string>

namespace qv {

class TDBManager;
class TDunmereEVAL;
class TQvProvider;
class TStoreData;
class TStructDef;
class TValidate;

class TDbCall {
 public:
  // An engine without a form; the caller sets qvprovider and Dbm (borrowed).
  TDbCall();
  ~TDbCall();
  TDbCall(const TDbCall&) = delete;
  TDbCall& operator=(const TDbCall&) = delete;

  TQvProvider* qvprovider = nullptr;  // borrowed
  TDBManager* Dbm = nullptr;          // borrowed

  // The form id. A new non-empty id builds the form's objects (Struct,
  // StoreData, Parser, the validator) once the save pipeline does; for now
  // it is only kept.
  const std::string& transid() const { return fTransid; }
  void SetTransid(const std::string& value);

  // The form's objects (owned; null until the form id builds them).
  std::unique_ptr<TStructDef> Struct;
  std::unique_ptr<TStoreData> StoreData;
  std::unique_ptr<TDunmereEVAL> Parser;
  // The current validator: the form's own, or a generation-map target's
  // while one of its event actions runs (borrowed then).
  TValidate* Validate = nullptr;

  // Loads one record into StoreData. Raises "not available" for now.
  void LoadData(double RecordId);
  // Empties the store, the work lists and the master-detail queue.
  void Clear();
  // The validator's ExecuteFillGrid handler: runs the automatic fill grids
  // of the frame. Raises "not available" for now.
  void ExecuteFillGrid(int frmno);
  // The generation-map poster's SqlPost handler: imports the rows of a
  // posting SQL into the target form; a failure comes back as "@error*" and
  // its message (for now always "not available").
  std::string SQLPost(const std::string& SQLText, const std::string& Target,
                      const std::string& GroupField, const std::string& PrimaryField,
                      const std::string& SQLName);
  // BeforeEventProc: the target's validator (borrowed) becomes current.
  void UseLinkValidate(TValidate* RecValidate);
  // AfterEventProc: the form's own validator is current again.
  void RestoreMainValidate();
  // The data-exchange out-queue of a stored transaction; failures are only
  // logged (for now the "not available" message).
  void ProcessDataExch(TStructDef* pStruct, TStoreData* pStoreData, TDunmereEVAL* pParser);
  // The form notifications of a stored, deleted or cancelled transaction
  // (data mode "n", "e", "d" or "c"); failures are only logged.
  void ProcessFormNotifications(const std::string& pDataMode, TStructDef* pStruct,
                                TStoreData* pStoreData, TDunmereEVAL* pParser,
                                double pLastSavedId);

 private:
  // Writes "\uDbCall\<routine> - <message>" to the error log (nothing without Dbm).
  void LogError(const std::string& routine, const std::string& message) const;

  std::string fTransid;
  std::unique_ptr<TValidate> MainValidate;  // the form's own validator
};

}  // namespace qv
