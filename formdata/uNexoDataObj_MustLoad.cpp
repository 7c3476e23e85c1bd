// TNexoDataObj: the fields a page shows without loading the whole record.
// The form names them ("qvp_mustloadfields", "qvp_mustloadfieldswithdep"
// and the master fields of its master-detail relations); their values are
// read straight from the form's tables, only stored fields of the form and
// with the record id bound.
#include <set>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formdata/uNexoDataObj.h"
#include "formdata/uNexoDataObj_Text.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

using namespace formjson;

namespace {

// The form keeps these lists as the expression of a field, so a form without that field has an
// empty list.
std::string ListOf(TStructDef& sd, const char* field) {
  const pFld f = sd.GetField(field);
  return f ? f->cexp : std::string();
}

// The names of a comma list up to its first empty item.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& n : SplitAt(list, ',')) {
    // The list "a,,b" names a alone, while the closing comma that GetMustLoadFields leaves does no
    // harm.
    if (n.empty()) break;
    names.push_back(n);
  }
  return names;
}

// The quotes make it a whole-name test: m is not found in "'m2',". Case counts.
bool Quoted(const std::string& q, const std::string& name) {
  return q.find("'" + name + "'") != std::string::npos;
}

}  // namespace

// Joins the plain list, the list with dependents and the relation masters. With "title" and
// "note,title,note", where note has the dependents qty and photo and the masters are m and m2, the
// result is "title,note,qty,photo,m,m2,". Q holds the quoted names already taken.
std::string TNexoDataObj::GetMustLoadFields() {
  TStructDef& sd = *DbCall->Struct;
  std::string L = ListOf(sd, "qvp_mustloadfields");
  const std::string W = ListOf(sd, "qvp_mustloadfieldswithdep");
  std::string Q;
  if (!W.empty()) {
    if (!L.empty()) {
      L += ",";
      for (const std::string& n : Names(L)) Q += "'" + n + "',";
    }
    for (const std::string& n : Names(W)) {
      if (Quoted(Q, n)) continue;
      L += n + ",";
      Q += "'" + n + "',";
      const pFld f = sd.GetField(n);
      if (!f || !f->Dependents) continue;
      for (size_t i = 0; i < f->Dependents->Count(); ++i) {
        const std::string& dep = (*f->Dependents)[i];
        const char letter = i < f->DependentTypes.size() ? f->DependentTypes[i] : ' ';
        // Dependents of kind 'd' and 'g' stay out. One without a letter counts as a blank and
        // joins.
        if (letter == 'd' || letter == 'g' || Quoted(Q, dep)) continue;
        L += dep + ",";
        Q += "'" + dep + "',";
      }
    }
  }
  const std::string related = GetMustLoadRelatedFields(Q);
  // The plain list may end without a comma, and its last name would otherwise run into the first
  // master field.
  if (!related.empty() && !L.empty() && L.back() != ',') L += ",";
  return L + related;
}

// Adds the names it returns to quoted as well, so a master field of two relations is listed once.
// If the query fails, the error is traced and the list goes on without masters.
std::string TNexoDataObj::GetMustLoadRelatedFields(std::string& quoted) {
  std::string result;
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  // Both sides are lowered, so a relation stored for FDImg is found for the form fdimg.
  const std::string sql = "select mfield from qvrelations where " + gf().SQLLower +
                          "(mstruct) = :transid and rtype = :rtype";
  q->SetSqlText(sql);
  q->AssignParams({TextParam("transid", LowerCase(DbCall->Struct->Transid)), TextParam("rtype", "md")});
  std::string error;
  if (!dbm->TryUnderSavepoint([&] { q->open(); }, &error)) {
    Trace("SQL Test : " + sql);
    Trace("Error in Open CDS : " + error);
    return result;
  }
  for (q->first(); !q->eof(); q->next()) {
    const std::string field = q->Fields(0).AsString();
    if (field.empty() || Quoted(quoted, field)) continue;
    result += field + ",";
    quoted += "'" + field + "',";
  }
  return result;
}

// Groups the wanted fields by frame, then runs one query per frame and writes its rows into that
// frame's buffer.
void TNexoDataObj::GetMustLoadFieldValues(const std::string& mustloadflds, const std::string& recid) {
  TStructDef& sd = *DbCall->Struct;
  double id = 0;
  // The whole text has to be a number above 0. "501 or 1=1" is none, so nothing is read.
  if (!TryTextToFloat(Trim(recid), id) || id <= 0) {
    Trace("Must load fields : no record id " + recid);
    return;
  }
  // The field lists live on the frames and would otherwise still hold the names of an earlier
  // call.
  for (auto& frame : sd.frames) frame->mustloadsql.clear();
  std::set<std::string> taken;  // a field listed twice is read once
  for (const std::string& name : Names(mustloadflds)) {
    const pFld f = sd.GetField(name);
    // The SQL takes the definition's own field name, not the text of the list. Unknown names and
    // fields that are not stored drop out here.
    if (!f || !f->SaveValue || !taken.insert(LowerCase(f->FieldName)).second) continue;
    sd.frames.at(static_cast<size_t>(f->FrameNo - 1))->mustloadsql += f->FieldName + ",";
  }
  const std::string primary = sd.frames.empty() ? "" : sd.frames[0]->TableName;
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  for (auto& framePtr : sd.frames) {
    TFrm& frame = *framePtr;
    std::string fields = frame.mustloadsql;
    if (!fields.empty()) fields.pop_back();
    const std::string& T = frame.TableName;
    // Table names become part of the SQL text and cannot be bound like the record id, so a frame
    // whose name or primary table fails the test is passed over.
    if (!IsSqlTableName(T) || !IsSqlTableName(primary)) continue;
    std::string sql;
    if (frame.FrameNo == 1) {
      // With no field wanted from frame 1, its record id is already known and is written without a
      // query.
      if (fields.empty()) {
        frame.jsonstr += "{\"n\":\"qvp_recid1\",\"v\":\"" + RecordIdText(id) + "\",\"r\":\"0\",\"t\":\"s\"},";
        continue;
      }
      sql = "select " + T + "id, " + fields + " from " + T + " where " + T + "id = :recid";
    } else {
      // The other frames hang on the primary table's id: "select fdimgrowsid, item from fdimgrows
      // where fdimgid = :recid order by fdimgrowsrow".
      sql = "select " + T + "id" + (fields.empty() ? "" : ", " + fields) + " from " + T + " where " +
            primary + "id = :recid order by " + T + "row";
    }
    q->close();
    q->SetSqlText(sql);
    q->AssignParams({qv::sql::Param{"recid", qv::sql::ParamType::Number, RecordIdText(id)}});
    std::string error;
    if (!dbm->TryUnderSavepoint([&] { q->open(); }, &error)) {
      Trace("SQL Test : " + sql);
      Trace("Error in Open CDS : " + error);
      // One failed frame does not stop the others.
      continue;
    }
    if (q->RecordCount() > 0) MustLoadRowsToJSON(&frame, *q);
  }
  q->close();
}

// Writes a DC node with the row count, then the columns of each row. Rows are numbered from 1 in
// query order, not by their stored row number.
void TNexoDataObj::MustLoadRowsToJSON(TFrm* frame, TXDS& rows) {
  const std::string k = std::to_string(frame->FrameNo);
  std::string& out = frame->jsonstr;
  out += "{\"n\":\"DC" + k + "\",\"v\":\"" + std::to_string(rows.RecordCount()) + "\",\"t\":\"dc\"},";
  const std::string key = LowerCase(frame->TableName) + "id";
  int row = 0;
  for (rows.first(); !rows.eof(); rows.next()) {
    const std::string r = std::to_string(++row);
    for (size_t i = 0; i < rows.FieldCount(); ++i) {
      const TXField column = rows.Fields(i);
      // Names are compared and sent in lower case, because engines differ in the case of the
      // column names they return.
      const std::string name = LowerCase(column.FieldName());
      if (name == key)
        out += "{\"n\":\"qvp_recid" + k + "\",\"v\":\"" + column.AsString() + "\",\"r\":\"" + r +
               "\",\"t\":\"s\"},";
      else
        out += "{\"n\":\"" + name + "\",\"v\":\"" + DropDownText(column.AsString()) + "\",\"r\":\"" + r +
               "\"},";
    }
  }
}

}  // namespace qv
