// The print SQLs of a Word print form and the expression set of a print
// document.
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "database/uSqlClauses.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "output/uMSWord.h"

namespace qv {

namespace {

// Digits may come first, so "007" passes and keeps its zeros; a blank, dot, sign or quote fails.
// The unsigned char matters: isalnum is undefined for negative values.
bool IsPlainName(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

}  // namespace

// Moves the text piece by piece from rest to done, replacing each {name} by its value. A value
// that itself holds "{b}" is therefore inserted as text and not expanded. An opening brace without
// a closing one raises; a lone closing brace is kept.
std::string TMSWord::ReplaceBraceVars(const std::string& text) const {
  std::string done;  // already substituted: never scanned again
  std::string rest = text;
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string::npos) return done + rest;
    const size_t close = rest.find('}', open + 1);
    if (close == std::string::npos) throw QvException("Invalid sql " + text);
    const std::string name = rest.substr(open + 1, close - open - 1);
    done.append(rest, 0, open);
    const std::string value = VarValue(name);
    // The quotes passed so far decide how the value may stand. In "where n = '{x}'" done ends
    // after one open quote, so x goes in as literal text. The quotes around the built literal are
    // cut off because the SQL already has its own.
    if (OddQuotes(done)) {
      // Inside a literal: the value stays one literal of the engine.
      const std::string literal = QuotedSqlText(dbm && dbm->Connection ? dbm->Connection->DbType : "", value);
      done += literal.substr(1, literal.size() - 2);
    } else {
      // Outside quotes only nothing, a plain name or a number may stand. "items" and "12" go in as
      // typed, "-2.5" is rewritten through FloatToText, and "a b" raises.
      const std::string trimmed = Trim(value);
      double number = 0;
      if (trimmed.empty() || IsPlainName(trimmed)) done += trimmed;
      else if (TryTextToFloat(trimmed, number)) done += FloatToText(number);
      else
        throw QvException("The value of " + name + " cannot stand in the print SQL outside quotes: " + value);
    }
    rest.erase(0, close + 1);
  }
}

// Runs one SQL and adds its result to the field list, one entry per field and row. Errors are not
// caught here, so they end the caller's print step.
void TMSWord::LoadPrintSQL(const std::string&, const std::string& SQLText) {
  gf();  // raises without a database manager
  TDBManager& db = *dbm;
  std::unique_ptr<TXDS> q = db.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(SQLText);
  Trace(">>Opening Sql");
  Trace(SQLText);
  Trace(">>Replacing Param Values");
  // Braces are replaced in the text itself, before the parameter names are read from the final
  // SQL; parameters are bound as values afterwards.
  if (SQLText.find('{') != std::string::npos) q->SetSqlText(ReplaceBraceVars(SQLText));
  const std::vector<std::string>& names = q->GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string value = VarValue(names[i]);
    const std::string type = VarType(names[i]);
    Trace(names[i] + "=" + value);
    // An empty numeric value is bound as 0; other types keep the empty text.
    if (value.empty() && type == "n") value = "0";
    q->AssignParam(static_cast<int>(i), value, type);
  }
  q->open();
  const int defaultDecimals = DefaultDecimals.empty() ? 0 : TextToInt(DefaultDecimals);
  // Rows count from 1 for each SQL, and an empty result adds nothing.
  int row = 1;
  for (q->first(); !q->eof(); q->next(), ++row) {
    for (size_t c = 0; c < q->FieldCount(); ++c) {
      const TXField field = q->Fields(c);
      const std::string kind = TGeneralFunctions::GetDataType(field.DataType());
      std::string type = "c";
      int decimals = 0;
      if (kind == "Numeric") {
        type = "n";
        decimals = defaultDecimals;
        // A field's own setting goes before the default: for Amount the variable amountdecimals is
        // read, and "3" there gives 3 decimals. Without it the default stays.
        const std::string own = Trim(VarValue(LowerCase(field.FieldName()) + "decimals"));
        if (!own.empty() && !TryTextToInt(own, decimals))
          throw QvException("The decimals of " + field.FieldName() + " are not a whole number: " + own);
      } else if (kind == "Date") {
        type = "d";
      }
      AddToList(field.FieldName(), row, type, field.AsString(), decimals);
    }
  }
  q->close();
}

// The SQLs are the child elements of the root's first child, run in document order. Blank ones are
// skipped, and an empty document runs nothing, since pugixml's null nodes have no children.
void TMSWord::LoadPrintSQLs() {
  pugi::xml_node sqls = PrintSQLS.document_element().first_child();
  int i = 0;
  for (pugi::xml_node sql = sqls.first_child(); sql; sql = sql.next_sibling()) {
    if (sql.type() != pugi::node_element) continue;
    const std::string text = sql.text().get();
    if (!Trim(text).empty()) LoadPrintSQL(std::to_string(i), text);
    ++i;
  }
}

// Replaces the contents of ExprSetList with the stored set of DocName. Without a stored record the
// list stays as it was.
void TMSWord::LoadExprSet(const std::string&, const std::string& DocName) {
  if (!ExprSetList) throw QvException("The expression set of " + DocName + " has no list to load into");
  gf();  // raises without a database manager
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("Select * from PRINTSEXPR where name = :t");
  q->AssignParam(0, DocName, "c");
  q->open();
  if (!q->isempty()) {
    ExprSetList->SetText(q->fieldbyname("props").AsString());
    const std::string header = "{beforeprintdoc " + DocName + "}";
    bool present = false;
    // The comparison ignores blanks around the line. A set that already has this header is left as
    // loaded; otherwise the header is added at the end.
    for (const std::string& line : ExprSetList->Items()) present = present || SameText(Trim(line), header);
    if (!present) {
      std::vector<std::string> kept;
      bool keep = false;
      for (const std::string& line : ExprSetList->Items()) {
        std::string t = Trim(line);
        if (!t.empty() && t[0] == '{') {
          t = LowerCase(t);
          keep = false;
        }
        if (t == header) keep = true;
        else if (keep) kept.push_back(t);
      }
      ExprSetList->Add(header);
      for (std::string& line : kept) ExprSetList->Add(std::move(line));
    }
  }
  q->close();
}

}  // namespace qv
