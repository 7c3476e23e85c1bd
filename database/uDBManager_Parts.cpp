// TDBManager's memo and blob parts: rows of at most 30000 bytes numbered by
// blobno from 1, read and written whole or part by part.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uFileUtils.h"

namespace qv {

using qv::sql::ParamType;

namespace {

// The memo parts of `data`: at most kBlobPartSize bytes each, text cut only
// between UTF-8 characters so that every part is valid text. At least one part.
std::vector<std::string> SplitParts(const std::string& data, bool isblob) {
  std::vector<std::string> parts;
  size_t at = 0;
  // Runs once even for empty data, which gives one empty part; WriteParts relies on parts[0] being
  // there.
  do {
    size_t size = std::min(kBlobPartSize, data.size() - at);
    // A cut is moved only when a byte follows it. If byte 30000 is the second byte of "é", the
    // size drops to 29999 and the whole character opens the next part. Blobs are cut at the full
    // size.
    if (!isblob && at + size < data.size()) {
      while (size > 0 && (static_cast<unsigned char>(data[at + size]) & 0xC0) == 0x80) --size;
    }
    parts.push_back(data.substr(at, size));
    at += size;
  } while (at < data.size());
  return parts;
}

bool ReadWholeFile(const std::string& fileName, std::string& data) {
  std::ifstream in(fileName, std::ios::binary);
  // False means the file could not be opened, and `data` is then unchanged.
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The parameter of a copied column value, typed by its column.
qv::sql::Param CopyOf(const qv::sql::Result& row, size_t column, std::string name) {
  // Starts out null and stays so for a null column, so the copy is null too. Apart from blobs,
  // values are sent as text whatever the column's kind.
  qv::sql::Param param{std::move(name), ParamType::Text, std::nullopt};
  if (row.ColumnAt(column).kind == qv::sql::FieldKind::Blob) param.type = ParamType::Blob;
  if (!row.IsNull(column)) param.value = row.Text(column);
  return param;
}

}  // namespace

// Joins the parts in blobno order. No rows gives nullopt, which ReadBlob tells apart from rows
// with empty content; the ReadMemo overloads treat both as empty. `params` has to supply the
// markers of both `where` and `flagWhere`.
std::optional<std::string> TDBManager::ReadParts(std::string_view fname, std::string_view table,
                                                 std::string_view where,
                                                 const qv::sql::Params& params, bool asMemo,
                                                 std::string_view flagWhere, bool* flagged,
                                                 std::optional<std::string>* digests) {
  std::string column(fname);
  // MS SQL 2012 and later read memo columns cast to text, except the tables
  // whose columns are text already.
  if (asMemo && Connection && Connection->DbType == "ms sql" && Connection->MsDBverno == "Above 2012" &&
      !SameText(table, "tstructs") && !SameText(table, "zoririzavade") &&
      !SameText(table, "quvexreports"))
    column = "cast(" + column + " as text) as " + column;
  if (flagged) {
    *flagged = false;
    // Access SQL has no case expression, so the flag is computed with iif there.
    const std::string when = Connection && Connection->DbType == "access"
                                 ? "iif(" + std::string(flagWhere) + ", 1, 0)"
                                 : "case when " + std::string(flagWhere) + " then 1 else 0 end";
    column += ", " + when + " as qvflag";
  }
  // The part is column 0, the flag, if asked for, column 1, and the digest comes last: at 2 with a
  // flag and at 1 without.
  const size_t digestAt = flagged ? 2 : 1;
  if (digests) {
    const std::string digest = Connection ? PartDigestSql(Connection->DbType, std::string(fname)) : std::string();
    // An engine with no digest expression is read without one. The caller's value is then not
    // touched, which after ReadMemo's reset means it stays empty.
    if (digest.empty()) digests = nullptr;
    else column += ", " + digest + " as qvdigest";
  }
  std::unique_ptr<TXDS> q = GetXDS();
  q->SetSqlText("select " + column + " from " + std::string(table) + " where " +
                std::string(where) + " order by blobno");
  q->AssignParams(params);
  q->open();
  // Set before the check for rows, so an empty text means "digests work, but there were no parts",
  // unlike the nullopt of an engine without them.
  if (digests) *digests = std::string();
  if (q->isempty()) return std::nullopt;
  std::string data;
  for (q->first(); !q->eof(); q->next()) {
    data += q->Fields(0).AsString();
    // One row that meets the condition is enough; later rows do not clear the flag again.
    if (flagged && Trim(q->Fields(1).AsString()) == "1") *flagged = true;
    if (digests) AddPartDigest(**digests, q->Fields(digestAt).AsString());
  }
  return data;
}

void TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                          std::string_view prmval, std::string_view prmtype, std::ostream& stream) {
  std::vector<std::string> values;
  // Splits `prmval` at its commas, so "app,7" gives two values, counted from 1. A value that
  // itself contains a comma has to go through the overload that takes a vector.
  if (prmval.find(',') == std::string_view::npos) {
    values.emplace_back(prmval);
  } else {
    for (int i = 1; i <= TGeneralFunctions::CountNumberOfComma(prmval) + 1; ++i)
      values.push_back(TGeneralFunctions::GetNthString(prmval, i));
  }
  ReadMemo(fname, table, where, values, prmtype, stream);
}

void TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                          const std::vector<std::string>& values, std::string_view prmtype,
                          std::ostream& stream) {
  // This query is never opened. It serves to bind the values to the markers in the text by the
  // type letters, and ReadParts then runs its own statement with the parameters that result.
  std::unique_ptr<TXDS> q = GetXDS();
  q->SetSqlText("select " + std::string(fname) + " from " + std::string(table) + " where " +
                std::string(where) + " order by blobno");
  q->AssignParams(values, prmtype);
  std::string traced;
  for (const std::string& v : values) traced += (traced.empty() ? "" : ",") + v;
  gf.DoDebug.Msg("ReadMemo : " + q->GetSqlText() + " values : " + traced);
  ReadMemo(fname, table, where, stream, q->BoundParams());
}

void TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                          std::ostream& stream, const qv::sql::Params& whereParams) {
  stream << ReadParts(fname, table, where, whereParams, true).value_or("");
}

std::string TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                                 std::string_view alsoWhere, const qv::sql::Params& whereParams, bool& also) {
  // `also` comes back true if `alsoWhere` holds for at least one of the rows read, and false if
  // there are none.
  return ReadParts(fname, table, where, whereParams, true, alsoWhere, &also).value_or("");
}

std::string TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                                 const qv::sql::Params& whereParams, std::optional<std::string>& digests) {
  // Cleared first because ReadParts leaves it alone on an engine without a digest expression; an
  // old value would otherwise pass for a new one.
  digests.reset();
  return ReadParts(fname, table, where, whereParams, true, {}, nullptr, &digests).value_or("");
}

void TDBManager::ReadMemo(std::string_view fname, std::string_view table, std::string_view where,
                          const std::string& fileName, const qv::sql::Params& whereParams) {
  // A QvException is logged and goes no further, so the caller gets no sign of it. Where ReadBlob
  // leaves the file alone when no row matches, this writes an empty one.
  try {
    const std::string data = ReadParts(fname, table, where, whereParams, true).value_or("");
    WriteFileAtomically(fileName, data, NameInFolder(fileName, gf.exepath), "Cannot write " + fileName);
  } catch (const QvException& e) {
    gf.DoDebug.Log("\\uDBManager\\ReadMemo - " + e.Message());
  }
}

void TDBManager::WriteMemo(std::string_view fname, std::string_view table, std::string_view where,
                           std::istream& stream, bool isblob, const qv::sql::Params& whereParams) {
  GetXDS()->WriteStream(fname, table, where, stream, isblob, whereParams);
}

void TDBManager::WriteCLOB(std::string_view column, std::string_view table,
                           std::string_view condition, std::string_view value,
                           const qv::sql::Params& conditionParams) {
  // An empty value leaves the column as it is; this method cannot be used to clear it.
  if (value.empty()) return;
  std::istringstream stream{std::string(value)};
  GetXDS()->WriteStream(column, table, condition, stream, false, conditionParams);
}

// Replaces the content held in the rows that `where` selects. The first of them stays and takes
// part one; the others are deleted, and each further part is inserted with the first row's other
// columns copied. The content can be replaced but not created, since with no row there is nothing
// to copy from.
void TDBManager::WriteParts(std::string_view fname, std::string_view table, std::string_view where,
                            const std::string& data, bool isblob, const qv::sql::Params& params) {
  const std::string tableText(table), whereText(where), column(fname);
  std::unique_ptr<TXDS> q = GetXDS();
  q->SetSqlText("select * from " + tableText + " where " + whereText + " order by blobno");
  q->AssignParams(params);
  q->open();
  if (q->isempty()) return;
  // Refers into the result that `q` holds, so `q` has to live until the last copy is made. It
  // keeps the old first row, read before the statements below change the table.
  const qv::sql::Result& first = *q->Result();
  // Several statements: they go together or not at all.
  const bool own = !Connection->InTransaction();
  // Begun here only if none is open. Inside a caller's transaction nothing is committed or rolled
  // back here; the exception goes up and the caller decides.
  if (own) Connection->Backend->Begin();
  try {
    // Each statement repeats the caller's condition, so `params` goes with each of them and
    // `extra` is added behind.
    auto run = [&](const std::string& sql, const qv::sql::Params& extra) {
      qv::sql::Params all = params;
      all.insert(all.end(), extra.begin(), extra.end());
      std::unique_ptr<TXDS> s = GetXDS();
      s->SetSqlText(sql);
      s->AssignParams(all);
      s->execsql();
    };
    // The parentheses matter when the condition contains an "or": in "a or b and blobno > 1" the
    // number would limit b alone, and all rows of a would go.
    run("delete from " + tableText + " where (" + whereText + ") and blobno > 1", {});
    // Gives the remaining row number 1 whatever it held before, null or 0 for example, so that the
    // next update finds it.
    run("update " + tableText + " set blobno = 1 where (" + whereText + ")", {});
    const std::vector<std::string> parts = SplitParts(data, isblob);
    const ParamType type = isblob ? ParamType::Blob : ParamType::Text;
    run("update " + tableText + " set " + column + " = :qv_part where (" + whereText +
            ") and blobno = 1",
        {{"qv_part", type, parts[0]}});
    std::string columns, values;
    qv::sql::Params copied;
    for (size_t i = 0; i < first.ColumnCount(); ++i) {
      const std::string& name = first.ColumnAt(i).name;
      // These two get their own values in each inserted row.
      if (SameText(name, column) || SameText(name, "blobno")) continue;
      const std::string marker = "qv_copy_" + std::to_string(i);
      // The trailing comma is wanted, since blobno and the part follow. With columns name, blobno,
      // caption and body, writing body gives (name, caption, blobno, body) and the markers
      // :qv_copy_0, :qv_copy_2, :qv_blobno, :qv_part.
      columns += name + ", ";
      values += ":" + marker + ", ";
      copied.push_back(CopyOf(first, i, marker));
    }
    for (size_t part = 1; part < parts.size(); ++part) {
      std::unique_ptr<TXDS> s = GetXDS();
      s->SetSqlText("insert into " + tableText + " (" + columns + "blobno, " + column + ") values (" +
                    values + ":qv_blobno, :qv_part)");
      qv::sql::Params all = copied;
      // Parts are indexed from 0 and blobno counts from 1, so parts[1] becomes row 2. Content of
      // 60001 bytes gives rows 1, 2 and 3.
      all.push_back({"qv_blobno", ParamType::Number, std::to_string(part + 1)});
      all.push_back({"qv_part", type, parts[part]});
      s->AssignParams(all);
      s->execsql();
    }
    if (own) Connection->Backend->Commit();
  } catch (...) {
    // Asked again because the transaction may already be gone when the failure arrives, for
    // instance after a failed commit.
    if (own && Connection->Backend->InTransaction()) Connection->Backend->Rollback();
    throw;
  }
}

void TDBManager::WriteMemo(std::string_view fname, std::string_view table, std::string_view where,
                           const std::string& fileName, const qv::sql::Params& whereParams) {
  std::string data;
  // The file is read in full before the database is touched, so an unreadable one leaves the old
  // parts in place.
  if (!ReadWholeFile(fileName, data)) throw QvException("Cannot read " + fileName);
  WriteParts(fname, table, where, data, false, whereParams);
}

void TDBManager::WriteBlob(std::string_view fname, std::string_view table, std::string_view where,
                           const std::string& fileName, const qv::sql::Params& whereParams) {
  // Counted before the file is read, so a write that fails counts as well.
  ++blobWrites_;
  std::string data;
  if (!ReadWholeFile(fileName, data)) throw QvException("Cannot read " + fileName);
  WriteParts(fname, table, where, data, true, whereParams);
}

void TDBManager::WriteBlob(std::string_view fname, std::string_view table, std::string_view where,
                           const std::string& fileName, bool HugeBlob,
                           const qv::sql::Params& whereParams) {
  // The shorter overload does its own counting, so this returns before the increment below and a
  // write is counted once.
  if (!HugeBlob) return WriteBlob(fname, table, where, fileName, whereParams);
  ++blobWrites_;
  std::string data;
  if (!ReadWholeFile(fileName, data)) throw QvException("Cannot read " + fileName);
  const std::string tableText(table), whereText(where);
  const bool own = !Connection->InTransaction();
  if (own) Connection->Backend->Begin();
  try {
    std::unique_ptr<TXDS> s = GetXDS();
    // Same clearing and renumbering as in WriteParts, but then the whole content goes into row 1
    // as one stream and is not split into parts.
    s->SetSqlText("delete from " + tableText + " where (" + whereText + ") and blobno > 1");
    s->AssignParams(whereParams);
    s->execsql();
    s->SetSqlText("update " + tableText + " set blobno = 1 where (" + whereText + ")");
    // The parameters are assigned again because the object now holds a new statement with its own
    // markers.
    s->AssignParams(whereParams);
    s->execsql();
    std::istringstream stream(data);
    s->WriteStream(fname, table, "(" + whereText + ") and blobno = 1", stream, true, whereParams);
    if (own) Connection->Backend->Commit();
  } catch (...) {
    if (own && Connection->Backend->InTransaction()) Connection->Backend->Rollback();
    throw;
  }
}

void TDBManager::ReadBlob(std::string_view fname, std::string_view table, std::string_view where,
                          const std::string& fileName, const qv::sql::Params& whereParams) {
  // Read without the memo cast, which is meant for text columns.
  const std::optional<std::string> data = ReadParts(fname, table, where, whereParams, false);
  if (!data) return;
  // Written beside the file and renamed over it: the file is whole or untouched.
  WriteFileAtomically(fileName, *data, NameInFolder(fileName, gf.exepath), "Cannot write " + fileName);
}

void TDBManager::ReadBlob(std::string_view fname, std::string_view table, std::string_view where,
                          const std::string& fileName, bool HugeBlob,
                          const qv::sql::Params& whereParams) {
  // Removed first, so that no old file is left when no row matches; without HugeBlob such a file
  // stays as it was.
  if (HugeBlob) std::remove(fileName.c_str());
  ReadBlob(fname, table, where, fileName, whereParams);
}

}  // namespace qv
