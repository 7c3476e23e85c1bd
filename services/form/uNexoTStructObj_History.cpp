// GetHistoryData: the change history of one saved record, read from the
// form's history table either field by field (one row per changed field of
// a save, with creation and cancellation rows) or as the record's one memo
// of marker text, and answered as the history XML. The schema, the tracking
// flag and the captions come from the server's definition of the form; the
// record id is bound, never spliced.
#include "services/form/uNexoTStructObj.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringList.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

// The commas around the line keep a piece of a marker, such as <n, from matching. An empty line
// gives two commas in a row, which the list does not hold, and <end> is not in it either.
bool IsHistoryMarker(const std::string& line) {
  static const std::string markers = ",<d>,<f>,<o>,<n>,<a>,<nt>,<c>,";
  return markers.find("," + line + ",") != std::string::npos;
}

// Counts from 1: part 1 of "bolt,2" is bolt.
std::string Item(const std::string& line, int n) { return TGeneralFunctions::GetNthString(line, n, ','); }

// The text after the n-th comma; "" when the line has fewer.
std::string AfterComma(const std::string& line, int n) {
  // Keeps later commas: for "d,u,late, wrong" and n = 2 the result is "late, wrong", where the
  // third part alone would be "late".
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find(',', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return line.substr(at);
}

// Old and new values pass through here too, so the tracked history answers them in lower case.
// Cancellation remarks are read without it and keep theirs.
std::string Lowered(TXDS& q, const char* column) { return LowerCase(q.fieldbyname(column).AsString()); }

}  // namespace

// Returns the number written out anew, not the text received, so " 101 " becomes "101". Text that
// is no number throws.
std::string TNexoTStructObj::CheckedRecordNumber(const std::string& text) {
  const std::string id = Trim(text);
  double value = 0;
  if (!TryTextToFloat(id, value)) throw QvException("recordid " + id + " is not a number");
  return FloatToText(value);
}

// Writes the rows as the same marker lines the memo form holds, so that MarkersToHistoryXML can
// read both. The prefix becomes part of the statement, since a table name cannot be bound; the
// caller must have checked it.
void TNexoTStructObj::ReadTrackedChanges(TStringList& list, const std::string& prefix, const std::string& recordid) {
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select * from " + prefix + "history where recordid = :recordid order by modifieddate desc");
  q->AssignParams({qv::sql::Param{"recordid", qv::sql::ParamType::Number, recordid}});
  q->open();
  std::string lastDate;
  for (q->first(); !q->eof(); q->next()) {
    const std::string date = Lowered(*q, "modifieddate");
    const std::string user = Lowered(*q, "username");
    // The <nt> line must come directly after the date line: the reader looks exactly one line
    // ahead for it.
    if (Trim(Lowered(*q, "newtrans")) == "t") {
      list.Add("<d>");
      list.Add(date + "," + user);
      list.Add("<nt>");
    } else if (Trim(Lowered(*q, "canceltrans")) == "t") {
      list.Add("<c>");
      // The remarks come last because they may hold commas; the reader takes everything after the
      // second comma.
      list.Add(date + "," + user + "," + Trim(q->fieldbyname("cancelremarks").AsString()));
    } else if (!Trim(q->fieldbyname("fieldname").AsString()).empty()) {
      // Field rows of one save share their date, so three rows with the same date give one <d> and
      // three <f>. This relies on the rows being sorted by date.
      if (date != lastDate) {
        list.Add("<d>");
        list.Add(date + "," + user);
      }
      list.Add("<f>");
      list.Add(Lowered(*q, "fieldname") + "," + Lowered(*q, "rowno") + "," + Lowered(*q, "delflag"));
      list.Add("<o>");
      list.Add(Lowered(*q, "oldvalue"));
      list.Add("<n>");
      list.Add(Lowered(*q, "newvalue"));
      lastDate = date;
    }
  }
  // The reader leaves out the last line of the list. Without this closing line it would drop the
  // last new value.
  list.Add("<end>");
  q->close();
}

// Walks the lines with the last marker as its state: a marker selects the section, and the lines
// after it are read as that section's data. Dates and cancellations open a change, fields and
// attachments go under the latest change, and values under the latest field.
std::unique_ptr<pugi::xml_document> TNexoTStructObj::MarkersToHistoryXML(
    const TStringList& list, const std::function<std::string(const std::string&)>& caption) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  // These start as null nodes. pugixml ignores additions to a null node, so a field line before
  // the first date line is dropped without an error.
  pugi::xml_node change, current, value;
  std::string section;
  int counter = 0;
  bool firstLine = true;
  // The closing line is not read. An empty list is handled apart because 0 - 1 would wrap round to
  // a huge count.
  const size_t last = list.Count() == 0 ? 0 : list.Count() - 1;
  for (size_t i = 0; i < last; ++i) {
    const std::string& line = list[i];
    if (IsHistoryMarker(line)) {
      section = line;
      firstLine = true;
      continue;
    }
    if (section == "<d>" || section == "<c>") {
      // The elements are numbered in list order: change1, change2 and so on.
      change = root.append_child(("change" + std::to_string(++counter)).c_str());
      current = change;
      const bool cancel = section == "<c>";
      const size_t comma = line.find(',');
      // A date line is cut at its first comma and the rest is the user, whereas a cancellation
      // line has remarks after the user and so needs its second part alone.
      change.append_attribute("modifieddate").set_value((cancel ? Item(line, 1) : line.substr(0, comma)).c_str());
      change.append_attribute("username")
          .set_value((cancel ? Item(line, 2) : comma == std::string::npos ? "" : line.substr(comma + 1)).c_str());
      const bool created = !cancel && i + 1 < list.Count() && list[i + 1] == "<nt>";
      change.append_attribute("newtrans").set_value(created ? "yes" : "no");
      if (cancel) {
        change.append_attribute("canceltrans").set_value("yes");
        change.text().set(AfterComma(line, 2).c_str());
      }
    } else if (section == "<a>") {
      current = change.append_child("attach");
      current.append_attribute("status").set_value(Item(line, 1).c_str());
      current.text().set(Item(line, 2).c_str());
    } else if (section == "<f>") {
      current = change.append_child("field");
      current.append_attribute("caption").set_value(caption(Item(line, 1)).c_str());
      current.append_attribute("rowno").set_value(Item(line, 2).c_str());
      current.append_attribute("delflag").set_value(Item(line, 3).c_str());
      current.append_attribute("parent_caption").set_value(Item(line, 4).c_str());
    } else if (section == "<o>" || section == "<n>") {
      // A value may span several lines: the first opens the element and the rest join it, so a
      // two-line old value gives one oldvalue with two l1 children.
      if (firstLine) value = current.append_child(section == "<o>" ? "oldvalue" : "newvalue");
      value.append_child("l1").text().set(line.c_str());
      firstLine = false;
    }
  }
  return doc;
}

std::string TNexoTStructObj::GetHistoryData(const std::string& S, const std::string& sxml) {
  TOperation op;
  op.servicename = "Get History data";
  op.required = {{"sessionid", "Sessionid not specified in LoadData"},
                 {"qvpapp", "qvpapp tag not specified in to GetHistoryData webservice"},
                 {"transid", "transid tag not specified in parameter"},
                 {"recordid", "recordid attribute not specified"}};
  op.asXML = true;
  op.completion = "GetHistoryData webservice completed";
  op.onFailure = [this](const std::string& message) {
    Trace("Error while evaluating - " + FormatError(message, true));
  };
  openConnect = false;
  return RunOperation(op, S, [&] {
    CheckSession({"Executing GetHistoryData webservice", "Received XML : " + TraceableRequest(S)});
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    const std::string recordid = CheckedRecordNumber(root.attribute("recordid").value());
    // Comes before the steps below, which work on the form built here: the refusal check, the
    // schema, the tracking flag and the captions.
    BuildAccessibleForm(transid, sxml);
    // A record the user's letter hides shows him none of its values, old or new.
    if (const std::string refusal = NexoDataObj->StoredReadRefusal(*dbCall, dbm->gf.strtofloatz(recordid));
        !refusal.empty())
      throw QvException(refusal);
    TStructDef& sd = Struct();
    const std::string schema = Trim(sd.SchemaName);
    // Both names go into the text of the statement, so anything but a plain identifier is refused.
    // An empty schema is allowed and leaves the table unqualified: schema main and form fdord give
    // main.fdordhistory.
    if (!IsPlainIdentifier(transid) || (!schema.empty() && !IsPlainIdentifier(schema)))
      throw QvException("The history table of " + transid + " cannot be named");
    const std::string prefix = schema.empty() ? transid : schema + "." + transid;
    TStringList list;
    if (sd.track_chng) {
      ReadTrackedChanges(list, prefix, recordid);
    } else {
      std::stringstream memo;
      // The record's whole history is one text here. If it is empty, the list holds just the
      // closing line and the answer is an empty root element.
      dbm->ReadMemo("ChangedValue", prefix + "history", "recordid = :recordid", memo,
                    {qv::sql::Param{"recordid", qv::sql::ParamType::Number, recordid}});
      if (!memo.str().empty()) {
        list.SetText(memo.str());
        // Lines stored with Windows line ends keep no carriage return.
        for (size_t i = 0; i < list.Count(); ++i)
          if (!list[i].empty() && list[i].back() == '\r') list[i].pop_back();
      }
      list.Add("<end>");
    }
    Trace("History Text : " + list.Text());
    // A name the form has no field for is shown as it is, so such a change still appears in the
    // history.
    const auto answer = MarkersToHistoryXML(list, [&](const std::string& name) {
      TFld* f = sd.GetField(name);
      return f ? Trim(f->Caption) : name;
    });
    std::ostringstream out;
    answer->document_element().print(out, "", pugi::format_raw);
    Trace("Result : ", out.str());
    return out.str();
  });
}

}  // namespace qv
