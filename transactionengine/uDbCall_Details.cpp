// TDbCall: what a save writes besides the record's rows (history,
// attachments, image tables, deferred numbers), the validation without
// save, and the detail structures.
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// The copy of a value record a detail entry keeps.
std::unique_ptr<TFieldRec> CopyOf(const TFieldRec& r) {
  // Copied field by field: a member added to TFieldRec reaches the detail entries only when it is
  // added here too.
  auto c = std::make_unique<TFieldRec>();
  c->TableName = r.TableName;
  c->FieldName = r.FieldName;
  c->DataType = r.DataType;
  c->RowNo = r.RowNo;
  c->Value = r.Value;
  c->IdValue = r.IdValue;
  c->OldValue = r.OldValue;
  c->OldIdValue = r.OldIdValue;
  c->FrameNo = r.FrameNo;
  c->RecordId = r.RecordId;
  c->PrimaryTable = r.PrimaryTable;
  c->Orders = r.Orders;
  c->OldRow = r.OldRow;
  c->SourceKey = r.SourceKey;
  c->ParentRowNo = r.ParentRowNo;
  c->OldParentRow = r.OldParentRow;
  c->ZeroValue = r.ZeroValue;
  // The definition goes along, so that a value written back keeps its rules.
  c->fld = r.fld;
  return c;
}

}  // namespace

// ---- History

void TDbCall::SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList) {
  // The flag and the parent's list are set before MakeList, which builds the history from the
  // store as it then stands. A parent list without DetailStruct is ignored.
  StoreData->DetailStruct = DetailStruct;
  if (DetailStruct && ParentTrackList) StoreData->SetChildTrackListToParent(ParentTrackList);
  StoreData->MakeList(DeletedTrans);
}

// Starts from an empty track list, so changes gathered earlier are not recorded twice. With
// track_chng the details are only prepared here; otherwise the list is made and written to the
// table at once.
void TDbCall::SaveHistoryTable(bool DeletedTrans) {
  StoreData->TrackList().Clear();
  if (Struct->track_chng) {
    StoreData->PrepareHistoryDetails(DeletedTrans);
    return;
  }
  StoreData->MakeList(DeletedTrans);
  StoreData->SaveHistoryToTable(DeletedTrans);
}

// ---- Attachments and images

void TDbCall::SaveAttachments() {
  if (attachments.empty()) return;
  Trace("Saving attachments");
  // LastSavedId names the owner of the files, so this has to run after the record itself is saved.
  const std::string recordId = IdText(LastSavedId);
  const std::string form =
      Struct->SchemaName.empty() ? fTransid : Struct->SchemaName + "." + fTransid;
  // The provider reads each name only as a file directly in the services'
  // folder. An attachment that cannot be stored fails the save: answering
  // success would lose the user's file.
  for (const std::string& item : SplitAt(attachments, ',')) {
    const std::string name = Trim(item);
    // Blank names are passed over: "a.txt, ,b.txt" stores two files.
    if (name.empty()) continue;
    const std::string answer = qvprovider->SetAttachments(form, recordId, name);
    // Any answer but "done" is a failure. Its text goes to the trace, while the user is told just
    // the file's name.
    if (answer == "done") continue;
    Trace("Attachment " + name + " not saved : " + answer);
    throw QvException("Could not save attachment " + name);
  }
}

// Finds the submitted values under either request shape, <data> first and then <varlist><row>. A
// missing element gives a null node, on which pugixml's child() returns null again, so the chain
// needs no checks and callers test the result.
pugi::xml_node TDbCall::RequestDataNode() const {
  if (!XMLData) return {};
  const pugi::xml_node root = XMLData->document_element();
  if (pugi::xml_node data = root.child("data")) return data;
  return root.child("varlist").child("row");
}

// Joins schema, transid and field name: "ord" and "photo" give "ordphoto", with "sales." in front
// when the schema is "sales". The name is pasted into SQL text and cannot be bound as a parameter,
// so anything that is not a table name is refused.
std::string TDbCall::ImageTable(const TFld& f) const {
  const std::string table = (Struct->SchemaName.empty() ? "" : Struct->SchemaName + ".") +
                            fTransid + Trim(f.FieldName);
  if (!IsSqlTableName(table)) throw QvException("Invalid image table name : " + table);
  return table;
}

void TDbCall::SaveImageFields() {
  // With an image folder set, images stay on disk and no image table is touched, unless
  // imagesavetodb asks for the tables as well.
  if (!StoreData->QvpImagePath.empty() && !imagesavetodb) return;
  qvprovider->savedimages = ",";
  const double recordId =
      GetRecordId(Struct->PrimaryTable + "id", IdText(LastSavedId));
  const pugi::xml_node data = RequestDataNode();
  try {
    for (const auto& f : Struct->flds) {
      if (f->DataType != "i" || f->Tablename.empty()) continue;
      // Without the field's node nothing says the user removed the image.
      const pugi::xml_node node = data ? data.child(f->FieldName.c_str()) : pugi::xml_node();
      if (!node) continue;
      const std::string table = ImageTable(*f);
      const std::string value = Trim(node.child_value());
      // A node that is present but empty means the image was removed, so the record's rows go:
      // <photo></photo> deletes, <photo>pic.png</photo> stores.
      if (value.empty()) {
        qvprovider->ExecSQL("delete from " + table + " where recordid =" + IdText(recordId),
                            std::vector<std::string>{}, "", false);
      } else if (!qvprovider->SaveImage(table, value, recordId)) {
        throw QvException("Could not save image...");
      }
    }
  } catch (...) {
    // The list is dropped and the files stay on disk, since a save that failed may be tried again
    // with them.
    qvprovider->savedimages.clear();
    throw;
  }
  DeleteSavedImageFiles();
}

// Removes the uploaded files once their images are in the tables. The list is taken and cleared
// first, so a later save cannot work through it again. Entries outside StartPath, and those that
// are not regular files, are left alone. The error_code forms keep a file that cannot be removed
// from failing a save whose rows are already written.
void TDbCall::DeleteSavedImageFiles() {
  std::string kept = qvprovider->savedimages;
  qvprovider->savedimages.clear();
  // SaveImageFields starts the list with a comma, so ",a.png,b.png" becomes "a.png,b.png".
  if (!kept.empty() && kept[0] == ',') kept.erase(0, 1);
  const std::string& folder = gf().StartPath;
  for (const std::string& item : SplitAt(kept, ',')) {
    if (item.empty() || !IsInsideFolder(item, folder)) continue;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(item, ignored)) std::filesystem::remove(item, ignored);
  }
}

// ---- Deferred numbers

void TDbCall::PostAutoGenData() {
  TGeneralFunctions& g = gf();
  // Without a list no number was deferred.
  if (!g.AutoGenData) return;
  for (size_t i = 0; i < g.AutoGenData->size(); ++i) {
    TAutoGenRec* entry = (*g.AutoGenData)[i].get();
    if (entry->RType == "mod") continue;
    // The posting comes first because the lines below carry entry->Value into the store and the
    // row. Entries of other forms are posted too, but stop at the next test, as this store does
    // not hold their record.
    Parser->AutoGenPost(entry, qvprovider);
    if (entry->Transid != StoreData->TransType()) continue;
    StoreData->SubmitValue(entry->FieldName, entry->Rowno, entry->Value, "", 0, 0, entry->RecordId);
    std::unique_ptr<TXDS> row = Dbm->GetXDS();
    // The key column is the table's name with "id" added, so ORDHDR is edited by ORDHDRid. The id
    // itself is bound as a parameter.
    row->Edit(entry->Schema + entry->TableName, entry->TableName + "id = :qv_recid",
              {{"qv_recid", qv::sql::ParamType::Number, IdText(entry->RecordId)}});
    const std::string refusal = Validate->RefreshAutoGen(row.get(), entry->FieldName, entry->Value);
    // Thrown before Post, so a refused number is not written to the row.
    if (!refusal.empty()) throw QvException(refusal);
    row->Post();
  }
}

// ---- Validation without save

std::string TDbCall::ValidateData() {
  TransDetails.clear();
  ErrorStr.clear();
  TrimExtraRows();
  DataValidate("s", true);
  if (ErrorStr.empty()) CheckEmptyImageFields();
  if (!ErrorStr.empty()) {
    // Kept as a copy, so that the returned text does not depend on what MakeDetailStr and Clear do
    // to ErrorStr.
    const std::string result = ErrorStr;
    Trace("Validate error msg : " + result);
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    Clear();
    Trace("Validate error msg2 : " + result);
    return result;
  }
  if (!FromSync) StoreData->UpdateNonGridRecordId();
  return {};
}

// Demands a value for each listed image field. A field missing from the request counts as empty
// here, whereas SaveImageFields takes a missing node to mean that the image is kept.
void TDbCall::CheckEmptyImageFields() {
  if (!XMLData || !Struct->HasImage) return;
  const pugi::xml_node data = RequestDataNode();
  for (const std::string& item : SplitAt(Struct->NoEmptyImgFlds, ',')) {
    const std::string name = Trim(item);
    // The first blank name ends the list: "photo," checks photo and stops.
    if (name.empty()) break;
    const pugi::xml_node node = data ? data.child(name.c_str()) : pugi::xml_node();
    if (!node || Trim(node.child_value()).empty())
      throw QvException("Image field " + name + " can not be left empty.");
  }
}

// ---- Detail structures

void TDbCall::DetailAddRow() {
  auto entry = std::make_unique<TDetailEntry>();
  // RowNo counts from 1 while the other methods take the entry's index from 0: the first entry has
  // index 0 and RowNo 1.
  entry->RowNo = static_cast<int>(DetailData.size()) + 1;
  DetailData.push_back(std::move(entry));
}

// Replaces the entry's values with copies of the store's, so the entry survives a later Clear of
// the store. The index must exist, as at() throws on one out of range.
void TDbCall::StoreDataToFList(int RowNo) {
  TDetailEntry& entry = *DetailData.at(static_cast<size_t>(RowNo));
  entry.Fields.clear();
  for (const auto& r : StoreData->FieldList) entry.Fields.push_back(CopyOf(*r));
}

// The way back: the store gets copies and the entry keeps its own. AfterSort is needed because the
// records are pushed straight into the list.
void TDbCall::FListToStoreData(int Rowno) {
  const TDetailEntry& entry = *DetailData.at(static_cast<size_t>(Rowno));
  StoreData->ClearFieldList();
  for (const auto& r : entry.Fields) StoreData->FieldList.push_back(CopyOf(*r));
  StoreData->AfterSort();
}

void TDbCall::SetRecordid(int RowNo, double Recid) {
  DetailData.at(static_cast<size_t>(RowNo))->RecordId = Recid;
}

// Works through the entries in order, using the one store for each in turn. An entry with values
// and a RowNo other than -1 is saved; one without values, or dropped with -1, is deleted if it has
// a record id. Anything else is passed over.
void TDbCall::SaveDetailStructs(pugi::xml_node mnode) {
  Trace("Executing dbcall SaveDetailStructs");
  for (size_t i = 0; i < DetailData.size(); ++i) {
    TDetailEntry& entry = *DetailData[i];
    const int index = static_cast<int>(i);
    if (!entry.Fields.empty() && entry.RowNo != -1) {
      pugi::xml_node row = mnode.append_child("row");
      row.append_attribute("num").set_value(entry.RowNo);
      FListToStoreData(index);
      StoreData->MasterRecord = IdText(MasterRecord);
      // RowNo 1 reads SecRecList[0]. A RowNo of 0 turns into a huge unsigned number, fails the
      // range test and falls back to "0", as does a row beyond the list's end.
      const size_t secondary = static_cast<size_t>(entry.RowNo - 1);
      StoreData->SecondaryRecord = secondary < SecRecList.Count() ? SecRecList[secondary] : "0";
      StoreData->SetRecid(entry.RecordId);
      ValidateAndSave();
      // Ends at the first entry that fails; the caller learns of it from ErrorStr, and the entries
      // behind it are not handled.
      if (!ErrorStr.empty()) return;
      // Takes the values back as the save left them, so the entry matches the stored record.
      StoreDataToFList(index);
      StoreData->SetRecid(LastSavedId);
      if (LoadSDValue) LoadSDValue(row, StoreData.get());
      row.append_attribute("recordid").set_value(IdText(StoreData->GetParentDocId(1, 1)).c_str());
    } else if (entry.RecordId > 0) {
      FListToStoreData(index);
      StoreData->SetRecid(entry.RecordId);
      DeleteData(entry.RecordId);
    }
  }
  Trace("Executed dbcall SaveDetailStructs");
}

}  // namespace qv
