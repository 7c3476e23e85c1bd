/*
 * Saves the state of a record as one row of QvAmend and later plays the latest such row back into
 * a store. Saving gathers three lists (field values, expression variables, record ids), turns each
 * into one escaped text, inserts the row with its short columns and then streams the texts into it
 * by AmendNo. Accepting goes the other way: the texts are parsed, the store's rows are deleted,
 * renumbered and filled to match, and the callback saves the result. The field entries are read
 * back by position, so StoreFieldList and ReStoreFieldList must agree on the order of elements.
 * The state object's user name is switched to the snapshot's author while accepting, and the
 * restoring steps read it from there.
 */
#include "workflow/uQvAmend.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uCommaText.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uSameFieldValue.h"

namespace qv {

namespace {

constexpr const char* kEscapedMark = "%qvesc";
constexpr double kSecondsPerDay = 86400.0;

// The percent sign is escaped too, so that a value which already holds "%7E" is written "%257E"
// and comes back unchanged. With "$" escaped no value can form the "$$" that ends an entry, and
// with CR and LF escaped an entry stays on one line.
std::string Escaped(const std::string& v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '%': out += "%25"; break;
      case '~': out += "%7E"; break;
      case '$': out += "%24"; break;
      case ',': out += "%2C"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Both characters after the percent sign must exist: in "5%" or "5%2" it is copied as it
    // stands.
    if (v[i] == '%' && i + 2 < v.size()) {
      const std::string hex = v.substr(i + 1, 2);
      char* end = nullptr;
      const long code = std::strtol(hex.c_str(), &end, 16);
      // The pair counts only when both its characters were read as a number, so "%zz" stays as it
      // is.
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(code);
        // With the loop's own step this passes the whole "%XX". A decoded character is not looked
        // at again, so "%257E" gives "%7E" and not "~".
        i += 2;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

// Takes both CRLF and LF ends. An empty text gives no lines, and a line end at the close of the
// text adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// `text` cut at each `sep`; an empty text is one empty element.
std::vector<std::string> Elements(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

std::string Number(double v) { return FloatToText(v); }
// Turns a blank into "0" before it is read as a number; it serves the id values, which are blank
// when an entry has fewer elements than ReStoreFieldList asks for.
std::string OrZero(const std::string& v) { return Trim(v).empty() ? std::string("0") : v; }
bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// ---- list texts

std::vector<std::vector<std::string>> TQvAmend::ReadEntries(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> out;
  const std::vector<std::string> lines = Lines(text);
  // The first line alone decides the form for the whole text. In the escaped form it is skipped
  // below, so that it does not come out as an entry.
  const bool escaped = !lines.empty() && Trim(lines.front()) == std::string(kEscapedMark) + "$$";
  std::string entry;
  for (size_t i = escaped ? 1 : 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    // A line without a closing "$$" is joined to the next one with nothing between, so an entry
    // broken over several lines is put together again, without its line breaks.
    entry += line;
    if (!line.ends_with("$$")) continue;
    entry.resize(entry.size() - 2);
    // The split comes before the unescaping; the other way round a "~" inside a value would be
    // taken for a separator. "a%7Eb~c" is cut into "a%7Eb" and "c", and then reads as "a~b" and
    // "c".
    std::vector<std::string> items = Elements(entry, separator);
    if (escaped)
      for (std::string& item : items) item = Unescaped(item);
    out.push_back(std::move(items));
    entry.clear();
  }
  // Text after the last "$$" makes no entry and is dropped.
  return out;
}

// The entry {"a~b", "c"} with the separator "~" becomes the line "a%7Eb~c$$" below the mark line.
// The separators are written raw and only the items are escaped, which is what lets ReadEntries
// split first.
std::string TQvAmend::WriteEntries(const std::vector<std::vector<std::string>>& entries, char separator) {
  std::string out = std::string(kEscapedMark) + "$$\r\n";
  for (const auto& items : entries) {
    for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(1, separator) : "") + Escaped(items[i]);
    out += "$$\r\n";
  }
  return out;
}

std::vector<std::string> TQvAmend::ReadLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  // Here the mark stands alone on its line, without the "$$" of the entry lists, and must match
  // exactly; otherwise the lines are returned untouched.
  if (lines.empty() || lines.front() != kEscapedMark) return lines;
  lines.erase(lines.begin());
  for (std::string& l : lines) l = Unescaped(l);
  return lines;
}

std::string TQvAmend::WriteLines(const TStringList& lines) {
  std::string out = std::string(kEscapedMark) + "\r\n";
  for (size_t i = 0; i < lines.Count(); ++i) out += Escaped(lines[i]) + "\r\n";
  return out;
}

// ---- storing

void TQvAmend::Trace(const std::string& text) const { structdef->qvprovider->dbm->gf.DoDebug.Msg(text); }

// A StoreDataObject or ParserObject, when set, replaces StoreData or Parser. Without a store
// nothing is written and nothing is raised, only traced. The three lists must be filled before
// PushDataIntoQvAmend, which writes whatever they hold.
void TQvAmend::SaveAmend() {
  Trace("QvAmend/SaveAmend starts...");
  if (StoreDataObject) StoreData = StoreDataObject;
  if (ParserObject) Parser = ParserObject;
  if (!StoreData) {
    Trace("QvAmend/SaveAmend StoreData not assigned.");
    return;
  }
  StoreFieldList();
  StoreParserList();
  StoreRecordIdList();
  PushDataIntoQvAmend();
  Trace("QvAmend/SaveAmend ends.");
}

// Makes one entry of 16 elements for each field value in the store, deleted rows included.
// ReStoreFieldList uses elements 1, 2, 4 to 7, 10, 15 and 16, counted from 1.
void TQvAmend::StoreFieldList() {
  Trace("Storing Fieldlist");
  slFieldList.clear();
  std::string deletedRows, deletedFrames;
  std::map<std::string, std::string> deletedRowOf;  // record id text -> row number
  if (delRowsNode) {
    deletedRows = delRowsNode.attribute("deletedrno").value();
    deletedFrames = delRowsNode.attribute("deleteddcno").value();
    const std::vector<std::string> rows = DelimitedItems(deletedRows, {});
    // `n` runs over the record-id elements of all child nodes together and pairs them by place
    // with the deleted row numbers: the second such element belongs to the second number. It is
    // counted on even where no number is left, and then no row is noted.
    size_t n = 0;
    for (pugi::xml_node child : delRowsNode.children())
      for (pugi::xml_node e : child.children()) {
        if (!StartsText("qvp_recid", e.name())) continue;
        if (n < rows.size()) deletedRowOf.emplace(e.text().get(), rows[n]);
        ++n;
      }
  }
  TStoreData& s = *StoreData;
  const std::map<std::pair<std::string, double>, TStoredValue> stored = StoredValues();
  // The sort has to come before the count below, which hands out display rows in the order in
  // which the rows are first met.
  s.SortForDisplay();
  // The display row of each existing row: its place among its frame's rows.
  std::map<std::pair<int, int>, int> shown;
  // The last display row given in each frame. Rows met in the order 1, 4, 7 are shown as 1, 2, 3;
  // the other fields of a row find it in `shown` and do not count again.
  std::map<int, int> lastShown;
  for (const auto& r : s.FieldList) {
    if (r->RowNo == -1 || shown.count({r->FrameNo, r->RowNo})) continue;
    shown[{r->FrameNo, r->RowNo}] = ++lastShown[r->FrameNo];
  }
  for (const auto& r : s.FieldList) {
    const TFld* f = r->fld;
    // Frames are numbered from 1. The check protects the index FrameNo - 1 used for the caption
    // further down.
    if (r->FrameNo < 1 || static_cast<size_t>(r->FrameNo) > structdef->frames.size())
      throw QvException("The field " + r->FieldName + " lies in frame " + std::to_string(r->FrameNo) +
                        ", which the form does not have.");
    const std::string recordId = Number(r->RecordId);
    std::string display;
    // A deleted row has lost its own number (-1), so the one the client saw is looked up by record
    // id. It stays blank when the delete node does not name that record.
    if (r->RowNo == -1) {
      auto it = deletedRowOf.find(recordId);
      if (it != deletedRowOf.end()) display = it->second;
    } else {
      display = std::to_string(shown[{r->FrameNo, r->RowNo}]);
    }
    const bool hidden = f && f->hidden;
    // A value a table holds is compared with the record as stored, whatever
    // old value the client sent: a row not stored yet had none.
    std::string oldValue = r->OldValue;
    // A field without a table has nothing stored to compare with and keeps the old value and id
    // that the store holds.
    double oldId = r->OldIdValue;
    if (!r->TableName.empty()) {
      const auto it = stored.find({LowerCase(r->FieldName), r->RecordId});
      const bool found = r->RecordId != 0 && it != stored.end();
      oldValue = found ? it->second.value : std::string();
      oldId = found ? it->second.id : 0;
    }
    // New and deleted rows compare their texts as stored; a number or date of
    // a kept row sent back in another text form is no amendment.
    const bool keptRow = r->RowNo != -1 && r->RecordId != 0;
    // In a new row a table field has an empty old value, so a filled field counts as changed and
    // an empty one does not.
    const bool changed =
        keptRow ? !SameFieldValue(structdef->qvprovider->dbm->gf, LowerCase(r->DataType), r->Value, oldValue)
                : r->Value != oldValue;
    // The order of these elements is the stored format: element 2 is the row number, 4 the record
    // id, 5 and 6 the old and new value, 10 the frame as "dc" with its number, 15 and 16 the old
    // and new id. Moving one breaks the reading of rows already saved.
    slFieldList.push_back({r->FieldName, std::to_string(r->RowNo), display, recordId, oldValue, r->Value,
                           r->AutoValue ? "t" : "f", changed && !hidden ? "t" : "f",
                           f ? f->Caption : r->FieldName, "dc" + std::to_string(r->FrameNo),
                           structdef->frames[static_cast<size_t>(r->FrameNo) - 1]->caption,
                           r->RowNo == -1 ? "d" : r->RecordId == 0 ? "n" : "e", deletedRows, deletedFrames,
                           Number(oldId), Number(r->IdValue)});
  }
}

std::map<std::pair<std::string, double>, TQvAmend::TStoredValue> TQvAmend::StoredValues() const {
  std::map<std::pair<std::string, double>, TStoredValue> out;
  // A record that was never saved has no stored values, so every table field then gets an empty
  // old value.
  if (StoreData->LastSavedRecordId <= 0) return out;
  // A copy of the form, so that the load neither touches the saving store's
  // index nor asks the process engine about the record.
  std::unique_ptr<TStructDef> form = structdef->Clone(structdef->qvprovider);
  form->isPegAttached = false;
  form->IsAmendmentEnabled = false;
  // The store works on the cloned form by plain pointer. It is declared after `form` and so is
  // destroyed before it.
  TStoreData record(form.get(), StoreData->TransType());
  record.SetPrimaryTableName(form->PrimaryTable);
  record.LoadTrans(StoreData->LastSavedRecordId);
  for (const auto& r : record.FieldList)
    if (!r->TableName.empty() && r->RecordId != 0)
      out[{LowerCase(r->FieldName), r->RecordId}] = {r->Value, r->IdValue};
  return out;
}

void TQvAmend::StoreParserList() {
  Trace("Storing Parser variables list");
  slParserList.clear();
  if (!Parser) {
    Trace("StoreParserList/Parser or Varlist not assigned.");
    return;
  }
  for (size_t i = 0; i < Parser->Varlist.size(); ++i) {
    const std::string& name = Parser->Varlist[i];
    // The type letters stand in one string parallel to Varlist. A variable beyond its end gets a
    // blank type, which ReStoreParserList reads as 'c'.
    const std::string type = i < Parser->VarTypeStr.size() ? std::string(1, Parser->VarTypeStr[i]) : "";
    slParserList.push_back({name, type, Parser->GetVarValue(name)});
  }
}

void TQvAmend::StoreRecordIdList() {
  Trace("Storing RecordId lists");
  slRecordIdList = StoreData->RecordIdList;
}

// The row is inserted with its short columns first, because the three long texts are then written
// into it by its AmendNo. A failure is traced and raised again as QvException, so that SaveAmend
// does not end as if the snapshot were kept.
void TQvAmend::PushDataIntoQvAmend() {
  TDBManager& d = *structdef->qvprovider->dbm;
  TGeneralFunctions& g = d.gf;
  try {
    const std::string amendNo = Number(d.Gen_id(d.Connection));
    std::unique_ptr<TXDS> x = d.GetXDS();
    x->Submit("transid", StoreData->TransType(), "c");
    x->Submit("usersession", g.SessionId, "c");
    x->Submit("PrimaryRecordid", Number(StoreData->LastSavedRecordId), "n");
    x->Submit("AmendNo", amendNo, "c");
    x->Submit("AmendedBy", g.username, "c");
    x->Submit("AmendedOn", DateTimeToText(AmendedOn(), g.ShortDateFormat), "d");
    // The condition holds for no row, so no earlier snapshot is matched and edited.
    x->AddOrEdit("QvAmend", "1=2");
    const qv::sql::Params key{{"amendno", qv::sql::ParamType::Text, amendNo}};
    const auto write = [&](const char* column, const std::string& text) {
      Trace("update QvAmend set " + std::string(column) + " where AmendNo = " + amendNo);
      std::istringstream stream(text);
      d.GetXDS()->WriteStream(column, "QvAmend", "AmendNo = :amendno", stream, false, key);
    };
    write("fieldlist", WriteEntries(slFieldList, '~'));
    write("parselist", WriteEntries(slParserList, ','));
    write("recidlist", WriteLines(slRecordIdList));
  } catch (const std::exception& e) {
    Trace(std::string("Error in PushDataIntoQvAmend ") + e.what());
    throw QvException(e.what());
  }
}

TDateTime TQvAmend::AmendedOn() const {
  TDBManager& d = *structdef->qvprovider->dbm;
  const TDateTime now = d.GetServerDateTime();
  std::unique_ptr<TXDS> x = d.GetXDS();
  x->SetBuffered(true);
  x->SetSqlText(
      "select amendedon from QvAmend where PrimaryRecordid = :id and transid = :tr order by amendedon desc");
  x->AssignParams({{"id", qv::sql::ParamType::Number, Number(StoreData->LastSavedRecordId)},
                   {"tr", qv::sql::ParamType::Text, StoreData->TransType()}});
  x->open();
  // Rows come latest first, so the first one is the record's latest snapshot; without one, or
  // without its time, the server's time will do.
  if (x->isempty() || x->fieldbyname("amendedon").IsNull()) return now;
  // Times are kept to the second: a snapshot of the same second as the
  // latest one would not tell which of the two is the record's latest.
  const double latest = std::round(x->fieldbyname("amendedon").AsDateTime() * kSecondsPerDay);
  // Counted in seconds, with the latest at 1000 a server time of 1000.7 is cut to 1000, which is
  // not later, so 1001 is returned. A server clock that went back to 995 gives 1001 as well.
  if (std::floor(now * kSecondsPerDay) > latest) return now;
  return (latest + 1) / kSecondsPerDay;
}

// ---- accepting

void TQvAmend::AcceptAmend() {
  // StoreData and Parser are used as they are set; StoreDataObject and ParserObject are not looked
  // at here. The store must already hold the record, since its LastSavedRecordId selects the
  // snapshot.
  Trace("QvAmend/AcceptAmend starts...");
  if (!StoreData) {
    Trace("QvAmend/AcceptAmend StoreData not assigned.");
    return;
  }
  TGeneralFunctions& g = structdef->qvprovider->dbm->gf;
  // The restored save is the author's; whoever accepted it acts again after it.
  struct TKeepUser {
    // The destructor puts the user name back on every way out, also when restoring or saving
    // raises.
    TGeneralFunctions& g;
    std::string user;
    ~TKeepUser() { g.username = user; }
  } keep{g, g.username};
  slFieldList.clear();
  slParserList.clear();
  // This must come first: it fills the lists and sets the user name to the author's, which the
  // field step copies into the store and the parser step registers as UserName. The row counts are
  // taken last, when the rows are in place.
  LoadDataFromQvAmend();
  ReStoreFieldList();
  ReStoreParserList();
  PrepareNewMaxRowsList();
  if (!CallValidateAndSave) throw QvException("QvAmend/AcceptAmend CallValidateAndSave not Assigned.");
  CallValidateAndSave(false);
  Trace("QvAmend/AcceptAmend ends.");
}

void TQvAmend::DiscardAmend() { Trace("QvAmend/DiscardAmend starts..."); }

void TQvAmend::LoadDataFromQvAmend() {
  TDBManager& d = *structdef->qvprovider->dbm;
  try {
    const std::string sql =
        "select fieldlist, parselist, recidlist, amendedby from QvAmend where PrimaryRecordid = :id and transid = :tr "
        "order by amendedon desc";
    Trace(sql);
    std::unique_ptr<TXDS> x = d.GetXDS();
    x->SetBuffered(true);
    x->SetSqlText(sql);
    x->AssignParams({{"id", qv::sql::ParamType::Number, Number(StoreData->LastSavedRecordId)},
                     {"tr", qv::sql::ParamType::Text, StoreData->TransType()}});
    x->open();
    // Without a snapshot the lists stay empty and the user name stays the caller's.
    if (x->isempty()) return;
    const std::string fields = x->fieldbyname("fieldlist").AsString();
    if (!fields.empty()) slFieldList = ReadEntries(fields, '~');
    const std::string vars = x->fieldbyname("parselist").AsString();
    if (!vars.empty()) slParserList = ReadEntries(vars, ',');
    const std::string ids = x->fieldbyname("recidlist").AsString();
    if (!ids.empty()) {
      // The store's own ids are replaced, not added to, and only when the snapshot has a text for
      // them.
      StoreData->RecordIdList.Clear();
      for (std::string& l : ReadLines(ids)) StoreData->RecordIdList.Add(std::move(l));
    }
    d.gf.username = x->fieldbyname("amendedby").AsString();
  } catch (const std::exception& e) {
    Trace(std::string("Error in LoadDataFromQvAmend ") + e.what());
  }
}

// Works in three passes whose order matters. Deleting goes by the store's present row numbers and
// so comes before the renumbering; submitting goes by the snapshot's numbers and so comes after
// it.
void TQvAmend::ReStoreFieldList() {
  TStoreData& s = *StoreData;
  s.UserName = structdef->qvprovider->dbm->gf.username;
  // Elements are counted from 1 here, and one past the end of a short entry reads as empty.
  const auto el = [](const std::vector<std::string>& e, size_t n) { return n <= e.size() ? e[n - 1] : std::string(); };
  // "dc3" gives frame 3; an entry without this element is taken to be in frame 1.
  const auto frameOf = [&](const std::vector<std::string>& e) {
    const std::string dc = el(e, 10);
    return dc.size() > 2 ? TextToInt(dc.substr(2)) : 1;
  };
  for (const auto& e : slFieldList)
    Trace("ReStoreFieldList/ " + el(e, 1) + " row " + el(e, 2) + " value " + el(e, 6) + " old " + el(e, 5) +
          " recordid " + el(e, 4));
  // The stored rows the snapshot deleted go, found by their record ids.
  std::set<std::pair<int, double>> deleted;
  for (const auto& e : slFieldList) {
    if (TextToInt(el(e, 2)) >= 0) continue;
    const double id = TextToFloat(el(e, 4));
    const int frame = frameOf(e);
    // An id of 0 was never stored, so there is nothing to delete. A deleted row has an entry for
    // each of its fields, and the set lets only the first of them act.
    if (id == 0 || !deleted.insert({frame, id}).second) continue;
    for (const auto& r : s.FieldList)
      if (r->FrameNo == frame && r->RecordId == id && r->RowNo > 0) {
        if (OnRowDeleted) {
          // The file values are gathered while the row is still in the store; after DeleteRow they
          // could no longer be read.
          TStringList files;
          for (const auto& v : s.FieldList)
            if (v->FrameNo == frame && v->RowNo == r->RowNo &&
                (v->FieldName.rfind("qvpfile_", 0) == 0 || v->FieldName.rfind("qvpfilepath_", 0) == 0))
              files.Add(v->FieldName + "=" + v->Value);
          OnRowDeleted(files, id, frame);
        }
        s.DeleteRow(frame, r->RowNo);
        // DeleteRow changes the list this loop runs over, so the loop must be left at once.
        break;
      }
  }
  // The kept stored rows take the places the snapshot gives them.
  std::map<std::pair<int, double>, int> placeOf;
  // If the snapshot holds record 13 at row 2, each stored field with record id 13 in that frame is
  // moved to row 2, whatever its row was. Without this the values submitted below for row 2 would
  // meet another record's row.
  for (const auto& e : slFieldList) {
    const int row = TextToInt(el(e, 2));
    const double id = TextToFloat(el(e, 4));
    if (row >= 0 && id != 0) placeOf.emplace(std::make_pair(frameOf(e), id), row);
  }
  for (const auto& r : s.FieldList) {
    if (r->RowNo <= 0 || r->RecordId == 0) continue;
    auto it = placeOf.find({r->FrameNo, r->RecordId});
    if (it != placeOf.end()) r->RowNo = it->second;
  }
  // Then every value of the snapshot: into the kept rows, and new rows added.
  for (const auto& e : slFieldList) {
    const int row = TextToInt(el(e, 2));
    if (row == -1) continue;
    const double id = TextToFloat(el(e, 4));
    const double idValue = TextToFloat(OrZero(el(e, 16))), oldIdValue = TextToFloat(OrZero(el(e, 15)));
    s.SubmitValue(el(e, 1), row, el(e, 6), el(e, 5), idValue, oldIdValue, id);
    // The automatic mark is set on the stored field afterwards, found again by name and row, as it
    // is not among the values submitted.
    const int at = s.GetFieldIndex(el(e, 1), row);
    if (at >= 0) s.FieldList[static_cast<size_t>(at)]->AutoValue = el(e, 7) == "t";
  }
}

void TQvAmend::ReStoreParserList() {
  if (!Parser) return;
  const std::string user = structdef->qvprovider->dbm->gf.username;
  // UserName comes from the state object, by now the author's name, and an entry "username" in the
  // snapshot is passed over so that it cannot replace it.
  Parser->RegisterVar("UserName", 'c', user);
  for (const auto& e : slParserList) {
    const std::string name = e.empty() ? std::string() : e[0];
    if (name.empty() || name == "username") continue;
    const char type = e.size() > 1 && !e[1].empty() ? e[1][0] : 'c';
    Parser->RegisterVar(name, type, e.size() > 2 ? e[2] : std::string());
  }
}

void TQvAmend::PrepareNewMaxRowsList() {
  if (!NewMaxRows) {
    Trace("PrepareNewMaxRowsList/ DBCall not assigned.");
    return;
  }
  // The list gets one count per frame in frame order, so item 0 belongs to frame 1.
  NewMaxRows->Clear();
  for (size_t i = 1; i <= structdef->frames.size(); ++i)
    NewMaxRows->Add(std::to_string(StoreData->GetRowCount(static_cast<int>(i))));
}

}  // namespace qv
