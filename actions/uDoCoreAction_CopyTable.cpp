// TDoCoreAction: writing one row of a table from the core parser's
// variables, inserted when no row has its key and updated otherwise. The
// keys are bound values in the read and in the update alike; table and key
// names must be plain names, since they become SQL text.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// A table or column name: letters, digits and "_", with one "." after a schema.
const std::string& PlainName(const std::string& name, const char* what) {
  // Without a dot, substr(0, npos) checks the whole name. In "a.b.c" the part after the first dot
  // is "b.c", whose second dot makes the name fail.
  const size_t dot = name.find('.');
  const bool plain = !name.empty() && TGeneralFunctions::IsAlphaNumeric(name.substr(0, dot)) &&
                     (dot == std::string::npos ||
                      (dot + 1 < name.size() && TGeneralFunctions::IsAlphaNumeric(name.substr(dot + 1))));
  if (!plain || name.find(' ') != std::string::npos)
    throw QvException("Invalid " + std::string(what) + " name " + name + " for copying to a table");
  // The name is handed back unchanged so that a caller can check it in the middle of building SQL.
  return name;
}

// The text after " WHERE " of a read statement ("" when it has none).
std::string ConditionOf(const std::string& sql) {
  // The 7 is the length of " WHERE ". "SELECT * FROM COPYA WHERE CODE = :v1" gives "CODE = :v1",
  // which CopyToTable reuses for its update.
  const size_t at = sql.find(" WHERE ");
  return at == std::string::npos ? std::string() : sql.substr(at + 7);
}

// The submit type of a variable's value: "d" for a date, "c" otherwise.
const char* SubmitType(const std::string& letter) { return letter == "d" ? "d" : "c"; }

}  // namespace

// One write dataset, made at first use, serves both CopyToTable and PostToTable, so each row must
// be posted before the next begins.
TXDS& TDoCoreAction::WriteDataset() {
  if (!CopyPost) CopyPost = dbm().GetXDS();
  return *CopyPost;
}

// Datasets are found by exact name, letter case included, and kept between calls. That is how a
// statement prepared by InitCopyToTable reaches CopyToTable.
TXDS& TDoCoreAction::GetCopyTable(const std::string& table) {
  for (const auto& dataset : CopyTables)
    if (dataset->Name == table) return *dataset;
  CopyTables.push_back(dbm().GetXDS());
  CopyTables.back()->Name = table;
  return *CopyTables.back();
}

// Prepares one read statement per table and must run before CopyToTable, which relies on the
// statements and on CopyRecordIds. The first empty name ends the list.
void TDoCoreAction::InitCopyToTable(const std::string& CTableNames) {
  for (int i = 1;; ++i) {
    const std::string t = Trim(TGeneralFunctions::GetNthString(CTableNames, i));
    if (t.empty()) break;
    PlainName(t, "table");
    // This variable holds the names of the key columns, not their values: copya_ID = "code" leads
    // to "WHERE CODE = :v1". The values are read at each copy.
    const std::string keys = CoreParser->GetVarValue(t + "_ID");
    CopyTable = &GetCopyTable(t);
    // This ends the whole call, not just this table. No second entry is added to CopyRecordIds,
    // whose positions must stay in step with the table list.
    if (!CopyTable->GetSqlText().empty()) break;  // prepared before
    CopyRecordIds.Add(keys);
    std::string sql = "SELECT * FROM " + UpperCase(t) + " WHERE ";
    if (keys.empty()) {
      sql += t + "ID = 0";  // no row matches: the copy always inserts
    } else {
      for (int j = 1;; ++j) {
        const std::string k = Trim(TGeneralFunctions::GetNthString(keys, j));
        if (k.empty()) break;
        if (j > 1) sql += " AND ";
        // Parameters are numbered in key order, because CopyToTable assigns them by position.
        sql += UpperCase(PlainName(k, "key")) + " = :v" + std::to_string(j);
      }
    }
    CopyTable->SetSqlText(sql);
  }
}

// Takes the tables in the order given to InitCopyToTable, since keys and NoAppend letters are
// matched by position and not by name. Each table is read by its key first, and the result decides
// between insert and update.
void TDoCoreAction::CopyToTable(const std::string& CTableNames) {
  TDunmereEVAL& parser = *CoreParser;
  for (int i = 1;; ++i) {
    const std::string t = Trim(TGeneralFunctions::GetNthString(CTableNames, i));
    if (t.empty()) break;
    PlainName(t, "table");
    const std::string keys = static_cast<size_t>(i) <= CopyRecordIds.Count() ? CopyRecordIds[i - 1] : "";
    CopyTable = &GetCopyTable(t);
    TXDS& post = WriteDataset();
    const std::string condition = ConditionOf(CopyTable->GetSqlText());
    for (int j = 1;; ++j) {
      const std::string k = Trim(TGeneralFunctions::GetNthString(keys, j));
      if (k.empty()) break;
      CopyTable->AssignParam(j - 1, parser.GetVarValue(k), "c");
    }
    // The dataset is reused from copy to copy, so it is closed and opened again to read with the
    // key values just assigned.
    CopyTable->close();
    CopyTable->open();
    if (CopyTable->isempty()) {
      // NoAppend holds one letter per table: "FT" lets the first table insert and skips a missing
      // row in the second. A table beyond its end may insert.
      if (static_cast<size_t>(i) <= NoAppend.size() && NoAppend[i - 1] == 'T') {
        CopyTable->close();
        continue;
      }
      post.Append(t);
      post.Submit(t + "id", FloatToFixedText(dbm().Gen_id(dbm().Connection)), "n");
    } else {
      // The update carries the condition of the read and the same bound values, so it addresses
      // the row that was just found.
      post.Edit(t, condition, CopyTable->BoundParams());
    }
    for (size_t c = 0; c < CopyTable->FieldCount(); ++c) {
      const std::string column = LowerCase(CopyTable->Fields(c).FieldName());
      std::string value = parser.GetVarValue(column);
      // LastVarType describes the latest lookup, so it must be taken before another GetVarValue
      // call.
      const std::string letter = parser.LastVarType;
      if (letter.empty()) continue;  // no such variable
      // "1,234.5" becomes "1234.5". SubmitType marks numbers as "c", so the value goes out as text
      // and must already be free of separators.
      if (letter == "n") value = gf().RemoveCommas(value);
      post.Submit(column, value, SubmitType(letter));
    }
    post.Post();
    CopyTable->close();
  }
}

// Writes one row described by the node: the primary attribute names the key columns, and child
// elements give the values, either literally or as ":variable". It needs no InitCopyToTable, as it
// builds its own read statement.
void TDoCoreAction::PostToTable(pugi::xml_node node) {
  Error_msg.clear();
  const std::string primary = node.attribute("primary").value();
  const std::string table = node.attribute("table").value();
  if (table.empty()) return;
  PlainName(table, "table");
  // The match is exact: "true" in lower case leaves inserting allowed.
  const bool noappend = std::string_view(node.attribute("noappend").value()) == "True";
  TDunmereEVAL& parser = *CoreParser;

  // postRead_ owns the dataset and CopyTable merely points to it, so a new post replaces the
  // dataset of the one before.
  postRead_ = dbm().GetXDS();
  CopyTable = postRead_.get();
  std::string sql = "SELECT * FROM " + UpperCase(table) + " WHERE ";
  std::string condition;
  if (primary.empty()) {
    sql += table + "ID = 0";
    condition = table + "id=0";
  } else {
    for (int j = 1;; ++j) {
      const std::string k = Trim(TGeneralFunctions::GetNthString(primary, j));
      if (k.empty()) break;
      PlainName(k, "key");
      if (j > 1) sql += " AND ";
      sql += k + " = :" + k;
    }
  }
  CopyTable->SetSqlText(sql);
  // Each key is bound in the read and, by the same name, in the update.
  const std::vector<std::string> keys = CopyTable->GetParamNames();
  // For primary "qty,code" the read has "qty = :qty AND code = :code", and this loop builds
  // "qty=:qty and code=:code" for the update while it binds the values.
  for (size_t j = 0; j < keys.size(); ++j) {
    const std::string& key = keys[j];
    const std::string text = ChildText(node, key.c_str());
    // The letter starts at "c" for each key, so a literal is not bound with the type left by an
    // earlier variable.
    std::string value = text, letter = "c";
    if (!text.empty() && text.front() == ':') {
      value = parser.GetVarValue(text.substr(1));
      letter = parser.LastVarType;
    }
    // Dates are brought into the parser's own text form. One that cannot be read is logged and
    // replaced by the dummy date, and the post goes on.
    if (letter == "d") {
      try {
        value = parser.DateText(parser.TextToDateValue(value));
      } catch (const std::exception& e) {
        LogError("PostToTable", e.what());
        value = gf().DummyDate;
      }
    }
    CopyTable->AssignParam(static_cast<int>(j), value, letter);
    if (j) condition += " and ";
    condition += key + "=:" + key;
  }

  CopyTable->open();
  TXDS& post = WriteDataset();
  // With noappend a missing row also takes the update branch, where the condition matches nothing
  // and the table stays as it is.
  if (CopyTable->isempty() && !noappend) {
    post.Append(table);
    if (CopyTable->findfield(table + "id"))
      post.Submit(table + "id", FloatToFixedText(dbm().Gen_id(dbm().Connection)), "n");
  } else {
    post.Edit(table, condition, CopyTable->BoundParams());
  }
  for (size_t c = 0; c < CopyTable->FieldCount(); ++c) {
    const std::string column = LowerCase(CopyTable->Fields(c).FieldName());
    // XML names are case-sensitive and the column name was lowered, so a child element must be
    // written in lower case to be found.
    const pugi::xml_node child = node.child(column.c_str());
    if (!child) continue;
    const std::string text = NodeText(child);
    if (!text.empty() && text.front() == ':') {
      std::string value = parser.GetVarValue(text.substr(1));
      const std::string letter = parser.LastVarType;
      if (letter.empty()) continue;  // no such variable
      if (letter == "n") value = gf().RemoveCommas(value);
      post.Submit(column, value, SubmitType(letter));
    } else {
      post.Submit(column, text, "c");
    }
  }
  post.Post();
  CopyTable->close();
}

}  // namespace qv
