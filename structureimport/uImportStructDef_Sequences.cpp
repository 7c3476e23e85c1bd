/*
 * Carries the numbering settings in a form's XML over to rows of the sequence table. For one
 * field, LoadSeqIds starts SeqIdList afresh from the stored rows and SaveSeqInfo inserts the
 * missing ones and appends their ids, so loading must come before saving. DoCreateSeqInfo handles
 * a whole form document by itself and leaves SeqIdList alone. Numbers taken from the XML go into
 * the SQL unquoted, so they pass through WholeNumber first.
 */
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "structureimport/uImportStructDef.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructRecords.h"

namespace qv {
namespace {

std::string Prefix(const std::string& schema) { return schema.empty() ? "" : schema + "."; }

}  // namespace

// Accepts an optional sign followed by 1 to 15 digits and returns the trimmed text. Empty text, a
// lone sign or a value such as 5;drop is refused with a message naming the field.
std::string TImportStructDef::WholeNumber(const std::string& value, const std::string& what,
                                          const std::string& fieldName) {
  const std::string v = Trim(value);
  size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
  bool ok = i < v.size() && v.size() - i <= 15;
  for (; ok && i < v.size(); ++i) ok = v[i] >= '0' && v[i] <= '9';
  if (!ok) throw QvRefusal("The " + what + " of the sequence of field " + fieldName + " is not a whole number: " + value);
  return v;
}

std::string TImportStructDef::NextId() { return FloatToFixedText(Qvpro->dbm->Gen_id(Qvpro->dbm->Connection)); }

// Entries have the form s, the stored id, = and the start number from the XML, not the stored
// lastno. A stored row 5 with prefix B and lastno 77, matched by a node with prefix B and a44 of
// 20, gives s5=20.
void TImportStructDef::LoadSeqIds(TFld* pFld, const std::string& SchemaName, const std::string& Transid) {
  SeqIdList.Clear();
  std::unique_ptr<TXDS> w = Qvpro->dbm->GetXDS();
  w->SetBuffered(true);
  w->SetSqlText("select sequenceid, prefix from " + Prefix(SchemaName) + "sequence where transtype = " +
                Quoted(Transid) + " and " + gf().SQLLower + "(fieldname) = " + LowerQuoted(pFld->FieldName));
  w->open();
  for (w->first(); !w->eof(); w->next())
    for (pugi::xml_node e = pFld->SequenceNode.first_child(); e; e = e.next_sibling())
      if (ChildText(e, "a42") == Trim(w->FieldByName("prefix").AsString()))
        SeqIdList.Add("s" + Trim(w->FieldByName("sequenceid").AsString()) + "=" + Trim(ChildText(e, "a44")));
  w->close();
}

void TImportStructDef::SaveSeqInfo(pugi::xml_node SequenceNode, const std::string& SchemaName,
                                   const std::string& Transid, const std::string& FieldName) {
  const std::string table = Prefix(SchemaName) + "sequence";
  const std::string& L = gf().SQLLower;
  CheckOneActiveSequence(SequenceNode, FieldName);
  std::unique_ptr<TXDS> w = Qvpro->dbm->GetXDS();
  w->SetBuffered(true);
  for (pugi::xml_node e = SequenceNode.first_child(); e; e = e.next_sibling()) {
    // An empty start number is refused, while an empty number of digits below counts as 0.
    const std::string a42 = ChildText(e, "a42"), a44 = WholeNumber(ChildText(e, "a44"), "start number (a44)", FieldName);
    const std::string a54 = ChildText(e, "a54").empty() ? "0" : WholeNumber(ChildText(e, "a54"), "number of digits (a54)", FieldName);
    w->close();
    w->SetSqlText("select sequenceid, lastno from " + table + " where " + L + "(transtype) = " + LowerQuoted(Transid) +
                  " and " + L + "(fieldname) = " + LowerQuoted(FieldName) + " and prefix = " + Quoted(a42));
    w->open();
    if (!w->eof()) continue;  // existing rows stay as they are
    // An id is drawn even when the insert becomes a script line, because the line has to carry the
    // finished number.
    const std::string id = NextId();
    const std::string a45 = ChildText(e, "a45");
    // The active flag is the first letter of a45 in upper case: true gives T, false gives F and an
    // empty value stays empty.
    s = "insert into " + table + "(sequenceid, prefix,transtype,fieldname,activesequence," +
        "description,prefixfield,lastno,noofdigits) values(" + id + "," + Quoted(a42) + "," + Quoted(Transid) + "," +
        Quoted(FieldName) + "," + Quoted(UpperCase(a45.substr(0, 1))) + "," + Quoted(ChildText(e, "a43")) + "," +
        Quoted(ChildText(e, "a53")) + "," + a44 + "," + a54 + ")";
    RunOrScript(CompareOnly);
    SeqIdList.Add(Trim("s" + id + "=" + a44));
  }
  w->close();
}

// Expects names in the form SeqIdList uses: substr(1) takes the leading letter off, so s5 deletes
// sequenceid 5. Nothing is removed when the two schema names differ.
void TImportStructDef::DeleteUnusedSeqs(const std::string& SchemaName, const std::string& OtherSchemaName) {
  if (SchemaName != OtherSchemaName) return;
  for (size_t i = 0; i < tempseqid.Count(); ++i) {
    s = "delete from " + Prefix(SchemaName) + "sequence  where sequenceid = " + tempseqid.Names(i).substr(1);
    RunOrScript(CreateLog);
  }
}

// Works in three steps: collect and check the settings, read the stored prefixes, insert what is
// missing. schemaname is put directly before the table name, so a named schema must arrive with
// its dot. New rows start with lastno 1, whereas SaveSeqInfo writes the start number a44.
void TImportStructDef::DoCreateSeqInfo(const std::string& transid, const std::string& schemaname,
                                       pugi::xml_document* txml) {
  Trace("Create SeqInfo for transid " + transid);
  // The numbers are checked before anything is written: a wrong one fails
  // the import naming the field.
  struct TSeq {
    std::string field, prefix, description, prefixfield, digits, active;
  };
  std::vector<TSeq> seqs;
  for (pugi::xml_node f = txml->document_element().first_child(); f; f = f.next_sibling()) {
    if (std::string(f.attribute("cat").as_string()) != "field" || LowerCase(ChildText(f, "a6")) != "autogenerate")
      continue;
    for (pugi::xml_node e = f.child("a7").child("a41").first_child(); e; e = e.next_sibling()) {
      const std::string digits = ChildText(e, "a54").empty() ? "0" : WholeNumber(ChildText(e, "a54"), "number of digits (a54)", f.name());
      // Any a45 other than false counts as active, a missing one included.
      seqs.push_back({f.name(), ChildText(e, "a42"), ChildText(e, "a43"), ChildText(e, "a53"), digits,
                      LowerCase(ChildText(e, "a45")) == "false" ? "F" : "T"});
    }
  }
  std::vector<std::string> stored;  // read once: rows inserted below are not seen
  std::string error;
  // The savepoint confines a failed read, so the import's transaction stays usable and the failure
  // is just traced.
  const bool ok = Qvpro->dbm->TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> seqtab = Qvpro->dbm->GetXDS();
        seqtab->SetBuffered(true);
        seqtab->SetSqlText("select * from " + schemaname + "sequence  where " + gf().SQLLower +
                           "(transtype)=" + Quoted(LowerCase(transid)));
        seqtab->open();
        for (seqtab->first(); !seqtab->eof(); seqtab->next()) stored.push_back(seqtab->FieldByName("prefix").AsString());
        seqtab->close();
      },
      &error);
  if (!ok) {
    Trace("Set Sequence in " + transid + " <error> " + error);
    return;
  }
  for (const TSeq& q : seqs) {
    bool exists = false;
    // Prefixes are compared without regard to case and across the whole form: a stored OLD of one
    // field also keeps old of another field from being inserted.
    for (const std::string& p : stored) exists = exists || SameText(p, q.prefix);
    if (exists) {
      Trace("Set Sequence in " + transid + " <<Sequence [ Name=" + q.prefix + " ] Already Exist...!>>");
      continue;
    }
    const std::string sql = "insert into " + schemaname +
                            "sequence(sequenceid,prefix,transtype,fieldname,activesequence,description,lastno,"
                            "prefixfield,noofdigits) values(" + NextId() + "," + Quoted(q.prefix) + "," +
                            Quoted(transid) + "," + Quoted(q.field) + "," + Quoted(q.active) + "," +
                            Quoted(q.description) + ",1," + Quoted(q.prefixfield) + "," + q.digits + ")";
    // The first failed insert ends the loop; rows inserted before it stay.
    if (!Run(sql, error)) {
      Trace("Set Sequence in " + transid + " <error> " + error);
      return;
    }
    Trace("Set Sequence in " + transid + " Seq_Name : " + q.prefix + " <OK>");
  }
}

}  // namespace qv
