// TNexoDataObj: the client's values, deleted rows and changed rows from the
// request into the store, the expression engine and the validator.
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

namespace {

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool RecordIdMarker(std::string_view name) { return StartsWithText(name, "qvp_recid"); }

// A client value: "<br>" stands for a line break.
std::string ClientText(std::string_view text) {
  // Most values hold no break: copied as they are, without a search for each.
  if (text.find('<') == std::string_view::npos) return std::string(text);
  return TGeneralFunctions::FindAndReplace(text, "<br>", "\r\n");
}

// The old value of an existing record: the client wrote CR and LF each as "<br>".
std::string ClientOldText(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  return TGeneralFunctions::FindAndReplace(
      TGeneralFunctions::FindAndReplace(text, "<br><br>", "\r\n"), "<br>", "\r");
}

// A root attribute read as a whole number; 0 when it is missing (and, when
// emptyIsAbsent, when empty). Anything else that is no integer raises.
int IntAttribute(pugi::xml_node root, const char* name, bool emptyIsAbsent) {
  const pugi::xml_attribute a = root.attribute(name);
  if (!a) return 0;
  const std::string_view text = TrimView(a.value());
  if (text.empty() && emptyIsAbsent) return 0;
  return TextToInt(text);
}

int RowAttribute(const char* rowno) {
  const std::string_view text = TrimView(rowno ? rowno : "");
  if (text.empty()) return 1;
  const int row = TextToInt(text);
  return row == 0 ? 1 : row;
}

// The values of the attributes a field's value may carry (null for one
// absent), found in one pass over the node's: each the first of its name,
// as a look-up by name finds it. Plain pointers, told apart by their first
// letter: the pass runs for every value of every save.
struct TValueAttributes {
  const char *id = nullptr, *oldid = nullptr, *rowno = nullptr, *ov = nullptr, *separator = nullptr,
             *multiselect = nullptr;
};

TValueAttributes ValueAttributes(pugi::xml_node n) {
  TValueAttributes a;
  for (pugi::xml_attribute at = n.first_attribute(); at; at = at.next_attribute()) {
    const char* name = at.name();
    const auto is = [name](const char* wanted) { return std::strcmp(name, wanted) == 0; };
    const char** slot = nullptr;
    switch (name[0]) {
      case 'i': slot = is("id") ? &a.id : nullptr; break;
      case 'o': slot = is("oldid") ? &a.oldid : is("ov") ? &a.ov : nullptr; break;
      case 'r': slot = is("rowno") ? &a.rowno : nullptr; break;
      case 's': slot = is("separator") ? &a.separator : nullptr; break;
      case 'm': slot = is("multiselect") ? &a.multiselect : nullptr; break;
      default: break;
    }
    if (slot && !*slot) *slot = at.value();
  }
  return a;
}

// The row ids the request's markers gave, by frame: a request names a few
// frames, kept in place without a tree node for each.
class TFrameIds {
 public:
  double* Find(int frame) {
    for (size_t i = 0; i < count_; ++i)
      if (kept_[i].first == frame) return &kept_[i].second;
    for (auto& entry : more_)
      if (entry.first == frame) return &entry.second;
    return nullptr;
  }
  void Set(int frame, double id) {
    if (double* at = Find(frame)) {
      *at = id;
    } else if (count_ < std::size(kept_)) {
      kept_[count_++] = {frame, id};
    } else {
      more_.emplace_back(frame, id);
    }
  }

 private:
  std::pair<int, double> kept_[8];
  size_t count_ = 0;
  std::vector<std::pair<int, double>> more_;  // beyond eight frames
};

// Comma items up to the first empty one.
std::vector<std::string> LeadingItems(std::string_view text) {
  std::vector<std::string> items;
  for (std::string& item : SplitAt(text, ',')) {
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

// A request node moved into a document of its own (so no later reader of the
// request sees it); null when the request has none.
std::unique_ptr<pugi::xml_document> TakeOut(pugi::xml_node root, const char* name) {
  pugi::xml_node n = root.child(name);
  if (!n) return nullptr;
  auto doc = std::make_unique<pugi::xml_document>();
  doc->append_copy(n);
  root.remove_child(n);
  return doc;
}

std::string WithDelimiter(std::string folder) {
  folder = Trim(folder);
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

}  // namespace

pugi::xml_node TNexoDataObj::ValueList() const {
  const pugi::xml_node root = RequestRoot();
  if (pugi::xml_node n = root.child("data")) return n;
  if (pugi::xml_node n = root.child("FieldList")) return n;
  if (pugi::xml_node n = root.child("varlist")) {
    pugi::xml_node first = n.first_child();
    while (first && first.type() != pugi::node_element) first = first.next_sibling();
    if (!first) throw QvException("The varlist of the request holds no value list");
    return first;
  }
  return root;
}

void TNexoDataObj::SubmitClientValuesToSD() { Submit(TSubmitVariant::Direct); }
void TNexoDataObj::SubmitClientValuesToSD_New() { Submit(TSubmitVariant::Quick); }
void TNexoDataObj::SubmitClientValuesToSDForPEG() { Submit(TSubmitVariant::ForPEG); }
void TNexoDataObj::SubmitClientValuesToSD_ForKeyValueSave() { Submit(TSubmitVariant::KeyValue); }

void TNexoDataObj::Submit(TSubmitVariant variant) {
  if (!DbCall || !DbCall->StoreData) throw QvException("The form data object has no form");
  TDbCall& e = *DbCall;
  TStoreData& store = *e.StoreData;
  TStructDef& sd = *e.Struct;
  TGeneralFunctions& g = gf();
  TDunmereEVAL& parser = Parser();
  const bool quick = variant == TSubmitVariant::Quick;

  store.webdata = true;
  store.ClientNotify = false;
  requestedRecord_ = 0;
  Trace(variant == TSubmitVariant::ForPEG     ? "SubmitClientValuesToSDForPEG/Submiting & Registering data "
        : variant == TSubmitVariant::KeyValue ? "SubmitClientValuesToSD_ForKeyValueSave... "
                                              : "Submiting & Registering data ");
  RegisterGlobalVars();

  const pugi::xml_node root = RequestRoot();
  const int frameno = IntAttribute(root, "frameno", false);
  const int activeRow = IntAttribute(root, "activerow", false);
  const int pdc = IntAttribute(root, "pdc", true);
  const int prow = IntAttribute(root, "prow", true);
  const pugi::xml_node list = ValueList();

  // A marker "qvp_recid<n>" holds the row id of the values of frame n that
  // follow it (the header's: the record's id, whatever comes between); one
  // without a frame number holds it for every frame that has none of its own.
  TFrameIds frameIds;
  std::optional<double> anyId;
  bool recordTaken = false;
  int lastFrame = -1, lastRow = -1;
  // Most values carry no id: an absent one is 0 without being read as a number.
  const auto IdAttribute = [&g](const char* text) { return text && *text ? g.strtofloatz(text) : 0.0; };
  bool fromStore = false;  // key-value save: the next value takes its row's stored id
  // The record a request's header id names: the save is that record's edit,
  // whether or not a header value follows.
  const auto takeRecord = [&](double rid, const std::string& table) {
    // The number read, not the request's text: recordid is SQL text to scripts.
    e.Validate->Parser->RegisterVar("recordid", 'n', IdText(rid));
    store.SetRecid(rid);
    requestedRecord_ = rid;
    store.RecordIdList.Add(store.RecordIdEntry(1, 1, rid, table));
    lastFrame = 1;
    lastRow = 1;
    recordTaken = true;
  };
  for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = n.name();
    if (quick) {
      if (name == "globalvars" || name == "uservars") continue;
      if (depCall && std::string_view(n.text().get()).empty()) continue;
    }
    if (RecordIdMarker(name)) {
      const double id = g.strtofloatz(n.text().get());
      const std::string_view frameText = name.substr(9);
      const bool numbered = !frameText.empty() && frameText.size() < 4 &&
                            frameText.find_first_not_of("0123456789") == std::string_view::npos;
      // At most three digits: the number is read without a copy of its text.
      int frame = 0;
      if (numbered)
        for (const char c : frameText) frame = frame * 10 + (c - '0');
      if (numbered) frameIds.Set(frame, id);
      else anyId = id;
      fromStore = variant == TSubmitVariant::KeyValue;
      // A row the request names must be one of the record's, whether or not
      // values follow its id.
      if (numbered && id > 0 && !fromStore) store.NoteNamedRow(frame, id);
      // The key-value variant takes its ids from the store, not the request.
      if (numbered && frame == 1 && id > 0 && !recordTaken && !fromStore)
        takeRecord(id, sd.PrimaryTable);
      continue;
    }
    const pFld f = sd.GetField(name);
    const std::string value = ClientText(n.text().get());
    if (!f) {
      RegisterRequestVar(std::string(name), VarTypeLetter(n.attribute("t").value()), value);
      continue;
    }
    const TValueAttributes attributes = ValueAttributes(n);
    const double id = IdAttribute(attributes.id);
    double oldId = IdAttribute(attributes.oldid);
    // A field outside a grid has one row, whatever the row number sent says
    // (a second row would be a second record).
    const int sentRow = RowAttribute(attributes.rowno);
    const int row = f->AsGrid ? sentRow : 1;
    std::string oldValue = attributes.ov ? attributes.ov : "";
    const char* separator = attributes.separator && *attributes.separator ? attributes.separator : ",";
    if (quick) f->Separator = separator;
    if (attributes.multiselect && std::strcmp(attributes.multiselect, "true") == 0) {
      f->cl_multiselect = true;
      if (!quick) f->Separator = separator;
    }
    const bool active = !f->AsGrid || (f->FrameNo == frameno && row == activeRow) ||
                        (f->FrameNo == pdc && row == prow);
    if (active) parser.RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType), value);

    const double* own = frameIds.Find(f->FrameNo);
    double rid = own ? *own : anyId.value_or(0);
    if (fromStore) {
      rid = store.GetRecordId(f->FrameNo, row);
      frameIds.Set(f->FrameNo, rid);
      fromStore = false;
    }
    if ((f->FrameNo != lastFrame || row != lastRow) && rid > 0) {
      if (f->FrameNo == 1 && !recordTaken) {
        takeRecord(rid, f->Tablename);
      } else {
        store.RecordIdList.Add(store.RecordIdEntry(f->FrameNo, row, rid, f->Tablename));
        lastFrame = f->FrameNo;
        lastRow = row;
      }
    }
    if (store.LastSavedRecordId > 0) {
      if (oldId == 0) oldId = id;
      if (!oldValue.empty())
        oldValue = ClientOldText(oldValue);
      else if (!attributes.ov)
        oldValue = value;
    }
    switch (variant) {
      case TSubmitVariant::Direct:
      case TSubmitVariant::Quick:
        store.DirectSubmitValue(f, value, oldValue, row, id, oldId, rid);
        break;
      case TSubmitVariant::ForPEG:
        store.SubmitValue(f, f->FieldName, row, value, oldValue, id, oldId, rid);
        break;
      case TSubmitVariant::KeyValue:
        store.SubmitValue(f->FieldName, row, value, oldValue, id, oldId, rid);
        break;
    }
  }

  store.ClientNotify = true;
  Trace("Setting values over");
  // The work on the rows follows the rows sent, not the numbers they carry.
  store.CheckSentRowNumbers();
  e.TrimExtraRows();
  store.ins_del_rows.Clear();
  store.webdata = false;
  if (!quick)
    store.SortForDisplay();
  else if (DataSubmitSort)
    sd.MakeProperStartIndex();
  for (const auto& frame : sd.frames) {
    const int rows = quick ? store.RowCountForWeb(frame->FrameNo) : store.RowCount(frame->FrameNo);
    if (rows > 0) frame->HasDataRows = true;
  }
  if (e.Validate) e.Validate->FastDataFlag = FastDataFlag;
}

void TNexoDataObj::RegisterActiveRowVars(int FrameNo, int RowNo) {
  Trace("Registering Active row values");
  TStoreData& store = *DbCall->StoreData;
  for (const auto& f : DbCall->Struct->flds) {
    if (f->FrameNo != FrameNo) continue;
    const std::string value = store.GetFieldValue(f->FieldName, RowNo);
    Parser().RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType), value);
    Trace("Register Var : " + f->FieldName + "=" + value);
  }
  Trace("Registering Active row values completed");
}

void TNexoDataObj::GetDepentendFldList(const std::string& fname, TStringList& flist) {
  if (!DbCall || !DbCall->Struct || !DbCall->Struct->XML()) return;
  const pugi::xml_node node = DbCall->Struct->XML()->document_element().child(fname.c_str());
  const pugi::xml_node deps = node.child("a58");
  if (!node || !deps) return;
  for (const std::string& item : LeadingItems(DependencyListText(deps) + ",")) {
    const std::string entry = item[0] == 'd' ? fname + "$" + item : item.substr(1);
    if (flist.IndexOf(entry) < 0) flist.Add(entry);
  }
  std::string text;
  for (const std::string& line : flist.Items()) text += line + "\n";
  Trace("Dep full list : " + text);
}

// ---- Changed rows

void TNexoDataObj::CreateChangedRowsList() {
  std::unique_ptr<pugi::xml_document> changed = TakeOut(RequestRoot(), "changedrows");
  if (changed && changed->document_element().first_child()) {
    Trace("Creating changed web rows list");
    TValidate& v = *DbCall->Validate;
    for (pugi::xml_node frame : changed->document_element().children()) {
      if (frame.type() != pugi::node_element) continue;
      const std::string name = Trim(frame.name());
      std::string rows;
      for (const std::string& item : LeadingItems(Trim(frame.text().get()))) rows += "'" + item + "',";
      v.chgrowdcs.Add(name);
      Trace("Changed Web DC : " + name);
      Trace("Changed Web DC Rows: " + rows);
      v.chgrownos.Add(rows);
    }
  }
  // Every road that saves what a request sent reads its changed rows last:
  // the record's stored rows join the request's here, before any task,
  // check or script sees them, under the record's lock once the road's
  // transaction is open, and a record the request names only where the
  // user's letter lets him view it as it stands under that lock.
  const double requested = std::exchange(requestedRecord_, 0);
  if (const double id = DbCall->StoreData->LastSavedRecordId; id > 0 && id == requested) {
    if (dbm->InTransaction()) DbCall->StoreData->TakeRecordLock(id);
    if (const std::string refusal = StoredReadRefusal(*DbCall, id); !refusal.empty()) throw QvException(refusal);
  }
  DbCall->JoinStoredRows();
}

void TNexoDataObj::UpdateChangedWebRows(int FrameNo, int RowNo) {
  Trace("Updating changed web rows list");
  Trace("Changed Web DC : " + std::to_string(FrameNo));
  Trace("Changed Web DC Rows: " + std::to_string(RowNo));
  TValidate& v = *DbCall->Validate;
  const std::string dc = "dc" + std::to_string(FrameNo);
  const std::string quoted = "'" + std::to_string(RowNo) + "'";
  const int at = v.chgrowdcs.IndexOf(dc);
  if (at >= 0) {
    v.chgrownos[static_cast<size_t>(at)] += quoted + ",";
  } else {
    v.chgrowdcs.Add(dc);
    v.chgrownos.Add(quoted);
  }
}

// ---- Deleted rows

void TNexoDataObj::RemoveDeletedWebRowsFromStoreDate() {
  std::unique_ptr<pugi::xml_document> deleted = TakeOut(RequestRoot(), "delrows");
  if (deleted && deleted->document_element().first_child())
    SetDeletedRows(deleted->document_element());
}

void TNexoDataObj::SetDeletedRows(pugi::xml_node root) {
  Trace("Setting deleted rows in storedata");
  TStoreData& store = *DbCall->StoreData;
  TStructDef& sd = *DbCall->Struct;
  for (pugi::xml_node frame : root.children()) {
    if (frame.type() != pugi::node_element) continue;
    const std::string frameName = frame.name();
    const int frameNo = TextToInt(frameName.size() > 2 ? frameName.substr(2) : "");
    int rows = 0;
    double rid = 0, rowId = 0;
    bool valued = false;  // the row gave a value of the form
    TStringList files;
    const auto finishRow = [&] {
      // A row named by its id alone is deleted all the same.
      if (!valued) {
        for (const auto& f : sd.flds) {
          if (f->FrameNo != frameNo || f->Tablename.empty() || f->DataType == "i") continue;
          store.SubmitValue(f.get(), f->FieldName, 1, "", "", 0, 0, rid);
          break;
        }
      }
      store.DeleteRow(frameNo, 1);
      DeleteQvpFileAttach(files, rowId, frameNo);
      files.Clear();
      valued = false;
    };
    for (pugi::xml_node n = frame.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      const std::string name = n.name();
      if (RecordIdMarker(name)) {
        const double next = gf().strtofloatz(n.text().get());
        // Values before any id are a row never stored: deleted all the same.
        if (rows > 0 || valued) finishRow();
        rid = next;
        rowId = rid;
        ++rows;
        continue;
      }
      const pFld f = sd.GetField(name);
      if (!f) continue;
      const std::string value = n.text().get();
      if (name.rfind("qvpfile_", 0) == 0 || name.rfind("qvpfilepath_", 0) == 0)
        files.Add(name + "=" + value);
      store.SubmitValue(f, name, 1, "", value, 0, 0, rid);
      valued = true;
    }
    if (rows > 0 || valued) finishRow();
  }
}

void TNexoDataObj::DeleteQvpFileAttach(const TStringList& files, double recordId, int frameNo) {
  Trace("DeleteQvpFileAttach starts...");
  if (files.Empty()) {
    Trace("DeleteQvpFileAttach ends.");
    return;
  }
  try {
    Trace("Executing PrepareQvpFileAttachList...");
    Trace("Processing QvpFileAttachList...");
    TDunmereEVAL& parser = Parser();
    const std::string imageFolder = WithDelimiter(parser.GetVarValue("qvpimageserver")) +
                                    WithDelimiter(parser.GetVarValue("qvpimagepath"));
    TStructDef& sd = *DbCall->Struct;
    const pfrm frame = frameNo >= 1 && static_cast<size_t>(frameNo) <= sd.frames.size()
                           ? sd.frames[static_cast<size_t>(frameNo - 1)].get()
                           : nullptr;
    // What the deleted row holds in the database: the request names files,
    // only those of the stored row are deleted.
    const auto stored = [&](const std::string& field) -> std::optional<std::string> {
      const pFld f = sd.GetField(field);
      if (!frame || !f || f->FrameNo != frameNo || f->Tablename.empty() || recordId <= 0)
        return std::nullopt;
      std::unique_ptr<TXDS> q = dbm->GetXDS();
      q->SetBuffered(true);
      const std::string table = DbCall->StoreData->CompanyName() + f->Tablename;
      q->SetSqlText("select " + f->FieldName + " from " + table + " where " + f->Tablename +
                    "id = :recid");
      q->AssignParams({{"recid", qv::sql::ParamType::Number, IdText(recordId)}});
      q->open();
      if (q->isempty()) return std::nullopt;
      return q->Fields(0).AsString();
    };
    for (size_t i = 0; i < files.Count(); ++i) {
      const std::string name = files.Names(i);
      if (LowerCase(name).rfind("qvpfilepath_", 0) == 0) continue;
      const std::string value = files.ValueFromIndex(i);
      Trace("processing field :" + name);
      Trace("fieldvalue :" + value);
      const std::vector<std::string> parts = SplitAt(name, '_');
      const std::string pathField = "qvpfilepath_" + (parts.size() > 1 ? parts[1] : "");
      std::string folder;
      bool namedFolder = false;
      for (size_t k = 0; k < files.Count(); ++k) {
        if (!SameText(files.Names(k), pathField)) continue;
        folder = files.ValueFromIndex(k);
        namedFolder = true;
        break;
      }
      if (namedFolder) {
        if (!folder.empty() && folder.back() == '*') folder.pop_back();
        const std::optional<std::string> heldFolder = stored(pathField);
        std::string held = heldFolder.value_or("");
        if (!held.empty() && held.back() == '*') held.pop_back();
        if (!heldFolder || Trim(held) != Trim(folder)) {
          Trace("File folder not held by the record, skipped: " + folder);
          continue;
        }
      } else {
        folder = imageFolder;
      }
      folder = WithDelimiter(folder);
      Trace("filepath :" + folder);
      if (TrimView(value).empty() || folder.empty()) continue;
      const std::vector<std::string> heldNames = LeadingItems(stored(name).value_or(""));
      for (const std::string& item : LeadingItems(value)) {
        Trace("filename :" + item);
        const bool plain = item.find('/') == std::string::npos &&
                           item.find('\\') == std::string::npos && item != "." &&
                           item.find("..") == std::string::npos;
        bool held = false;
        for (const std::string& h : heldNames) held = held || Trim(h) == Trim(item);
        if (!plain || !held) {
          Trace("File not held by the record, skipped: " + item);
          continue;
        }
        const std::string full = folder + item;
        if (!std::filesystem::is_regular_file(full)) throw QvException("File does not exist: " + full);
        // The row goes only when the save commits; its file goes with it.
        Trace("File to delete at commit: " + full);
        DbCall->FilesOfDeletedRows.push_back(full);
      }
    }
    Trace("Processing DeleteQvpFileAttach ends.");
  } catch (const std::exception& x) {
    Trace(std::string("Error in DeleteQvpFileAttach : ") + x.what());
  }
  Trace("DeleteQvpFileAttach ends.");
}

}  // namespace qv
