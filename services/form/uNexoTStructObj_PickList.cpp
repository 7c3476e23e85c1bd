// The pick-list query of a select field: the search value put into the
// field's statement through its dynamic-filter placeholders, the query opened
// through the validator with paging, and the pick-list JSON written from it.
// Search values stay data: they reach the statement as bound parameters
// ("qvp_dynamicfilter", "qvp_dynamicfilter1"), and an operator becomes SQL
// text only when it is one of the admitted comparison operators.
#include "services/form/uNexoTStructObj.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uStringList.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Rewrites the filter placeholders of a select field's statement into conditions, opens the query
// and writes its rows as pick-list JSON. Both PickDataToJSON and PickDataToJSONReuse go through
// PickDataJSON, which calls OpenPickListQuery when the query needs opening and then
// PickRowsToJSON. The search values are registered on the parser under fixed names, so a rewritten
// statement depends on the values of the latest rewrite on that parser. FastDataFlag changes both
// the default matching and the shape of the JSON.
size_t FindWord(const std::string& text, const std::string& word, size_t from = 0) {
  return LowerCase(text).find(LowerCase(word), from);
}

// The comparison is exact, so the caller trims the operator first. What passes here is later
// copied into the SQL text as it stands.
bool AdmittedComparison(const std::string& op) {
  for (const char* admitted : {"=", "<>", "!=", "<", "<=", ">", ">="})
    if (op == admitted) return true;
  return false;
}

}  // namespace

// Returns the operator trimmed and in lower case, the form the later comparisons expect: " Starts
// With " becomes "starts with". An empty operator is valid and means the default matching;
// anything outside the list throws.
std::string TNexoTStructObj::SearchOperator(const std::string& op) {
  const std::string o = LowerCase(Trim(op));
  if (o.empty() || o == "starts with" || o == "ends with" || o == "contains" || o == "between") return o;
  if (AdmittedComparison(o)) return o;
  throw QvException("The search operator \"" + op + "\" is not allowed; use =, <>, !=, <, <=, >, >=, "
                    "starts with, ends with, contains or between");
}

std::string TNexoTStructObj::ApplyDynamicFilter(const std::string& S, const std::string& value,
                                                const TStringList* pickfields, int position,
                                                const std::string& op, const std::string& value1) {
  return ApplyDynamicFilterOn(*dbCall->Parser, FastDataFlag, S, value, pickfields, position, op, value1);
}

// Takes the parser and the matching mode as parameters, so it can serve without the form's own
// dbCall; ApplyDynamicFilter passes the form's. The result is only the statement text, and the
// values have to be bound from the same parser.
std::string TNexoTStructObj::ApplyDynamicFilterOn(TEVAL& parser, bool lowerContains, const std::string& S,
                                                  const std::string& value, const TStringList* pickfields,
                                                  int position, const std::string& op, const std::string& value1) {
  // This return comes before the operator is checked, so a statement without a placeholder accepts
  // any operator and registers nothing.
  if (FindWord(S, "dynamicfilter") == std::string::npos) return S;
  if (value == "~") {
    // "~" asks for the whole list: the placeholders go, no filter is bound.
    std::string text = S;
    // After the erase the following text has moved up to pos, so the search goes on from the same
    // position.
    for (size_t pos = FindWord(text, "{dynamicfilter"); pos != std::string::npos; pos = FindWord(text, "{dynamicfilter", pos)) {
      const size_t close = text.find('}', pos);
      if (close == std::string::npos) throw QvException("Invalid SQL");
      text.erase(pos, close + 1 - pos);
    }
    return text;
  }
  const std::string o = SearchOperator(op);
  TGeneralFunctions& g = dbm->gf;
  // The filter value; an operator applies alike with the fast-data flag on
  // or off, and "between" binds its two values.
  // The like operators place the wildcards: the value is text to find as
  // typed.
  const auto literal = [&g](const std::string& v) { return LikeLiteralText(g.dbase, v); };
  // For the value "Ab" with no operator the filter is "%ab%" in fast-data mode; otherwise it is
  // "Ab%" in start-with mode and "%Ab%" in the others. The named like operators lower the value,
  // and "between" and the comparisons bind it without wildcards.
  std::string filter;
  if (o.empty()) {
    if (lowerContains)
      filter = "%" + literal(LowerCase(value)) + "%";
    else
      filter = g.PickListMode == plmStartwith ? literal(value) + "%" : "%" + literal(value) + "%";
  } else if (o == "starts with") {
    filter = literal(LowerCase(value)) + "%";
  } else if (o == "ends with") {
    filter = "%" + literal(LowerCase(value));
  } else if (o == "contains") {
    filter = "%" + literal(LowerCase(value)) + "%";
  } else {
    filter = LowerCase(value);
  }
  parser.RegisterOutsideVar("qvp_dynamicfilter", 'c', filter);
  // Only "between" sets the second variable; after other operators it keeps whatever an earlier
  // call left there.
  if (o == "between") parser.RegisterOutsideVar("qvp_dynamicfilter1", 'c', LowerCase(value1));
  const std::string& lw = g.SQLLower;
  std::string text = S;
  // The placeholders are counted by k, and the k-th one takes its column from the k-th pick field
  // entry, not from the text inside its braces. Position then chooses within that entry: 2 in
  // "custname,city" gives city.
  size_t k = 0;
  for (size_t pos = FindWord(text, "{dynamicfilter"); pos != std::string::npos;
       pos = FindWord(text, "{dynamicfilter", pos), ++k) {
    std::string column;
    if (position > 0 && pickfields && k < pickfields->Count())
      column = TGeneralFunctions::GetNthString((*pickfields)[k], position);
    const std::string target = lw + "(" + column + ")";
    std::string condition;
    if (o.empty() || o == "starts with" || o == "ends with" || o == "contains")
      condition = target + " like " + lw + "( :qvp_dynamicfilter )";
    else if (o == "between")
      condition = target + " between " + lw + "( :qvp_dynamicfilter ) and " + lw + "( :qvp_dynamicfilter1 )";
    else
      condition = target + " " + o + " " + lw + "( :qvp_dynamicfilter )";
    const size_t close = text.find('}', pos);
    if (close == std::string::npos) throw QvException("Invalid SQL");
    // "and" only when the statement itself has a where before the
    // placeholder: one inside a subquery or a literal does not count.
    const bool hasWhere =
        FindTopLevelPhrase(LowerSqlOutsideQuotes(std::string_view(text).substr(0, pos)), "where") != std::string::npos;
    // The test above sees the text as rewritten so far. In a statement without a where, the first
    // placeholder writes " where " and the second one finds it and writes " and ".
    const std::string replacement = (hasWhere ? " and " : " where ") + condition;
    text = text.substr(0, pos) + replacement + text.substr(close + 1);
    // Moves past the inserted condition, so the search does not read it again.
    pos += replacement.size();
  }
  return text;
}

// Always closes and reopens the field's own query, creating it on first use. The search column is
// a caption as the user sees it, and its place in the caption list becomes the column position in
// the pick fields.
void TNexoTStructObj::OpenPickListQuery(TFld* fd, const std::string& searchColumn, const std::string& value,
                                        const std::string& op, const std::string& value1) {
  Trace("Geting PickList SQL result");
  int position = 0;
  // A blank search column means the first one. With the captions Name and Town, "town" gives
  // position 2; a caption that is not found leaves 0, which names no column.
  if (Trim(searchColumn).empty()) {
    position = 1;
  } else if (fd->pickcaptions) {
    for (size_t i = 0; i < fd->pickcaptions->Count(); ++i)
      if (LowerCase(Trim((*fd->pickcaptions)[i])) == LowerCase(searchColumn)) {
        position = static_cast<int>(i) + 1;
        break;
      }
  }
  if (!fd->QSelect) fd->QSelect = dbm->GetXDS();
  fd->QSelect->close();
  std::string S = fd->SQL ? fd->SQL->Text() : std::string();
  if (FindWord(S, "dynamicfilter") != std::string::npos && fd->pickfields && fd->pickfields->Count() > 0)
    S = ApplyDynamicFilter(S, value, fd->pickfields.get(), position, op, value1);
  fd->QSelect->SetSqlText(S);
  TValidate& v = *dbCall->Validate;
  // Set on every open, to the text or to empty, because the validator is shared by the form's
  // fields and would otherwise keep the statement of the field before.
  v.DynamicSQL = fd->DynamicParams ? S : std::string();
  if (FastDataFlag) v.NonDynamicFilterSQL = false;
  v.QueryOpen(*fd->QSelect, 1, "0", value);
  Trace("Geting PickList SQL result over");
}

// Returns a fragment for PickDataJSON to embed, or an empty text when no row has anything to
// display. In fast mode each row is an object; otherwise the rows form one text, such as
// "1^Red~2^Blue" with keys and "Red~Blue" without.
std::string TNexoTStructObj::PickRowsToJSON(TFld* fd, TXDS& q, int column) {
  if (!q.Active() || q.isempty()) return {};
  // Fill data only for the searches; the dependent-field refresh has none.
  std::vector<std::string> fillNames, fillColumns;
  if (FastDataFlag && (servicename == "GetSearchResult" || servicename == "AutoGetSearchResult") &&
      fd->Dependents && fd->Dependents->Count() > 0)
    GetFillFieldColumns(fd, q, fillNames, fillColumns);
  std::string rows;
  // Counts the rows written, not the rows read, so no separator comes first when the leading rows
  // are skipped for an empty display.
  size_t kept = 0;
  for (q.first(); !q.eof(); q.next()) {
    std::string display = column < static_cast<int>(q.FieldCount()) ? q.Fields(column).AsString() : "";
    // Line breaks and double quotes are replaced before the JSON escaping, so the client receives
    // <br> and ^^dq in their place.
    display = ReplaceText(ReplaceText(ReplaceText(display, "\n", "<br>"), "\r", "<br>"), "\"", "^^dq");
    if (display.empty()) continue;
    const std::string key = fd->SourceKey ? q.Fields(0).AsString() : std::string();
    if (FastDataFlag) {
      rows += std::string(kept ? "," : "") + "{\"i\":\"" + JsonEscaped(display) + "\",\"v\":\"" + JsonEscaped(key) + "\"";
      if (!fillNames.empty()) {
        std::string fill;
        for (size_t k = 0; k < fillNames.size(); ++k) {
          const std::string v = q.fieldbyname(fillColumns[k]).AsString();
          // An empty value leaves out its "~": city Rome with an empty zip gives "city~Rome^zip^",
          // and the last "^" is cut below. The names list written after the loop keeps its
          // trailing "^".
          fill += fillNames[k] + (v.empty() ? "" : "~" + v) + "^";
        }
        fill.pop_back();
        rows += ",\"d\":\"" + JsonEscaped(fill) + "\"";
      }
      rows += "}";
    } else {
      rows += std::string(kept ? "~" : "") + (fd->SourceKey ? key + "^" + display : display);
    }
    ++kept;
  }
  if (!kept) return {};
  if (FastDataFlag) {
    std::string dfname;
    for (const std::string& n : fillNames) dfname += n + "^";
    return "{\"dfname\":\"" + JsonEscaped(dfname) + "\"},{\"data\":[" + rows + "]}";
  }
  return "{\"fvalue\":\"" + JsonEscaped(rows) + "\"}";
}

std::string TNexoTStructObj::PickDataJSON(TFld* fd, std::string name, const std::string& value,
                                          const std::string* idUpdate, TXDS* q, bool reuse, const std::string& op) {
  TGeneralFunctions& g = dbm->gf;
  std::string rows;
  if (q) {
    // The rows are read from q while the open works on fd->QSelect, so the caller has to pass the
    // field's own query here.
    if (!reuse || !q->Active()) OpenPickListQuery(fd, name, value, op, "");
    // Filled in only after the open, because there a blank name selects the first column, while
    // the field name would be looked up among the captions.
    if (name.empty()) name = fd->FieldName;
    rows = PickRowsToJSON(fd, *q, fd->SourceKey ? 1 : 0);
  }
  // The total is read from the shared functions object after any open. With no query, or with one
  // reused, it is the count already held there.
  const std::string count = std::to_string(g.pagination_totalrows);
  std::string json;
  // The idupdate entry goes out only together with rows; an empty result carries just the count
  // and the name.
  if (!rows.empty())
    json = "{\"pickdata\":[{\"rcount\":\"" + count + "\"}," +
           (idUpdate ? "{\"idupdate\":\"" + JsonEscaped(*idUpdate) + "\"}," : std::string()) + "{\"fname\":\"" +
           JsonEscaped(name) + "\"}," + rows + "]}";
  else
    json = "{\"pickdata\":[{\"rcount\":\"" + count + "\"},{\"fname\":\"" + JsonEscaped(name) + "\"}]}";
  Trace("JSon String : " + json);
  if (q && q->Active() && !q->isempty()) q->last();
  return json;
}

std::string TNexoTStructObj::PickDataToJSON(TFld* fd, const std::string& name, const std::string& value,
                                            const std::string& idUpdate, TXDS* q) {
  return PickDataJSON(fd, name, value, &idUpdate, q, false);
}

// An active query is read again from its first row without being reopened, so value has no effect
// on the rows then. An inactive query is opened as in PickDataToJSON.
std::string TNexoTStructObj::PickDataToJSONReuse(TFld* fd, const std::string& name, const std::string& value,
                                                 const std::string& idUpdate, TXDS* q) {
  return PickDataJSON(fd, name, value, &idUpdate, q, true);
}

}  // namespace qv
