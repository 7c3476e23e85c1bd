// TNexoDataObj: the quick path's writers. The client named the fields it
// shows, the validator prepared values as texts "<value>`<row>`<id>", and
// these writers send them (or loaded records) as the same nodes the full
// writers produce, leaving out what the client does not need.
#include <algorithm>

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
#include "transactionengine/uValidate.h"

namespace qv {

using namespace formjson;

// Turns field values into JSON nodes, either from prepared back-quoted texts or from stored
// records. Both single-field writers fill a TFieldNodeText and hand it to WriteFieldNode, which is
// told by the variant which kind it got. The grid writer walks a frame row by row: with
// RefreshGrid set it registers and prepares each row again, otherwise it sends stored records of
// the rows beyond existing_gridrows. The last method edits the finished text of a grid frame, so
// it does nothing while that text is empty.
void TNexoDataObj::FieldToJSONNew(TFld* fd, const std::string& frec, int rno) {
  if (!fd) return;
  // The three items, separated by the back-quote character.
  const size_t first = frec.find('`');
  // For "1,250.00`3`77" the value is "1,250.00", the row "3" and the id "77". Without any
  // back-quote the whole text is the value, and with only one the row runs to the end and the id
  // is empty.
  const size_t second = first == std::string::npos ? std::string::npos : frec.find('`', first + 1);
  const std::string_view text = frec;
  TFieldNodeText t;
  t.value = text.substr(0, first);
  const std::string_view row = first == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
  t.id = second == std::string::npos ? "" : text.substr(second + 1);
  t.oldid = "0";
  // A field with a ComponentType, or any field during a depCall, is written even when empty.
  if (fd->ComponentType.empty() && !depCall) {
    if (t.value.empty()) return;
    double n = 0;
    // Commas are removed before parsing, so "0.00" counts as zero and is left out. Mobile replies
    // keep zeros, and text that does not parse is still sent.
    if (!gf().MobileWSFlag && fd->DataType == "n" &&
        TryTextToFloat(gf().RemoveCommas(Trim(t.value)), n) && n == 0)
      return;
  }
  // Outside a grid the node says row "0", while recordRow still keeps the row parsed from the
  // text.
  t.row = fd->AsGrid ? row : "0";
  if (!TryTextToInt(row, t.recordRow)) t.recordRow = 0;
  WriteFieldNode(fd, t, rno, TFieldVariant::Prepared);
}

void TNexoDataObj::LoadDataFieldToJSON(TFld* fd, TFieldRec* frec) {
  if (!fd || !frec) return;
  // Unlike the prepared path, a numeric zero is written here; only an empty value is dropped.
  if (fd->ComponentType.empty() && !depCall && frec->Value.empty()) return;
  TFieldNodeText t;
  t.value = frec->Value;
  char row[16];
  t.row = "0";
  if (fd->AsGrid) t.row = IntText(row, frec->RowNo);
  t.recordRow = frec->RowNo;
  t.ids = frec;
  t.formatNumber = frec->DataType == "n";
  WriteFieldNode(fd, t, -1, TFieldVariant::Loaded);
}

int TNexoDataObj::GridToJSONNew(int FrameNo, bool /*WithDropDown*/, bool OnlyChanged) {
  const std::string k = std::to_string(FrameNo);
  TStructDef& sd = *DbCall->Struct;
  TStoreData& store = *DbCall->StoreData;
  TValidate& v = *DbCall->Validate;
  TFrm& frame = *sd.frames.at(static_cast<size_t>(FrameNo - 1));
  int count = store.GetRowCount(FrameNo);
  Trace("Grid To JSON " + k);
  Trace("Row Count " + std::to_string(count));
  Trace("Existing Row Count " + std::to_string(existing_gridrows));
  // An empty grid is handled as one row, so the loop below runs once.
  if (count == 0) count = 1;
  // With 5 rows and 3 existing ones this gives 2, matching rows 4 and 5 that the loop lets
  // through.
  const int toSend = std::max(1, count - existing_gridrows);
  const int first = std::max(0, frame.StartIndex);
  const int end = std::min(static_cast<int>(sd.flds.size()), first + frame.FieldCount);
  const std::string imageField = "dc" + k + "_image";
  for (int row = 1; row <= count; ++row) {
    if (RefreshGrid) {
      v.RegRow(FrameNo, row);
      Trace("Start Index " + std::to_string(first));
      Trace("End Index " + std::to_string(end - 1));
    } else if (existing_gridrows > 0 && row <= existing_gridrows) {
      continue;
    }
    for (int i = first; i < end; ++i) {
      TFld* f = sd.flds[static_cast<size_t>(i)].get();
      // The index range alone does not decide; a field inside it that belongs to another frame is
      // passed over.
      if (f->FrameNo != FrameNo) continue;
      if (RefreshGrid) {
        // Each row is prepared in its own row.
        FieldToJSONNew(f, v.Prepare_Selected_Field(f, VisibleDCs, row), -1);
        continue;
      }
      TFieldRec* rec = store.GetFieldRec(f, row);
      if (OnlyChanged && rec && !rec->ClientNotify) continue;
      const bool isImage = f->DataType == "i" || SameText(f->FieldName, imageField);
      if (rec && !rec->Value.empty()) {
        if (!isImage) {
          FieldToJSON(f, rec, toSend);
          continue;
        }
        std::string detail;
        // A failed evaluation is only traced: detail stays empty and the image is still written.
        if (f->Tablename.empty() && f->Exprn != -1) {
          try {
            if (Parser().EvalPrepared(f->Exprn)) detail = Parser().Value;
          } catch (const std::exception& e) {
            Trace(std::string("Image source not evaluated : ") + e.what());
          }
        }
        ImageFieldToJSON(f, detail, rec, std::to_string(row));
      } else if (SameText(f->FieldName, imageField) && !RecordHidden()) {
        // The field node is appended to the frame's text, so that text must be begun first.
        if (frame.jsonstr.empty()) DCToJSON(FrameNo, toSend);
        frame.jsonstr += "{\"n\":\"" + f->FieldName + "\",\"v\":\"\",\"r\":\"" + std::to_string(row) +
                         "\",\"t\":\"s\"},";
      }
    }
  }
  // This also covers a grid without rows, as its count was raised to 1.
  if (count == 1) ChangeHasDataRowStatus(&frame);
  return first + frame.FieldCount;
}

int TNexoDataObj::LoadDCToJSONNew(int FrameNo) { return LoadDC(FrameNo, true); }

void TNexoDataObj::QuickChangeHasDataRowStatus(TFrm* fm) {
  if (!fm || !fm->AsGrid || fm->jsonstr.empty()) return;
  std::string& out = fm->jsonstr;
  const std::string key = "\"hasdatarows\":";
  const size_t at = out.find(key);
  // The replacement lies after the key, so the position in at stays valid for the steps below.
  if (!fm->HasDataRows &&
      UpperCase(DbCall->StoreData->GetFieldValue("validrow" + std::to_string(fm->FrameNo), 1)) == "T" &&
      at != std::string::npos && out.compare(at + key.size(), 4, "\"no\"") == 0)
    out.replace(at + key.size(), 4, "\"yes\"");
  if (at == std::string::npos) return;
  const size_t nodeStart = out.rfind('{', at);
  const std::string node = out.substr(nodeStart, at + 20 - nodeStart);
  // A node that already has a "cr" member before the key is left alone, so a repeated call does
  // not insert it twice.
  if (node.find("\"cr\":") != std::string::npos) return;
  const size_t type = out.find("\"t\":\"dc\"", nodeStart);
  if (type == std::string::npos || type > at) return;
  out.insert(type, "\"cr\":\"i1\",");
}

}  // namespace qv
