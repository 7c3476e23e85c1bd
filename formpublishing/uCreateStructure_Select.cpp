// TCreateStructure: the selection sources of fields that select their value
// from a list, a form, an SQL text or an API, and the dynamic-filter columns
// named in a selection SQL.
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// Turns the selection columns of one field row into children of that field's a7 node. Each of the
// four SetSelectFrom methods serves one mode of entry: it writes the details common to them
// through CommonDetails and marks the kind of source in the stype of a26. The list, form and SQL
// modes also write the choices and throw a QvRefusal when these are missing. FormService() changes
// which attributes are written and when a normalized source is demanded. The SQL mode alone uses
// the shared DynamicList, which GetDynamicData fills and which is then copied into a63.
std::string WindowSize(TXDS& ds, const char* column) {
  const std::string v = Column(ds, column);
  return v.empty() ? "0" : v;
}

// The window size, autoselect and refresh children every select mode writes.
void CommonDetails(pugi::xml_node a7, TXDS& ds) {
  // Height goes to a21 and width to a20, which is easy to swap: a 300 wide and 200 high window
  // gives a21 200 and a20 300.
  SetChild(a7, "a21", WindowSize(ds, "windowheight"));
  SetChild(a7, "a20", WindowSize(ds, "windowwidth"));
  SetChild(a7, "a23", TrueFalse(Column(ds, "autoselect")));
  SetChild(a7, "a24", TrueFalse(Column(ds, "refresh")));
}

// The flag is turned round: "TRUE" in any case gives "f", while an empty or other value gives "t".
const char* ComboText(TXDS& ds) { return LowerCase(Column(ds, "combobox")) == "true" ? "f" : "t"; }

// Looks for the attribute first, because append_attribute would add a second one of the same name
// and the element would no longer be well-formed.
void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

// Reuses a child the node already has, so attributes set on it earlier survive and no twin
// appears.
pugi::xml_node ChildOf(pugi::xml_node node, const char* name) {
  pugi::xml_node child = node.child(name);
  return child ? child : node.append_child(name);
}

// Anything but an empty value or "false" counts as yes, so "T" and "yes" both switch normalized
// saving on.
bool SavesNormalized(TXDS& ds) {
  const std::string v = LowerCase(Column(ds, "savenormalized"));
  return v != "false" && !v.empty();
}

// The table is tested first, so a row lacking both is refused for its table.
void CheckNormalizedSource(const std::string& table, const std::string& field) {
  if (table.empty()) throw QvRefusal("Source Table can't' be left Empty...!");
  if (field.empty()) throw QvRefusal("Source Field can't' be left Empty...!");
}

// A select field without its choices would take any value: its source must
// be there, as a fill field's parent must.
void CheckChoices(const std::string& source, const char* what) {
  if (Trim(source).empty()) throw QvRefusal(std::string("Values not found for ") + what + " in the Field View");
}

}  // namespace

void TCreateStructure::SetSelectFromList(pugi::xml_node a7, TXDS& ds) {
  CommonDetails(a7, ds);
  const std::string values = Column(ds, "listvalues");
  // Testing the first item is enough, since the loop below stops at the first empty one: ",a"
  // would write no choice at all and is refused.
  CheckChoices(TGeneralFunctions::GetNthString(values, 1, ','), "the list values (def_list)");
  pugi::xml_node a25 = ChildOf(a7, "a25");
  // An empty item ends the list, whether it lies past the end or between two commas. "a, b,,d"
  // gives "a" and " b", with the blank kept and d left out.
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(values, i, ',');
    if (item.empty()) break;
    SetText(a25.append_child("l"), item);
  }
  SetAttr(ChildOf(a7, "a26"), "stype", "list");
}

void TCreateStructure::SetSelectFromForm(pugi::xml_node a7, TXDS& ds) {
  const std::string field = Column(ds, "selectfield");
  const std::string table = Column(ds, "source_table");
  SetChild(a7, "a18", Column(ds, "datasource"));
  CommonDetails(a7, ds);
  SetChild(a7, "a40", Column(ds, "selectform"));
  pugi::xml_node a26 = ChildOf(a7, "a26");
  // The form service always writes the normalized source.
  if (FormService() || SavesNormalized(ds)) {
    CheckNormalizedSource(table, field);
    SetAttr(a26, "table", table);
    SetAttr(a26, "cap", Column(ds, "fromtransid"));
    SetAttr(a26, "stype", "tstruct");
    SetAttr(a26, "scol", "1");
  } else {
    // Written out as empty rather than skipped, so that values already on a26 cannot remain beside
    // scol 0.
    SetAttr(a26, "table", "");
    SetAttr(a26, "cap", "");
    SetAttr(a26, "stype", "tstruct");
    SetAttr(a26, "scol", "0");
  }
  SetText(a26, field);
  // Runs after the source check, so a normalized form lacking both table and SQL is refused for
  // the table.
  CheckChoices(Column(ds, "sql"), "the SQL (v_sql)");
  pugi::xml_node a22 = ChildOf(a7, "a22");
  SetAttr(a22, "txt", ComboText(ds));
  SetText(a22.append_child("l"), TGeneralFunctions::FindAndReplace(Column(ds, "sql"), "\r\n", " "));
}

void TCreateStructure::SetSelectFromSQL(pugi::xml_node a7, TXDS& ds) {
  const std::string field = Column(ds, "sourcefield");
  const std::string table = Column(ds, "source_table");
  const std::string master = Column(ds, "mastertstruct");
  const std::string masterField = Column(ds, "masterfield");
  CommonDetails(a7, ds);
  SetChild(a7, "a40", table);
  pugi::xml_node a26 = ChildOf(a7, "a26");
  const bool formService = FormService();
  if (SavesNormalized(ds)) {
    CheckNormalizedSource(table, field);
    SetAttr(a26, "table", table);
    SetAttr(a26, "cap", Column(ds, "fromtransid"));
    // A normalized source is its own master field; otherwise the row's masterfield column is
    // taken. The form service gets neither this attribute nor mastertstruct.
    if (!formService) SetAttr(a26, "masterfield", field);
    SetAttr(a26, "scol", "1");
  } else {
    SetAttr(a26, "table", "");
    SetAttr(a26, "cap", "");
    if (!formService) SetAttr(a26, "masterfield", masterField);
    SetAttr(a26, "scol", "0");
  }
  SetAttr(a26, "stype", "sql");
  if (!formService) SetAttr(a26, "mastertstruct", master);
  SetText(a26, field);
  // Trimmed before the line breaks become blanks. The check, the a22 text and the filter search
  // below all use this one text.
  const std::string sql = TGeneralFunctions::FindAndReplace(Trim(Column(ds, "sql")), "\r\n", " ");
  CheckChoices(sql, "the SQL (v_sql)");
  pugi::xml_node a22 = ChildOf(a7, "a22");
  SetAttr(a22, "txt", ComboText(ds));
  SetText(a22.append_child("l"), sql);

  // Each field lists only the dynamic-filter columns of its own SQL.
  DynamicList->Clear();
  GetDynamicData(sql);
  pugi::xml_node a63 = ChildOf(a7, "a63");
  // Empties a63 first, so an SQL without a filter leaves it there with no columns.
  a63.remove_children();
  for (const std::string& column : DynamicList->Items())
    a63.append_child("l").append_attribute("cn") = column.c_str();
}

void TCreateStructure::SetSelectFromAPI(pugi::xml_node a7, TXDS& ds) {
  CommonDetails(a7, ds);
  // The API details go onto a22 if the field has one, otherwise onto a7 itself.
  pugi::xml_node target = a7.child("a22") ? a7.child("a22") : a7;
  SetAttr(target, "txt", ComboText(ds));
  SetAttr(target, "stype", Column(ds, "modeofentry"));
  if (!FormService()) SetAttr(target, "apiname", Column(ds, "execapidefname"));
  const std::pair<const char*, const char*> columns[] = {
      {"url", "execapiurl"},          {"paramstr", "execapiparameterstring"},
      {"headerstr", "execapiheaderstring"}, {"reqstr", "execapirequeststring"},
      {"mapname", "apifieldname"},    {"restype", "apiresponsetype"},
      {"resformat", "apiresponseformat"}};
  for (const auto& [attr, column] : columns) SetAttr(target, attr, Column(ds, column));
  SetAttr(ChildOf(a7, "a26"), "stype", "api");
}

// Adds to DynamicList the columns named in the first {dynamicfilter...} token, so the caller
// clears the list beforehand. It returns true with or without a token; a failure comes out as an
// exception. For "{DynamicFilter~c1, c2}" the cut after 14 characters leaves "~c1, c2", and the
// part behind the tilde gives "c1" and " c2".
bool TCreateStructure::GetDynamicData(const std::string& sql) {
  try {
    const std::string lower = LowerCase(sql);
    const size_t at = lower.find("{dynamicfilter");
    if (at == std::string::npos) return true;
    // Found in the lower-case copy but cut from the original, so column names keep their case.
    // This relies on LowerCase not changing the length.
    std::string token = sql.substr(at);
    const size_t close = token.find('}');
    // Without a closing brace the token becomes empty and adds no column.
    token = Trim(close == std::string::npos ? std::string() : token.substr(0, close));
    // The lengths of "{dynamicfilterword" and "{dynamicfilter". "{dynamicfilterwordc3}" thus
    // leaves "c3", which needs no tilde.
    const size_t drop = LowerCase(token).find("dynamicfilterword") != std::string::npos ? 18 : 14;
    token = token.size() > drop ? token.substr(drop) : std::string();
    const size_t tilde = token.find('~');
    if (tilde != std::string::npos) token = token.substr(tilde + 1);
    for (int i = 1;; ++i) {
      const std::string item = TGeneralFunctions::GetNthString(token, i, ',');
      if (item.empty()) break;
      DynamicList->Add(item);
    }
    return true;
  } catch (...) {
    const std::string message = CurrentFailureText();
    Trace(gf().Qvp_logstr + "\\uSelect\\GetDynamicData - " + message);
    // Columns added before the failure are dropped, so no half-read list is left behind.
    DynamicList->Clear();
    throw QvException(message);
  }
}

}  // namespace qv
