// TDbCall: putting values into the record with their grid rows, finding
// records by field values, choosing a form by caption and posting records
// given as XML.
#include <exception>
#include <filesystem>
#include <unordered_map>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

int TDbCall::SubmittedBefore(const std::string& name) {
  // Counted once per name rather than by walking fnames per value, so that a
  // grid of thousands of rows is submitted in linear time; the count follows
  // fnames when others empty or extend it.
  if (fnames.Count() < fnamesCounted_) {
    // A count lower than the one already tallied shows that fnames was emptied, so the tally
    // starts over from its first name.
    fnameCounts_.clear();
    fnamesCounted_ = 0;
  }
  // Only names added since the last call are tallied. With item, qty, item in fnames the answer
  // for item is 2, and SubmitValue puts the next item in row 3.
  for (; fnamesCounted_ < fnames.Count(); ++fnamesCounted_) ++fnameCounts_[fnames[fnamesCounted_]];
  const auto it = fnameCounts_.find(name);
  return it == fnameCounts_.end() ? 0 : it->second;
}

// The caller gives no row: the order of calls decides it. The nth value of a grid field since
// fnames was last emptied goes to row n, so grid values must come in row order, with an empty one
// submitted for a blank cell. A field outside a grid stays in row 1, and a name the form does not
// know is counted like a grid field.
void TDbCall::SubmitValue(const std::string& FieldName, const std::string& Value,
                          const std::string& OldValue, double IdValue, double OldIdValue,
                          double Recordid) {
  const pFld f = Struct->GetField(FieldName);
  const int row = f && !f->AsGrid ? 1 : 1 + SubmittedBefore(FieldName);
  gf().DoDebug.MsgParts(FieldName, "[", std::to_string(row), "]=", Value);
  StoreData->SubmitValue(f, FieldName, row, Value, OldValue, IdValue, OldIdValue, Recordid);
  // A submitted value is data from outside: it reaches SQL only as data.
  if (f) Parser->RegisterOutsideVar(FieldName, VarTypeLetter(f->DataType), Value);
  // Added only after the row was worked out; added earlier, the first value of a grid field would
  // land in row 2.
  fnames.Add(FieldName);
  if (f && !NewMaxRows.Empty()) {
    // Keeps the highest row submitted per grid frame, frame 2 being entry 1. A FrameNo of 0
    // becomes a huge unsigned index, which the bound check turns away. Entries of "*" are frames
    // without a grid and stay as they are.
    const size_t frame = static_cast<size_t>(f->FrameNo - 1);
    if (frame < NewMaxRows.Count() && NewMaxRows[frame] != "*" &&
        gf().strtointz(NewMaxRows[frame]) < row)
      NewMaxRows[frame] = std::to_string(row);
  }
  LastRowNo = row;
}

// One query object serves all the lookups, and each call closes what it had open. A caller must
// therefore be done with its result before it calls another method that uses Work().
TXDS& TDbCall::Work() {
  if (!WorkQuery) WorkQuery = Dbm->GetXDS();
  WorkQuery->close();
  WorkQuery->SetBuffered(true);
  return *WorkQuery;
}

// Returns 0 both when no row matches and when the id is null, so callers can take 0 as "no
// record". When several rows match, the first one the database returns wins.
double TDbCall::FirstId(TXDS& q) {
  gf().DoDebug.Msg("Get Record id sql : " + q.GetSqlText());
  q.open();
  const double id = q.isempty() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsFloat();
  q.close();
  return id;
}

// The primary table with its schema prefix, as the lookups read it.
std::string TDbCall::PrimaryTableSql() const {
  return StoreData->CompanyName() + Struct->PrimaryTable;
}

// Column names reach the SQL text: each must be a field of the primary table
// (or its id column).
void TDbCall::CheckPrimaryField(const std::string& name) const {
  const std::string& table = Struct->PrimaryTable;
  // The id column is the table name followed by "id", so a table named orders has ordersid. It is
  // tested apart because it need not be a field of the form.
  if (SameText(name, table + "id") && IsSqlTableName(name)) return;
  for (const auto& f : Struct->flds)
    if (SameText(f->FieldName, name) && SameText(f->Tablename, table) && IsSqlTableName(name))
      return;
  // A column of the table that is no field of the form (a standard column):
  // a plain name the table has.
  if (!Struct->GetField(name) && IsPlainIdentifier(name) && qvprovider &&
      qvprovider->FieldFound(name, TSqlName::Checked(PrimaryTableSql())))
    return;
  throw QvException("'" + name + "' is not a field of the table " + table + " of the form " +
                    fTransid);
}

// Names are split at commas but values at tildes, so a value may hold a comma: "item,city" goes
// with "A100~Rome, north". FieldTypes has one letter per field, in the same order.
double TDbCall::GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                            const std::string& FieldTypes) {
  if (SearchField.empty()) return 0;
  return GetRecordId(SplitAt(SearchField, ','), SplitAt(SearchValue, '~'), FieldTypes);
}

// Builds the same condition as GetRecordId, such as "item = :p0 and city = :p1", and offers it to
// the store first. Each name is checked before it enters the text, while the values travel apart
// from it.
double TDbCall::GetRecordIdForLoad(const std::vector<std::string>& fields, const std::vector<std::string>& values,
                                   const std::string& FieldTypes) {
  if (fields.empty()) return 0;
  std::string where;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string name = Trim(fields[i]);
    CheckPrimaryField(name);
    where += (i ? " and " : "") + name + " = :p" + std::to_string(i);
  }
  if (StoreData) {
    const double id = StoreData->PrefetchPrimaryRow(where, values, FieldTypes);
    // A negative answer means the store did not settle the question, and the ordinary query below
    // is run. Zero is an answer and is returned as it is.
    if (id >= 0) return id;
  }
  return GetRecordId(fields, values, FieldTypes);
}

double TDbCall::GetRecordId(const std::vector<std::string>& fields, const std::vector<std::string>& values,
                            const std::string& FieldTypes) {
  if (fields.empty()) return 0;
  const std::string& table = Struct->PrimaryTable;
  std::string sql = "select " + table + "id from " + PrimaryTableSql() + " where ";
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string name = Trim(fields[i]);
    CheckPrimaryField(name);
    if (i) sql += " and ";
    sql += name + " = :p" + std::to_string(i);
  }
  TXDS& q = Work();
  q.SetSqlText(sql);
  for (size_t i = 0; i < fields.size(); ++i) {
    // Types are matched by position, and a missing or unknown letter counts as numeric: three
    // fields with the types "cd" are bound as character, date and number. A missing value is bound
    // as an empty string.
    const char letter = i < FieldTypes.size() ? FieldTypes[i] : 'n';
    const char* type = letter == 'c' ? "c" : letter == 'd' ? "d" : "n";
    q.AssignParam(static_cast<int>(i), i < values.size() ? values[i] : std::string(), type);
  }
  return FirstId(q);
}

// The form for a single field takes no types and binds the value as character.
double TDbCall::GetRecordId(const std::string& FieldName, const std::string& FieldValue) {
  if (FieldName.empty()) return 0;
  CheckPrimaryField(FieldName);
  TXDS& q = Work();
  q.SetSqlText("select " + Struct->PrimaryTable + "id from " + PrimaryTableSql() + " where " +
               FieldName + " = :p0");
  q.AssignParam(0, FieldValue, "c");
  return FirstId(q);
}

// Asks whether a saved row holds the value that row 1 of this field has in the store now. The
// query leaves no record out, so the loaded record's own saved row counts as well.
bool TDbCall::IsFound(const std::string& SearchField) {
  if (SearchField.empty()) return false;
  CheckPrimaryField(SearchField);
  const std::string value = StoreData->GetFieldValue(SearchField, 1);
  TXDS& q = Work();
  q.SetSqlText("select " + SearchField + " from " + Struct->PrimaryTable + " where " +
               SearchField + " = :p0");
  q.AssignParam(0, value, "c");
  q.open();
  const bool found = !q.isempty();
  q.close();
  return found;
}

bool TDbCall::IsRecFound(double RecId) {
  // Zero stands for "no record" in the lookups above, so it is answered without a query.
  if (RecId == 0) return false;
  const std::string& table = Struct->PrimaryTable;
  TXDS& q = Work();
  q.SetSqlText("select " + table + "id from " + table + " where " + table + "id = :p0");
  q.AssignParam(0, IdText(RecId), "n");
  q.open();
  const bool found = !q.isempty();
  q.close();
  return found;
}

// The new caption is kept even when no form bears it; the form then stays as it was. Both sides
// are compared in lower case. Setting the same caption again does nothing, so it does not switch
// back to that form after SetTransid has chosen another.
void TDbCall::SetCaption(const std::string& Value) {
  if (Value.empty() || Value == fCaption) return;
  fCaption = Value;
  TXDS& q = Work();
  q.SetSqlText("select transid from transdefmaster where " + gf().SQLLower + "(transdesc) = :s");
  q.AssignParam(0, LowerCase(Value), "c");
  q.open();
  const std::string id = q.isempty() ? std::string() : q.Fields(0).AsString();
  q.close();
  if (!id.empty()) SetTransid(id);
}

// Takes the XML itself when the text begins with "<", otherwise the name of a file. A file that is
// not found gives an empty answer, while XML that cannot be parsed throws. Each child element of
// the root is one record with its own transaction, so a failed record does not undo those saved
// before it or stop those after it.
std::string TDbCall::PostXML(const std::string& filename, const std::string& wtransid) {
  TGeneralFunctions& g = gf();
  const std::string source = Trim(filename);
  std::string text;
  if (!source.empty() && source[0] == '<') {
    text = source;
  } else {
    const std::string path = RequestFile(g, source, "The XML file");
    if (!std::filesystem::is_regular_file(path) || !ReadFileText(path, text)) {
      Trace("XML Source file not found.....");
      return {};
    }
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
  if (!parsed) throw QvException(std::string("Invalid XML to post: ") + parsed.description());
  Trace("Submitting data to dbcall");
  // Holds the text of the latest failure. A later record that saves well does not clear it, so one
  // failed record is enough to change the answer.
  std::string failure;
  for (pugi::xml_node record : doc.document_element().children()) {
    if (record.type() != pugi::node_element) continue;
    // Without this the grid fields of the second record would go on from the row numbers of the
    // first.
    fnames.Clear();
    SetTransid(wtransid);
    if (!record.first_child()) continue;
    try {
      for (pugi::xml_node field : record.children()) {
        if (field.type() != pugi::node_element) continue;
        const std::string name = LowerCase(field.name());
        const std::string value = field.text().get();
        const pFld f = Struct->GetField(name);
        // A primary value that names a saved record makes the values update it.
        if (f && SameText(f->Tablename, Struct->PrimaryTable) &&
            ContainsText(Struct->PrimaryFields, name)) {
          // The saved record is loaded before the value is submitted, so the submitted value goes
          // on top of the loaded one. LoadData also empties fnames, so grid values that follow
          // count from row 1 again.
          const double id = GetRecordId(name, value);
          if (id > 0) LoadData(id);
        }
        SubmitValue(name, value, "", 0, 0, 0);
      }
    } catch (const std::exception& e) {
      g.DoDebug.Log(g.Qvp_logstr + "\\uDbcall\\PostXML - " + e.what());
      failure = e.what();
      // No transaction has been started for this record yet, so there is nothing to roll back.
      continue;
    }
    Trace("Starting database transaction for validating & saving");
    Dbm->StartTransaction(g.connectionname);
    try {
      // Taken inside the transaction and before validation, so that checking and saving both run
      // after it.
      StoreData->TakeFormLock();
      ValidateAndSave();
      // A refusal can arrive as text in ErrorStr or as an exception; both ways roll back this
      // record and keep the message.
      if (!ErrorStr.empty()) {
        Dbm->RollBack(g.connectionname);
        Trace("Error " + ErrorStr);
        failure = ErrorStr;
      } else {
        Dbm->Commit(g.connectionname);
        Trace("Transaction commited");
      }
    } catch (const std::exception& e) {
      g.DoDebug.Log(g.Qvp_logstr + "\\uDbcall\\PostXML - " + e.what());
      failure = e.what();
      Dbm->RollBack(g.connectionname);
    }
  }
  // Every record saved: the platform's answer; else the last failure's text.
  return failure.empty() ? "Transactions commited" : failure;
}

}  // namespace qv
