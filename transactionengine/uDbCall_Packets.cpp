// TDbCall: the data packet of a queued packet row, the record it names as
// XML compressed into a file for another site.
#include <filesystem>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uCompress.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// Builds one XML document from a queued row, saves it as a work file and has that file compressed
// into the packet file. The row's action chooses the content: "d" and "c" only flag the record as
// deleted or cancelled, while any other action loads the record into StoreData and writes its
// field values, its record ids and its creation and modification data. That load clears the engine
// first, so whatever record it held before is gone afterwards.
void Set(pugi::xml_node n, const char* name, const std::string& value) {
  n.append_attribute(name).set_value(value.c_str());
}

// Characters [from, from + count) of `text` (counted from 1), trimmed.
std::string Cut(const std::string& text, size_t from, size_t count) {
  // A cut that begins past the end gives an empty string, where substr would throw. A from of 0
  // wraps round to the largest size_t and gives an empty string too.
  return from - 1 < text.size() ? Trim(text.substr(from - 1, count)) : std::string();
}

}  // namespace

void TDbCall::Createpkt(TXDS& q, const std::string& pktfile) {
  TGeneralFunctions& g = gf();
  pugi::xml_document doc;
  doc.load_string("<root></root>");
  pugi::xml_node root = doc.document_element();
  const std::string site = std::to_string(g.SiteNo);
  Set(root, "transid", q.fieldbyname("totransid").AsString());
  Set(root, "user", q.fieldbyname("username").AsString());
  Set(root, "sessionid", site);
  Set(root, "recordid", q.fieldbyname("recordid").AsString());
  Set(root, "siteno", site);
  Set(root, "pktid", q.fieldbyname("pktid").AsString());
  Set(root, "detstruct", "f");
  Set(root, "dettname", "");
  Set(root, "mastrec", "0");
  Set(root, "secrec", "0");
  const std::string action = q.fieldbyname("action").AsString();
  const double recid = q.fieldbyname("recordid").AsFloat();
  if (action == "d") {
    Set(root, "deltrans", "true");
  } else if (action == "c") {
    Set(root, "cancel", "true");
  } else {
    Clear();
    // Both flags are written empty here, whereas a delete or cancel packet carries just its own
    // one.
    Set(root, "deltrans", "");
    Set(root, "cancel", "");
    TStoreData& s = *StoreData;
    s.LoadTrans(recid);
    const std::string dbType = Dbm->Connection ? Dbm->Connection->DbType : "";
    for (const auto& r : s.FieldList) {
      const pFld f = Struct->GetField(r->FieldName);
      // A stored field that the form's structure does not know is left out of the packet.
      if (!f) continue;
      std::string value = r->Value;
      TDateTime when = 0;
      // Only a date that parses in the short date format is rewritten for the database; blank or
      // unreadable text goes out as it stands.
      if (f->DataType == "d" && !Trim(value).empty() && TryStrToDateTime(Trim(value), g.ShortDateFormat, &when))
        value = TGeneralFunctions::ConvertToDBDateValue(dbType, when);
      pugi::xml_node v = root.append_child(r->FieldName.c_str());
      v.text().set(value.c_str());
      Set(v, "recordid", IdText(r->RecordId));
      Set(v, "rowno", std::to_string(r->RowNo));
      Set(v, "idvalue", IdText(r->IdValue));
      Set(v, "fno", std::to_string(r->FrameNo));
      Set(v, "tname", r->TableName);
      Set(v, "oval", r->OldValue);
      Set(v, "oidval", IdText(r->OldIdValue));
      Set(v, "orowno", std::to_string(r->OldRow));
    }
    pugi::xml_node ids = root.append_child("rec___ids");
    // Each entry is text of fixed widths, and the record id's width moves the table name. With a
    // MaxRecid of 16 the frame is characters 1 to 3, the row 4 to 8, the record id 9 to 24, and
    // the table name starts at 25.
    const size_t width = static_cast<size_t>(g.MaxRecid);
    for (const std::string& entry : s.RecordIdList.Items()) {
      pugi::xml_node l = ids.append_child("l");
      Set(l, "fno", Cut(entry, 1, 3));
      Set(l, "rno", Cut(entry, 4, 5));
      Set(l, "recid", Cut(entry, 9, width));
      Set(l, "tn", Cut(entry, 9 + width, 100));
    }
    pugi::xml_node def = root.append_child("def___flds").append_child("l");
    Set(def, "createdby", s.CreatedBy);
    Set(def, "createdon", s.CreatedOn);
    Set(def, "username", s.SUserName);
    Set(def, "modifiedon", s.SModifiedOn);
    Set(def, "siteno", s.SSiteNo);
  }
  // The packet's date names a work file: it stays inside the services' folder.
  const std::string xmlFile =
      RequestFile(g, q.fieldbyname("pktdate").AsString() + ".xml", "The packet file");
  if (!doc.save_file(xmlFile.c_str())) throw QvException("Cannot write the packet file " + xmlFile);
  // The compressor reads the work file from disk, so it runs after the save and before the
  // removal.
  TCompress::CompressFile(xmlFile, pktfile, [this](const std::string& t) { Trace(t); });
  std::error_code ignored;
  // A work file that cannot be removed does not fail the packet, which is already written.
  std::filesystem::remove(xmlFile, ignored);
}

}  // namespace qv
