// TNexoDataObj: the data part of the form data JSON: DC, field, record-id and
// drop-down nodes written into the frames' buffers, and their joining.
//
// The data part is wire format that clients parse with their own rules:
// values carry "<br>" for line breaks and "^^dq" for double quotes, and
// nothing else is escaped.
#include "actions/uDoCoreAction.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "formdata/uNexoDataObj_Text.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

using namespace formjson;

namespace {

std::string NumberText(double v) { return FloatToText(v); }

}  // namespace

// An empty result makes the node writers leave out the "c" member. It comes back when ChangeDCCap
// is off or the caption holds no brace at all. With docno as A-7, Order of {docno} "{docno}"
// becomes Order of A-7 ^^dqA-7^^dq.
std::string TNexoDataObj::GetDynamicCaption(const std::string& caption) {
  if (!ChangeDCCap) return {};
  const std::string trimmed = Trim(caption);
  if (trimmed.find('{') == std::string::npos && trimmed.find('}') == std::string::npos) return {};
  std::string result = caption;
  size_t from = 0;
  while (true) {
    const size_t open = result.find('{', from);
    if (open == std::string::npos) break;
    const size_t close = result.find('}', open);
    // An opening brace without a closing one ends the scan, and the rest of the caption stays as
    // it stands.
    if (close == std::string::npos) break;
    const std::string placeholder = result.substr(open, close - open + 1);
    const std::string value = Parser().GetVarValue(placeholder.substr(1, placeholder.size() - 2));
    result = result.substr(0, open) + Replaced(result.substr(open), placeholder, value);
    // The scan goes on behind the value just written, so a brace inside that value is not taken
    // for the start of a placeholder.
    from = open + value.size();
  }
  return Replaced(result, "\"", "^^dq");
}

// Writes the record ids of the frame's rows behind its node. If WriteDCNode refuses the frame, no
// id may go out either, because the id nodes would then stand without their DC node.
void TNexoDataObj::DCToJSON(int DCNumber, int RowCount) {
  if (WriteDCNode(DCNumber, RowCount, true)) GetQvpRecid(DCNumber);
}

// As the overload above, but for one active row: the id of ActRow alone is written and the fill
// grid rules are left out.
void TNexoDataObj::DCToJSON(int DCNumber, int RowCount, int ActRow) {
  if (WriteDCNode(DCNumber, RowCount, false)) GetQvpRecid(DCNumber, ActRow);
}

// Appends the frame's DC node to its buffer and answers whether it did. False means that the
// record is hidden, or that the frame has a PopIndex of 0 or more and no data rows yet. DCNumber
// counts from 1, and a number outside the frames raises through at().
bool TNexoDataObj::WriteDCNode(int DCNumber, int RowCount, bool fillGridRules) {
  if (RecordHidden()) return false;
  const std::string k = std::to_string(DCNumber);
  if (Traced()) Trace("DC to JSON DC" + k);
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(DCNumber - 1));
  const std::string caption = GetDynamicCaption(frame.caption);
  if (frame.PopIndex >= 0 && !frame.HasDataRows) return false;
  // The active-row writer counts the values of the frame's fullest field.
  if (RowCount == -1) RowCount = fillGridRules ? store.GetRowCount(DCNumber) : store.RowCount(DCNumber);
  // The change entry is looked up only for a frame with rows, so an empty frame has no "cr"
  // member.
  const std::string cr = RowCount > 0 ? DcChangeEntry(store.ins_del_rows, DCNumber) : "";
  // The first item of act_fgname is the frame number of the fill grid: "2,fillitems" gives "2".
  // Without a comma the whole text is compared with the frame number.
  const std::string fgFrame = fillGridRules ? act_fgname.substr(0, act_fgname.find(',')) : "";
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", "DC" + k, true);
  if (!caption.empty()) Member(out, "c", caption);
  int v = RowCount;
  // While the fill grid of this frame is being answered, its record count replaces the row count.
  // With "2,fillitems", activerow 0 and fg_record_count 7, DC2 is sent with "v" 7 however many
  // rows the store holds.
  if (fillGridRules && activerow >= 0 && fgFrame == k && fg_record_count >= 0) v = fg_record_count;
  Member(out, "v", std::to_string(v));
  if (!cr.empty()) Member(out, "cr", cr);
  Member(out, "t", "dc");
  if (frame.AsGrid) Member(out, "hasdatarows", HasDataRowsMark(frame));
  if (fillGridRules && !act_fgname.empty() && fgFrame == k) {
    // The fill grid's name goes out once, with the first node of its frame.
    const size_t comma = act_fgname.find(',');
    // Taking the number off is what stops a repeat: "2,fillitems" becomes "fillitems", whose first
    // item no longer equals "2" when DC2 is written again.
    act_fgname = comma == std::string::npos ? std::string() : act_fgname.substr(comma + 1);
    Member(out, "fg", act_fgname);
  }
  // Every node ends with a comma, so writers can append without looking at what stands before.
  // EndDataJSON takes off the last one.
  out += "},";
  return true;
}

// Gives the value of the first entry named DC and the number, less one closing comma. No entry
// gives an empty text, which leaves "cr" out.
std::string TNexoDataObj::DcChangeEntry(const TStringList& list, int DCNumber) {
  const std::string name = "DC" + std::to_string(DCNumber);
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list.Names(i) != name) continue;
    std::string entry = list.ValueFromIndex(i);
    if (!entry.empty() && entry.back() == ',') entry.pop_back();
    return entry;
  }
  return {};
}

// Asking for the mark can change the frame: a "T" in row 1 of the store's validrow field sets
// HasDataRows for good, and the later PopIndex tests in WriteDCNode and WriteFieldNode read that
// flag.
std::string TNexoDataObj::HasDataRowsMark(TFrm& frame) {
  if (!frame.HasDataRows &&
      UpperCase(DbCall->StoreData->GetFieldValue("validrow" + std::to_string(frame.FrameNo), 1)) == "T")
    frame.HasDataRows = true;
  return frame.HasDataRows ? "yes" : "no";
}

void TNexoDataObj::DummyDCNodeToJSON(int dcnumber, int rowcount, const std::string& s) {
  if (RecordHidden()) return;
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(dcnumber - 1));
  // A frame that already has nodes keeps them; the dummy node only stands in for an empty buffer.
  if (!frame.jsonstr.empty()) return;
  const std::string caption = GetDynamicCaption(frame.caption);
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", "DC" + std::to_string(dcnumber), true);
  if (!caption.empty()) Member(out, "c", caption);
  Member(out, "v", std::to_string(rowcount));
  if (!s.empty()) Member(out, "cr", s);
  Member(out, "t", "dc");
  Member(out, "hasdatarows", "no");
  out += "},";
}

// Takes the frame's index from 0, unlike DummyDCNodeToJSON, which takes its number from 1. Only a
// caption with placeholders gets a node, so without one the buffer is left alone and the result is
// empty.
std::string TNexoDataObj::DummyDynamicDCNodeToJSON(int dcnumber, int rowcount,
                                                   const std::string& s) {
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(dcnumber));
  std::string caption = GetDynamicCaption(frame.caption);
  if (caption.empty()) return {};
  caption = Replaced(Replaced(caption, "\\", "\\\\"), "\"", "^^dq");
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", "DC" + std::to_string(frame.FrameNo), true);
  Member(out, "c", caption);
  Member(out, "v", std::to_string(rowcount));
  if (!s.empty()) Member(out, "cr", s);
  Member(out, "t", "dc");
  Member(out, "hasdatarows", "no");
  out += "},";
  return out;
}

// Writes the record id of one row. A frame that is no grid reports row "0", whatever RowNo was
// asked for.
void TNexoDataObj::GetQvpRecid(int FrameNo, int RowNo) {
  if (RecordHidden()) return;
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(FrameNo - 1));
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", "qvp_recid" + std::to_string(FrameNo), true);
  Member(out, "v", IdText(DbCall->StoreData->GetParentDocId(FrameNo, RowNo)));
  Member(out, "r", frame.AsGrid ? std::to_string(RowNo) : "0");
  Member(out, "t", "s");
  out += "},";
}

// A grid gets one id node per row, any other frame the single node of row 1.
void TNexoDataObj::GetQvpRecid(int FrameNo) {
  if (RecordHidden()) return;
  TFrm& frame = *DbCall->Struct->frames.at(static_cast<size_t>(FrameNo - 1));
  TStoreData& store = *DbCall->StoreData;
  if (!frame.AsGrid) {
    GetQvpRecid(FrameNo, 1);
    return;
  }
  const int rows = store.GetRowCount(FrameNo);
  const std::vector<double> ids = store.GetParentDocIds(FrameNo, rows);
  for (int row = 1; row <= rows; ++row) {
    // Rows up to existing_gridrows are not sent, and the others are numbered from behind them.
    // With existing_gridrows 1 and three rows, rows 2 and 3 go out as "r" 1 and 2.
    if (existing_gridrows > 0 && row <= existing_gridrows) continue;
    std::string& out = frame.jsonstr;
    out += '{';
    Member(out, "n", "qvp_recid" + std::to_string(FrameNo), true);
    Member(out, "v", IdText(ids[static_cast<size_t>(row - 1)]));
    Member(out, "r", std::to_string(row - existing_gridrows));
    Member(out, "t", "s");
    out += "},";
  }
}

// Turns a stored field record into the node text for WriteFieldNode. A missing field or record
// writes nothing.
void TNexoDataObj::FieldToJSON(TFld* fd, TFieldRec* frec, int rno) {
  if (!fd || !frec) return;
  TFieldNodeText t;
  t.value = frec->Value;
  char row[16];
  t.row = "0";
  // The sent row is shifted in the same way as the record ids of GetQvpRecid, so both name the
  // same row. recordRow keeps the store's own number, which decides below whether a shared list is
  // written.
  if (fd->AsGrid) t.row = IntText(row, frec->RowNo - existing_gridrows);
  t.recordRow = frec->RowNo;
  t.ids = frec;
  t.formatNumber = frec->DataType == "n";
  WriteFieldNode(fd, t, rno, TFieldVariant::Full);
}

void TNexoDataObj::WriteFieldNode(TFld* fd, const TFieldNodeText& t, int rno, TFieldVariant variant) {
  if (RecordHidden()) return;
  TStructDef& sd = *DbCall->Struct;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(fd->FrameNo - 1));
  if (frame.PopIndex >= 0 && !frame.HasDataRows) return;
  // The first field of an empty frame brings the DC node and the record ids with it, so they stand
  // before the fields. rno serves as the row count, and -1 has the rows counted.
  if (frame.jsonstr.empty()) DCToJSON(fd->FrameNo, rno);
  if (gf().DoDebug.Active())
    Trace("Field to JSON " + fd->FieldName + " row " +
          (variant == TFieldVariant::Prepared ? std::string(t.row) : std::to_string(t.recordRow)));
  // A number is formatted from its marked text; any other value is marked
  // as it is written.
  const bool formatted = t.formatNumber && DbCall->Validate;
  std::string number;
  if (formatted) {
    // FormatNumber is handed the text alone, so the field has to be set on Validate before the
    // call.
    DbCall->Validate->fld = fd;
    number = DbCall->Validate->FormatNumber(FieldValueText(t.value));
  }
  const bool dropDownField = fd->ModeofEntry == "select" && !fd->txtSelection;
  // The data type goes before the list: a "t" or "i" field keeps "m" or "i" even when it is a
  // drop-down.
  std::string_view type = fd->DataType == "t"   ? "m"
                          : fd->DataType == "i" ? "i"
                          : dropDownField       ? "c"
                                                : "s";
  // The quick path renders a component whether or not its list has a query.
  if (variant != TFieldVariant::Full && dropDownField && !fd->ComponentType.empty())
    type = fd->ComponentType;
  std::string& out = frame.jsonstr;
  out += '{';
  Member(out, "n", fd->FieldName, true);
  if (formatted)
    Member(out, "v", number);
  else
    MarkedMember(out, "v", t.value, true);
  Member(out, "r", t.row);
  std::string_view mr = "0";
  if (fd->QSelect) {
    // For Loaded, only grid parents keep a field from sharing one list among its rows. The other
    // variants also share it whenever CopyTrans is set.
    const bool oneList = variant == TFieldVariant::Loaded ? !fd->HasGridParents
                                                          : gf().CopyTrans || !fd->HasGridParents;
    if (fd->FromList || (fd->AsGrid && oneList)) mr = "1";
    if (fd->ModeofEntry == "select") {
      Member(out, "idcol", fd->SourceKey ? "yes" : "no");
      // Ids come from the stored record where there is one, else as the texts the caller prepared.
      if (t.ids) {
        Member(out, "id", NumberText(t.ids->IdValue));
        Member(out, "oldid", NumberText(t.ids->OldIdValue));
      } else {
        Member(out, "id", t.id);
        Member(out, "oldid", t.oldid);
      }
      if (fd->AsGrid) Member(out, "mr", mr);
    }
  }
  // Joins the dependents of kind 'f' with commas. A dependent without a letter in DependentTypes
  // is passed over: qty, title, item, photo with "fdg" gives "qty".
  auto dependentNames = [&] {
    std::string dpm;
    if (fd->Dependents)
      for (size_t i = 0; i < fd->Dependents->Count(); ++i)
        if (i < fd->DependentTypes.size() && fd->DependentTypes[i] == 'f')
          dpm += (dpm.empty() ? "" : ",") + (*fd->Dependents)[i];
    return dpm;
  };
  // The value nodes follow the field's node, written straight behind it.
  bool dropDown = false;
  std::vector<TXField> columns;
  if (variant == TFieldVariant::Full) {
    if (dropDownField && fd->QSelect) {
      if (!sd.quickload && !sd.QuickDataFlag) {
        std::string dpm = dependentNames();
        // A list shared by the rows ("mr" is "1") is written with row 1 alone; otherwise each row
        // carries its own. DropDownColumns may shorten dpm, so the member is written after it.
        if (mr == "0" || t.recordRow == 1) dropDown = DropDownColumns(fd, dpm, columns);
        if (!dpm.empty()) Member(out, "dpm", dpm);
      }
      if (!fd->ComponentType.empty()) type = fd->ComponentType;
    }
  } else if (!fd->ComponentType.empty()) {
    std::string dpm = dependentNames();
    dropDown = DropDownColumns(fd, dpm, columns);
    if (!dpm.empty()) Member(out, "dpm", dpm);
  }
  // The type is written last because the branches above can still replace it with the component
  // type.
  Member(out, "t", type);
  out += "},";
  if (dropDown) DropDownToJSON(fd, columns, out);
}

// Answers whether the field has list values to write. On false, dpm and columns stay as they came.
// On true, columns follows the order of the names, which lets a client match the "dp" parts with
// "dpm".
bool TNexoDataObj::DropDownColumns(TFld* fd, std::string& dpm, std::vector<TXField>& columns) {
  if (!fd || !fd->QSelect || !fd->QSelect->Active() || fd->FromList ||
      fd->QSelect->RecordCount() == 0)
    return false;
  TXDS& q = *fd->QSelect;
  if (Traced())
    Trace("Drop down values to JSON of " + fd->FieldName + ", count " + std::to_string(q.RecordCount()));
  TStructDef& sd = *DbCall->Struct;
  // The dependents the list fills, each with its column: they hang on the
  // definition and the list's columns alone, so they are found once, not
  // once a row. The caller names only those found.
  std::string found;
  for (const std::string& name : SplitAt(dpm, ',')) {
    if (name.empty()) break;
    const pFld dep = sd.GetField(name);
    if (!dep) continue;
    const std::optional<TXField> column = q.FindField(dep->SourceField);
    if (!column) continue;
    columns.push_back(*column);
    found += name + ",";
  }
  // When no dependent has a column in the list, dpm keeps its names and columns stays empty.
  if (!found.empty()) dpm = found.substr(0, found.size() - 1);
  return true;
}

// Writes one node of type "dv" for each row of the list. The columns were found once and read the
// row on which the query stands.
void TNexoDataObj::DropDownToJSON(TFld* fd, const std::vector<TXField>& columns, std::string& nodes) {
  TXDS& q = *fd->QSelect;
  const bool mobile = gf().MobileWSFlag;
  for (q.first(); !q.eof(); q.next()) {
    // Each choice and dependent value is marked as it is written.
    nodes += "{\"v\":\"";
    // A list with a key sends key and text as one value: 7 and Beta give "7~Beta". That takes two
    // columns, so a list with one sends just its text.
    if (fd->SourceKey && q.FieldCount() > 1) {
      nodes += q.Fields(0).AsString();
      nodes += '~';
      AppendMarked(nodes, q.Fields(1).AsString(), false);
    } else {
      AppendMarked(nodes, q.Fields(0).AsString(), false);
    }
    nodes += '"';
    Member(nodes, "t", "dv");
    if (columns.empty()) {
      nodes += "},";
      continue;
    }
    nodes += ",\"dp\":\"";
    for (const TXField& column : columns) {
      if (mobile)
        nodes += Replaced(Replaced(DropDownText(column.AsString()), "\t", " "), "\\", "\\\\");
      else
        AppendMarked(nodes, column.AsString(), false);
      nodes += '~';
    }
    // Takes off the last "~". There is one, since rows without columns were finished above.
    nodes.pop_back();
    nodes += "\"},";
  }
  // The query is left on its first row, not at its end, for whoever reads it next.
  q.first();
}

// Joins the frames' buffers into the data part, in frame order. Without any node jsonstr stays
// empty and the action's fldnode is left untouched.
void TNexoDataObj::EndDataJSON() {
  jsonstr.clear();
  TStructDef& sd = *DbCall->Struct;
  // A frame without nodes gets its dynamic node first; then the data node is
  // written once, behind its opening, in room made for all the frames.
  size_t size = 0;
  for (size_t i = 0; i < sd.frames.size(); ++i) {
    if (sd.frames[i]->jsonstr.empty() && !RecordHidden()) DummyDynamicDCNodeToJSON(static_cast<int>(i), 1, "i1");
    size += sd.frames[i]->jsonstr.size();
  }
  if (size == 0) return;
  std::string data;
  if (gf().MobileWSFlag) {
    data = "{\"result\":[";
  } else {
    // The text in fldnode is the opening, and the closed part is stored back there. A second call
    // with the same action would therefore append behind a closed part.
    data = act ? act->fldnode : std::string(TDoCoreAction::kDataOpening);
  }
  // One character more than the sum is enough: the last comma goes and two closing characters
  // come.
  data.reserve(data.size() + size + 1);
  for (const auto& frame : sd.frames) data += frame->jsonstr;
  data.pop_back();
  data += "]}";
  if (act) act->fldnode = data;
  jsonstr = std::move(data);
}

}  // namespace qv
