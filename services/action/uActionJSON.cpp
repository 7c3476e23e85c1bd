#include "services/action/uActionJSON.h"

#include <cstdio>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uDoDebug.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace qv {

void WriteFormActionJSON(TDbCall& e, TNexoDataObj& d, bool sendRecIds, TDoDebug& trace) {
  trace.Msg("Action JSON");
  TStructDef& sd = *e.Struct;
  TStoreData& store = *e.StoreData;
  d.act_fgname = e.act_fgname;
  d.fg_record_count = e.fg_record_count;
  d.activerow = e.activerow;
  for (const auto& frame : sd.frames) frame->HasDataRows = store.RowCount(frame->FrameNo) >= 1;
  d.jsonstr.clear();
  int lastFrame = 0;
  size_t i = 0;
  while (i < sd.flds.size()) {
    TFld* f = sd.flds[i].get();
    if (f->FrameNo != lastFrame) {
      lastFrame = f->FrameNo;
      if (f->AsGrid) {
        const int next = d.GridToJSON(f->FrameNo, false, true, e.activerow);
        // A writer that answers no later index must not stall the walk.
        i = next > static_cast<int>(i) ? static_cast<size_t>(next) : i + 1;
        continue;
      }
    }
    for (size_t k = 0; k < f->DataRows.Count(); ++k) {
      int at = -1;
      if (!TryTextToInt(f->DataRows[k], at) || at < 0 || static_cast<size_t>(at) >= store.FieldList.size())
        continue;
      TFieldRec* rec = store.FieldList[static_cast<size_t>(at)].get();
      if (rec->RowNo >= 0 && rec->ClientNotify) d.FieldToJSON(f, rec, -1);
    }
    ++i;
  }
  if (sendRecIds) {
    for (const auto& frame : sd.frames)
      if (frame->jsonstr.empty()) d.DCToJSON(frame->FrameNo, -1);
  }
  d.EndDataJSON();
  d.AppendProcessNodes(sd);
  trace.Msg("Action JSON Completed");
}

std::string RowRefreshValue(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const char next = i + 1 < value.size() ? value[i + 1] : '\0';
    if (c == '\r' && next == '\n') {
      out += ' ';
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (c == '\\' && next == '"') {
      out += "\\\\\\\\\\\"";
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\'') {
      out += "\\'";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> RowValuesAfterRun(pugi::xml_node row, TEVAL& parser) {
  std::vector<std::string> values;
  for (pugi::xml_node col = row.first_child(); col; col = col.next_sibling()) {
    if (col.type() != pugi::node_element) continue;
    const std::string name = col.name();
    values.push_back(LowerCase(name) == "recordid" ? std::string() : parser.GetVarValue(name));
  }
  return values;
}

std::string WriteRowRefreshJSON(pugi::xml_node rows, const std::vector<std::vector<std::string>>& valuesAfterRun,
                                TDoDebug& trace) {
  trace.Msg("Executing  ActionJSONforIviews");
  std::string result;
  bool anyRow = false;
  std::string joined;
  size_t r = 0;
  for (pugi::xml_node row = rows.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    anyRow = true;
    const std::vector<std::string>* taken = r < valuesAfterRun.size() ? &valuesAfterRun[r] : nullptr;
    ++r;
    std::string members;
    size_t c = 0;
    for (pugi::xml_node col = row.first_child(); col; col = col.next_sibling()) {
      if (col.type() != pugi::node_element) continue;
      const std::string name = col.name();
      std::string value = taken && c < taken->size() ? (*taken)[c] : std::string();
      ++c;
      if (value.empty()) value = col.text().get();
      value = RowRefreshValue(value);
      trace.Msg("Registered Value : name = " + name + " value=" + value);
      if (!members.empty()) members += ",";
      members += "\"" + name + "\":\"" + value + "\"";
    }
    if (!joined.empty()) joined += ",";
    joined += "{" + members + "}";
  }
  if (anyRow) result = "{\"rowrefresh\":\"true\",\"row\":[" + joined + "]}";
  trace.Msg("Executing  ActionJSONforIviews completed");
  return result;
}

}  // namespace qv
