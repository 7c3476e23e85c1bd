// TQvProvider: reading stored definitions, by name, per user and per form.
#include <filesystem>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uDefinitionTable.h"
#include "metadata/uDefinitionTextCache.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uStatementTextMemo.h"
#include "metadata/uXmlText.h"
#include "platform/sql/PgStatementCache.h"

namespace qv {

namespace {

// PerUserStructure adds this as the very end of its condition and later cuts it off again by its
// length, so nothing may be appended after it before that cut.
constexpr char kTransidKey[] = " and transid = :transid";

TXmlDoc EmptyRoot() { return ParseXmlText("<root/>"); }

}  // namespace

// A table name cannot be bound as a parameter and goes into the SQL text itself, so it has to pass
// here before a statement is built. The returned reference is the argument, so it lives only as
// long as the caller's string.
const std::string& DefinitionTable(const std::string& sname) {
  if (!IsPlainIdentifier(sname)) throw QvException("Invalid structure type : " + sname);
  return sname;
}

// The unnamed fourth argument is ignored. A definition that has no stored row comes back as an
// empty root, not as null.
TXmlDoc TQvProvider::GetStructure(const std::string& sname, const std::string& name,
                                  const std::string& caption, const std::string&) {
  TXmlDoc result = ParseStoredDefinition(sname, ReadStoredDefinition(sname, name, caption));
  gf().DoDebug.Msg("Step5");

  if (sname == "printprops") {
    // Only the last part of the stored path is used, so "a/b/t.doc" asks for "t.doc". A definition
    // without the attribute gives an empty file name, and the call below is still made.
    const std::string file = result->document_element().attribute("filename").value();
    // The stored name keys the template; a name left by an earlier per-user
    // lookup of this provider would belong to another definition.
    GetPrintTemplateFile("printprops", !name.empty() ? name : caption,
                         std::filesystem::path(NormalizePath(file)).filename().string());
  }
  return result;
}

// Returns the raw stored bytes, still compressed for a form, and an empty string when no row
// matches. A name wins over a caption, and the caption counts only when the name is empty.
std::string TQvProvider::ReadStoredDefinition(const std::string& sname, const std::string& name,
                                              const std::string& caption) {
  DefinitionTable(sname);
  const bool byName = !name.empty();
  std::string stored;
  std::optional<std::string> digests;
  const bool formByName = sname == "tstructs" && byName;
  // A false answer leaves stored and digests untouched, so the plain read below starts clean. A
  // form without rows answers true and is not looked up a second time.
  if (!(formByName && ReadFormWithFacts(name, stored, digests))) {
    const std::string condition = byName ? gf().SQLLower + "(name)= :name " : "caption= :name ";
    // Both lookups bind their value as :name. Name "SALES" is bound as "sales" against the lowered
    // column, while caption "Stock list" is bound as it stands and must match exactly.
    const qv::sql::Params keys = MovedParams(TextParam("name", byName ? LowerCase(name) : caption));
    if (formByName) {
      // With the digests a save's check under the form's lock compares.
      stored = dbm->ReadMemo("props", sname, condition, keys, digests);
    } else {
      std::ostringstream stream;
      dbm->ReadMemo("props", sname, condition, stream, keys);
      stored = stream.str();
    }
  }
  if (formByName) {
    // Bounded: a call reads a handful of forms.
    if (storedForms_.size() >= 64) storedForms_.clear();
    // The key is lowered so that "Sales" and "SALES" share one entry, and a later read replaces
    // it. A form that has no row is kept too, with empty bytes. The digests are moved out here and
    // must not be used afterwards.
    storedForms_[LowerCase(name)] = {stored, std::move(digests)};
  }
  return stored;
}

// The lowered name finds the report in any letter case, while the name as given is bound
// separately for the exact comparison that goes with named.
std::string TQvProvider::ReadReportDefinition(const std::string& name, bool& named) {
  return dbm->ReadMemo("props", "iviews", gf().SQLLower + "(name)= :name ", "name = :exactname",
                       {TextParam("name", LowerCase(name)), TextParam("exactname", name)}, named);
}

// False means the connection is missing or is neither PostgreSQL nor MySQL. The output arguments
// are then unchanged and the caller has to read report and font by other means. True does not
// promise a report: without rows, stored is empty and both named and font.found are false.
bool TQvProvider::ReadReportWithFont(const std::string& name, const std::string& language, std::string& stored,
                                     bool& named, TLanguageFont& font) {
  if (!dbm->Connection || !(dbm->Connection->IsPostgres() || dbm->Connection->IsMySql())) return false;
  const qv::sql::Statement read = ReportWithFontRead(gf().SQLLower, name, language);
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText(read.sql);
  q->AssignParams(read.params);
  q->open();
  stored.clear();
  named = false;
  font = {};
  // The statement sorts by qvpart and then blobno, so the font row comes before the report's parts
  // and the parts arrive in order. Joining them depends on this: "<root><a>12" and "34</a></root>"
  // make sense only in that sequence.
  for (q->first(); !q->eof(); q->next()) {
    if (q->Fields(0).AsInteger() == 1) {
      // Read from the row in place: the parts are the definition's bytes.
      const qv::sql::Result& row = *q->Result();
      stored.append(row.View(4));
      if (TrimView(row.View(5)) == "1") named = true;
    } else if (!font.found) {
      // Further language rows are skipped once one is found, so the first row decides the font.
      font.found = true;
      font.charset = q->Fields(1).AsString();
      font.name = q->Fields(2).AsString();
      font.size = static_cast<int>(q->Fields(3).AsInteger());
    }
  }
  return true;
}

// Joins the font of a language and the parts of a report in one result, so that one round trip
// fetches both.
qv::sql::Statement TQvProvider::ReportWithFontRead(const std::string& lower, const std::string& name,
                                                  const std::string& language) {
  thread_local TStatementTextMemo memo;
  // The text varies only with lower, which is therefore the whole key of the memo. Anything else
  // that comes to shape the text must join the key, or a thread would reuse the wrong statement.
  const std::string& sql = memo.Of({lower}, [&] {
    // Both selects must list the same columns in the same order, with nulls filling the gaps.
    // ReadReportWithFont reads them by position: 1 to 3 are the font, 4 is the text and 5 the
    // exact-name flag.
    return "select 0 as qvpart, fontcharset, fontname, fontsize, null as props, 0 as qvflag, 0 as blobno "
           "from qvlangsource where " + lower + "(langname) = :langname union all "
           "select 1, null, null, null, props, case when name = :exactname then 1 else 0 end, blobno "
           "from iviews where " + lower + "(name) = :name order by qvpart, blobno";
  });
  return {sql, MovedParams(TextParam("langname", LowerCase(language)), TextParam("exactname", name),
                           TextParam("name", LowerCase(name)))};
}

TXmlDoc TQvProvider::ParseStoredDefinition(const std::string& sname, const std::string& stored) const {
  if (stored.empty()) return EmptyRoot();
  if (sname != "tstructs") return ParseXmlText(TrimView(stored));
  // Compressed bytes are passed on untrimmed, because a byte that looks like a blank may be part
  // of them.
  return ParseXmlText(DecompressedDefinition(stored));
}

// Null means this provider holds no read of the form by name, while an empty string means it was
// read and had no bytes. The pointer leads into storedForms_, so use it before the next form is
// read, which may replace the entry or clear the map.
const std::string* TQvProvider::StoredFormBytes(const std::string& name) const {
  const auto it = storedForms_.find(LowerCase(name));
  return it == storedForms_.end() ? nullptr : &it->second.bytes;
}

// Also null when the form was read without digests. The pointer lives no longer than the one from
// StoredFormBytes.
const std::string* TQvProvider::StoredFormDigests(const std::string& name) const {
  const auto it = storedForms_.find(LowerCase(name));
  return it == storedForms_.end() || !it->second.digests ? nullptr : &*it->second.digests;
}

// Gives no statement unless the connection is PostgreSQL and tables have been noted for this form,
// in which case the caller falls back to the plain read.
std::optional<qv::sql::Statement> TQvProvider::FormWithFactsRead(const TDBManager& dbm, const std::string& lower,
                                                                 const std::string& name) {
  if (name.empty() || !dbm.Connection || !dbm.Connection->IsPostgres()) return std::nullopt;
  const std::shared_ptr<const TSchemaFacts::TFormTables> tables = TSchemaFacts::FormTables(dbm.ProjectKey(), name);
  if (!tables || tables->tables.empty()) return std::nullopt;
  // The catalogue's facts of the tables the form used when last built come
  // with its definition, in the statement that reads it anyway.
  const std::string& dbType = dbm.Connection->DbType;
  thread_local TStatementTextMemo memo;
  // ReadFormWithFacts takes these columns by position: 0 is the part, 1 the facts, 2 the digest.
  // The order by blobno keeps the parts joinable.
  const std::string& sql = memo.Of({dbType, lower}, [&] {
    return "select props, " + TSchemaFacts::CatalogExpression() + " as qvfacts, " + PartDigestSql(dbType, "props") +
           " as qvdigest from tstructs where " + lower + "(name)= :name  order by blobno";
  });
  return qv::sql::Statement{sql, MovedParams(TextParam("name", LowerCase(name)), TextParam("qvtables", tables->parameter))};
}

// Leaves a copy of the statement in FormReadSent, with the form, lower and connection it was made
// for, so that ReadFormWithFacts can repeat it.
std::optional<qv::sql::Statement> TQvProvider::FormWithFactsReadAhead(TDBManager& dbm, const std::string& lower,
                                                                      const std::string& name) {
  std::optional<qv::sql::Statement> read = FormWithFactsRead(dbm, lower, name);
  if (read) {
    dbm.FormReadSent = TDBManager::TFormReadSent{name, lower, dbm.Connection, *read};
  } else {
    // An older entry must not outlive a call that produced no statement.
    dbm.FormReadSent.reset();
  }
  return read;
}

bool TQvProvider::ReadFormWithFacts(const std::string& name, std::string& stored,
                                    std::optional<std::string>& digests) {
  if (!dbm) return false;
  std::optional<qv::sql::Statement> read;
  // The statement that went ahead must come again unchanged for its rows.
  if (std::optional<TDBManager::TFormReadSent>& sent = dbm->FormReadSent;
      sent && sent->form == name && sent->lower == gf().SQLLower && sent->on == dbm->Connection) {
    // Used once: the entry is dropped here, so a second read of the form builds its own statement.
    // An entry that does not match stays for the read it belongs to.
    read = std::move(sent->read);
    sent.reset();
  } else {
    read = FormWithFactsRead(*dbm, gf().SQLLower, name);
  }
  if (!read) return false;
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  // The statement is this read's own: the dataset takes it rather than a copy.
  q->SetSqlText(std::move(read->sql));
  q->AssignParams(std::move(read->params));
  q->open();
  const TSchemaStamp changes = dbm->SchemaChanges();
  bool first = true;
  // Set even when no row follows, so an empty digest means the form was read this way and had no
  // parts.
  digests = std::string();
  for (q->first(); !q->eof(); q->next()) {
    // The facts are taken from the first row alone; a form without rows brings none.
    if (first) dbm->SchemaFacts.Read(q->Fields(1).AsString(), changes, &qv::sql::PgColumn);
    first = false;
    // Appended from the row in place: the parts are the definition's bytes.
    const qv::sql::Result& row = *q->Result();
    stored.append(row.View(0));
    AddPartDigest(*digests, row.View(2));
  }
  return true;
}

TXmlDoc TQvProvider::GetStructureForScript(const std::string& sname, const std::string& name,
                                           const std::string& caption,
                                           const std::string& purpose) {
  return GetStructure(sname, name, caption, purpose);
}

TXmlDoc TQvProvider::GetStructure(const std::string& sname, const std::string& name,
                                  const std::string& caption, const std::string&,
                                  const std::string& uname) {
  // Null leaves transid out of the condition altogether, unlike a pointer to an empty string,
  // which asks for rows whose transid is empty.
  return PerUserStructure(sname, name, caption, uname, nullptr);
}

TXmlDoc TQvProvider::GetStructure(const std::string& sname, const std::string& name,
                                  const std::string& caption, const std::string&,
                                  const std::string& uname, const std::string& transid) {
  return PerUserStructure(sname, name, caption, uname, &transid);
}

// Looks for the user's own row first and then for the one kept under "all". It works on the
// provider's shared dataset x, which is closed again on return, and leaves the row's name and
// caption in the provider's fields.
TXmlDoc TQvProvider::PerUserStructure(const std::string& sname, const std::string& name,
                                      const std::string& caption, const std::string& uname,
                                      const std::string* transid) {
  DefinitionTable(sname);
  std::string condition = name.empty() ? "caption= :name and username= :uname"
                                       : gf().SQLLower + "(name)= :name and username= :uname";
  if (transid) condition += kTransidKey;
  // The order matters, since the fallback changes the user and the transid by position, as keys[1]
  // and keys[2].
  qv::sql::Params keys{TextParam("name", name.empty() ? caption : LowerCase(name)),
                       TextParam("uname", uname)};
  if (transid) keys.push_back(TextParam("transid", *transid));

  // Captures by reference, so the second call runs with the condition and keys as changed by then.
  auto openRows = [&] {
    x->close();
    x->SetSqlText("select * from " + sname + " where " + condition);
    x->ClearParams();
    x->AssignParams(keys);
    x->open();
  };
  openRows();
  if (x->isempty()) {
    // The definition kept for every user. A save writes its empty transid
    // as null, so null counts as empty here.
    keys[1].value = "all";
    if (transid) {
      keys[2].value = "";
      // For example "username= :uname and transid = :transid" becomes "username= :uname and
      // (transid = :transid or transid is null)". Without the brackets the or would match rows of
      // any name and user that have a null transid.
      condition = condition.substr(0, condition.size() - std::string(kTransidKey).size()) +
                  " and (transid = :transid or transid is null)";
    }
    openRows();
  }
  // Here the name and caption fields still hold what an earlier lookup left.
  if (x->isempty()) {
    x->close();
    return EmptyRoot();
  }

  const std::string rowName = x->fieldbyname("name").AsString();
  // The table may lack a caption column, and the caption is then empty.
  const auto captionField = x->findfield("caption");
  const std::string rowCaption = captionField ? captionField->AsString() : "";

  // The memo read binds the same values as the row query that found the
  // row, so a comma inside a value and the all-users row's empty transid
  // both match.
  std::ostringstream stream;
  dbm->ReadMemo("props", sname, condition, stream, keys);
  const std::string stored = Trim(stream.str());
  TXmlDoc result = stored.empty() ? EmptyRoot() : ParseXmlText(stored);

  pugi::xml_node root = result->document_element();
  // Pages report through their own GetPage fields and leave GetStructName and GetStructCaption as
  // they were.
  if (sname != "qvpages") {
    GetStructName = rowName;
    GetStructCaption = rowCaption;
    SetAttribute(root, "name", GetStructName);
    SetAttribute(root, "caption", GetStructCaption);
  } else {
    GetPageName.clear();
    GetPageCaption.clear();
    GetPageImg.clear();
    GetPageVisible.clear();
    GetPageOrdNo = 0;
    GetPageName = rowName;
    GetPageCaption = rowCaption;
    SetAttribute(root, "name", GetPageName);
    SetAttribute(root, "caption", GetPageCaption);
    SetAttribute(root, "orderno", std::to_string(GetPageOrdNo));
  }
  x->close();
  return result;
}

}  // namespace qv
