// TStoreData: image tables of view-image fields, the form's auto-number
// definitions, pending auto-numbers, per-row decimals and small readers.
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// An empty item ends the list, so "a, b" gives "a" and "b", and an empty text gives no names.
// Blanks around a name are trimmed because the names are later compared and looked up as whole
// texts.
std::vector<std::string> CommaNames(const std::string& text) {
  std::vector<std::string> names;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(text, i);
    if (item.empty()) break;
    names.push_back(Trim(item));
  }
  return names;
}

void ReadLines(const std::string& file, TStringList& list) {
  std::string text;
  // A file that cannot be read leaves the list as it was.
  if (ReadFileText(file, text)) list.SetText(text);
}

}  // namespace

// ---- Auto-number definitions

void TStoreData::LoadAutoGenDefs() {
  // A filled AutogenFields marks the definitions as loaded, so repeated calls cost nothing and do
  // not add the entries twice.
  if (!AutogenFields.Empty() || !structdef->HasAutoGenFields) return;
  const std::string folder = JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName);
  const std::string cache = JoinPath(folder, fTransType);
  // The .pfx file alone decides whether the cache is used. A service goes past it and reads the
  // table.
  if (!gf().IsService && std::filesystem::exists(cache + ".pfx")) {
    ReadLines(cache + ".pfx", Prefixes);
    ReadLines(cache + ".agf", AutogenFields);
    ReadLines(cache + ".pff", PrefixFields);
    // The cache holds three of the five lists. The other two are filled to the same length here,
    // because one index must name the same counter in all five.
    for (size_t i = 0; i < Prefixes.Count(); ++i) {
      Autogentransid.Add(fTransType);
      AutoGenVals.Add("");
    }
    return;
  }
  const std::string table = SequenceTableName();
  work->close();
  work->SetSqlText("Select * FROM " + table + " WHERE " + gf().SQLLower +
                   "(TRANSTYPE) = :transtype" + kCounterRowOrder);
  work->parambyname("transtype").SetAsString(LowerCase(fTransType));
  work->open();
  for (; !work->eof(); work->next()) {
    // A counter made for one dynamic prefix value is reached through its
    // prefix; it never defines how the field itself is numbered.
    const auto description = work->findfield("description");
    if (IsDynamicPrefixCounter(work->fieldbyname("prefixfield").AsString(),
                               description ? description->AsString() : std::string()))
      continue;
    // These five adds belong together: a counter that is skipped must be skipped in all the lists,
    // or their indexes no longer match.
    Prefixes.Add(LowerCase(work->fieldbyname("prefix").AsString()));
    PrefixFields.Add(LowerCase(work->fieldbyname("prefixfield").AsString()));
    AutogenFields.Add(LowerCase(work->fieldbyname("fieldname").AsString()));
    Autogentransid.Add(LowerCase(fTransType));
    AutoGenVals.Add("");
  }
  work->close();
  // A service does not write the cache either, so it reads the counters from the table for each
  // store that needs them.
  if (gf().IsService) return;
  const std::string target =
      std::filesystem::is_directory(folder) ? cache : JoinPath(".", fTransType);
  WriteFileAtomically(target + ".pfx", Prefixes.Text());
  WriteFileAtomically(target + ".pff", PrefixFields.Text());
  WriteFileAtomically(target + ".agf", AutogenFields.Text());
}

void TStoreData::MarkAutoGenPosted(int RowNo) {
  if (!gf().AutoGenData) return;
  for (auto& rec : *gf().AutoGenData) {
    // An entry matches by form, row, schema and table. RecordidUpdated keeps an entry that already
    // has its record from being given the id of a later record with the same row number.
    if (rec->Transid == fTransType && rec->Rowno == RowNo && !rec->RecordidUpdated &&
        SameText(rec->Schema, fCompanyName) && SameText(rec->TableName, TableName)) {
      rec->RecordId = NewRecId;
      rec->RecordidUpdated = true;
    }
  }
}

// ---- Images of view-image fields

std::string TStoreData::ImageTable(const std::string& FieldName) {
  // Callers put this name into SQL as plain text, since a table name cannot be a bound parameter.
  // That is why it passes CheckTableName before it is returned.
  const std::string table = fCompanyName + fTransType + FieldName;
  CheckTableName(table, "Image");
  return table;
}

void TStoreData::SaveFieldImages(int Index) {
  const TFieldRec& r = *FieldList[Index];
  // QvpImagePath is a member that DeleteImages reads too. It may be cleared for this one field
  // below, so both ways out put the kept value back.
  const std::string keptPath = QvpImagePath;
  // In a form with image paths, a frame whose dcN_imagepath field is empty in row 1 counts as
  // having no path, and its images go into the table. For frame 2 the field is dc2_imagepath.
  if (structdef->HasImgPath) {
    const std::string pathField = "dc" + std::to_string(r.FrameNo) + "_imagepath";
    if (structdef->GetField(pathField) && GetFieldValue(pathField, 1).empty())
      QvpImagePath.clear();
  }
  // With a path still set, the images are not stored in the table, so there is nothing to save
  // here.
  if (ImgPath.empty() || Trim(r.Value).empty() || !QvpImagePath.empty()) {
    QvpImagePath = keptPath;
    return;
  }
  const std::string table = ImageTable(r.FieldName);
  for (const std::string& name : CommaNames(GetImageFileNames(r.Value))) {
    // A name without a file in ImgPath is passed over, and the rows stored for it stay as they
    // are.
    if (!std::filesystem::exists(ImgPath + name)) continue;
    provider().SaveImage(ImgPath, name, table, LastSavedRecordId);
  }
  QvpImagePath = keptPath;
}

int TStoreData::CountImageMarkers(const std::string& Value) {
  return static_cast<int>(std::count(Value.begin(), Value.end(), '@'));
}

std::string TStoreData::GetImageFileNames(const std::string& Value) const {
  const int markers = CountImageMarkers(Value);
  // Without a marker the whole value is already the list of names.
  if (markers == 0) return Trim(Value);
  std::string rest = Value;
  size_t closing = 0;
  for (int pass = 0; pass < markers; ++pass) {
    const size_t comma = rest.find(',');
    const size_t open = rest.find('(');
    // The size is the text between the first comma and the first bracket. For "@a,12(x),b.png" it
    // is "12", the closing bracket is at 7, and the names start at 9, which returns "b.png".
    const std::string size = comma == std::string::npos || open == std::string::npos || open < comma
                                 ? std::string()
                                 : rest.substr(comma + 1, open - comma - 1);
    if (Trim(size).empty()) throw QvException("'' is not a valid number");
    IdNumber(size);  // the size part must be a number
    closing = rest.find(')');
    const size_t at = rest.find('@');
    rest = at == std::string::npos ? std::string() : rest.substr(at);
  }
  // The 2 steps over the closing bracket and the separator behind it. "@a,12(x)" has nothing after
  // them and gives an empty text.
  if (closing == std::string::npos || closing + 2 >= rest.size()) return "";
  return Trim(rest.substr(closing + 2));
}

void TStoreData::DeleteImageRows(const std::string& FieldName, const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::string table = ImageTable(FieldName);
  // The file name comes from field data and may hold quotes, so it is bound as a parameter, while
  // the table and record id are built into the text.
  for (const std::string& name : names)
    provider().ExecSQL("delete from " + table + " where recordid = " + IdText(LastSavedRecordId) +
                           " and filename = :filename",
                       std::vector<std::string>{name}, "c", false);
}

void TStoreData::DeleteImages() {
  // Images kept under a path have no rows in the image tables.
  if (!QvpImagePath.empty() || structdef->HasImgPath) return;
  for (size_t i = 0; i < structdef->ImgFldList.Count(); ++i) {
    if (structdef->ImgFldList.ValueFromIndex(i) != "c") continue;
    const std::string field = structdef->ImgFldList.Names(i);
    const pFld f = structdef->GetField(field);
    if (!f) continue;
    // Names are gathered over all rows of the frame before they are compared, so an image that
    // only moved to another row is not deleted.
    std::vector<std::string> left, now;
    for (int row = 1; row <= GetRowCount(f->FrameNo); ++row) {
      for (const std::string& n : CommaNames(GetOldValue(field, row))) left.push_back(n);
      for (const std::string& n : CommaNames(GetFieldValue(field, row))) now.push_back(n);
    }
    // What remains in left was there before and is gone now: old "a.png,b.png" and new
    // "b.png,c.png" leave "a.png". A new name that was not there before changes nothing.
    for (const std::string& n : now) {
      const auto it = std::find(left.begin(), left.end(), n);
      if (it != left.end()) left.erase(it);
    }
    DeleteImageRows(field, left);
  }
  DeleteRemovedRowImages();
}

void TStoreData::DeleteRemovedRowImages() {
  for (const auto& r : FieldList) {
    // Removed rows carry row number -1, which the loop over rows 1 and up in DeleteImages does not
    // reach. Their images are found through the old value instead.
    if (r->RowNo != -1 || r->OldRow == 0) continue;
    if (!SameText(r->FieldName, "dc" + std::to_string(r->FrameNo) + "_image")) continue;
    DeleteImageRows("dc" + std::to_string(r->FrameNo) + "_image", CommaNames(r->OldValue));
  }
}

// ---- Decimals, history numbers, table ids

void TStoreData::ApplyCurrencyDecimals(const std::string& Value, int) {
  // Groups are parted by "~", each with its decimals first and then its fields:
  // "2,amount,rate~0,qty" gives amount and rate 2 decimals and qty none.
  for (int g = 1;; ++g) {
    const std::string group = TGeneralFunctions::GetNthString(Value, g, '~');
    if (group.empty()) break;
    int decimals = 0;
    try {
      decimals = gf().strtointz(TGeneralFunctions::GetNthString(group, 1));
    } catch (const QvException&) {
      throw QvException("QvpCurrencyDec field is having invalid decimal value");
    }
    for (int i = 2;; ++i) {
      const std::string name = Trim(TGeneralFunctions::GetNthString(group, i));
      if (name.empty()) break;
      const pFld f = structdef->GetField(name);
      // Names the form does not have are ignored.
      if (!f) continue;
      // CurDec is the upper limit. The exception stops at this field, but fields handled before it
      // keep their new decimals.
      if (decimals > f->CurDec)
        throw QvException(name + " field should not have decimal value " +
                          " greater than defined decimal value(" + std::to_string(f->CurDec) +
                          ") in tstruct field properties.");
      // The callback runs only for a real change, and after Dec is set, so that it sees the new
      // value.
      if (decimals != f->Dec) {
        f->Dec = decimals;
        if (RefreshCurrencyFld) RefreshCurrencyFld(f);
      }
    }
  }
}

int TStoreData::GetMaxModNo(double RecordId) {
  const std::string table = fCompanyName + fTransType + "history";
  DQTrackFields->close();
  // max() returns one row even when nothing matches, so no end check is needed. A record without
  // numbered history counts as 0, and its first change gets number 1.
  DQTrackFields->SetSqlText("select max(modno) as cnt from " + table +
                            " where recordid=" + IdText(RecordId));
  DQTrackFields->open();
  const int count = static_cast<int>(DQTrackFields->fieldbyname("cnt").AsInteger());
  DQTrackFields->close();
  return count;
}

double TStoreData::GetTableRecordId(const std::string& Table) const {
  for (const auto& frame : structdef->frames) {
    if (frame->TableName != Table) continue;
    // Several frames may share a table, so a frame without a stored record does not end the
    // search. The result 0 means that no frame of this table has one.
    const double id = GetParentDocId(frame->FrameNo, 1);
    if (id > 0) return id;
  }
  return 0;
}

}  // namespace qv
