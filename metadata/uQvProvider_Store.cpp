// TQvProvider: writing and deleting stored definitions, their stamps and
// page rows, and the local copies kept outside service mode.
#include <filesystem>
#include <sstream>
#include <system_error>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uDefinitionTable.h"
#include "metadata/uDefinitionWrites.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace fs = std::filesystem;

// Which overload is saving, with its key values.
struct TQvProvider::SaveKey {
  // The kind decides which columns find the stored row. Base uses the name; User and UserTransid
  // add the user name; UserPurpose adds the transid as well. UserTransid does store its transid,
  // but does not search by it.
  enum Kind { Base, User, UserTransid, UserPurpose } kind = Base;
  std::string name, caption, uname, transid;
  // Filled by Save for its steps.
  std::string condition{};         // the stored row's where text
  qv::sql::Params keys{};          // its bound values
  bool exists = false;             // a row was stored already
  bool pageExists = false;         // ... and it is a page whose look stays
  bool localFiles = false;         // the names can name local files
  std::string folder{};            // the local folder
  // Read once for each save, so that the attributes in the XML and the columns of the row carry
  // the same time.
  std::string now{};               // the server's time as stored

  bool IsBase() const { return kind == Base; }
};

namespace {

// Names taken from requests become file names only when they stay inside
// their folder.
bool UsableInFileName(std::string_view name) {
  // Refuses both kinds of slash and two dots in a row: "a.b" passes, "a..b" and "a/b" do not. An
  // empty name passes, so callers that need one check for it themselves.
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, size_t count) {
  // Each round steps over one byte and then over the continuation bytes (10xxxxxx) that belong to
  // it, so no character is cut in half. Two characters of "née" are three bytes: one for n and two
  // for é. A shorter text comes back whole.
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// Errors are dropped here. If the folder could not be made, that shows when a file is written into
// it.
void CreateFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(NormalizePath(folder), ec);
}

bool FileExists(const std::string& file) {
  std::error_code ec;
  return fs::exists(NormalizePath(file), ec);
}

void RemoveFile(const std::string& file) {
  std::error_code ec;
  // A file that does not exist is no error, so callers need not look first.
  fs::remove(NormalizePath(file), ec);
}

std::string Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// Writes `text` to `file`, then its compressed form to `compressed`, and
// removes the plain file when both exist.
void KeepCompressedCopy(const std::string& text, const std::string& file,
                        const std::string& compressed, const TDoDebug& debug) {
  if (!WriteFileAtomically(NormalizePath(file), text)) return;
  TCompress::CompressFile(NormalizePath(file), NormalizePath(compressed), debug.Msg);
  // The plain file stays when there is no compressed one beside it, so one readable copy remains.
  if (FileExists(file) && FileExists(compressed)) RemoveFile(file);
}

}  // namespace

std::string TQvProvider::LocalFolder() const {
  return JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName);
}

// Reads the stamps of the stored row into the provider's members and tells whether there is such a
// row. It uses a dataset of its own, so q and x keep their state. The table name and condition go
// into the SQL as they stand; only the key values are bound.
bool TQvProvider::ReadCreationInfo(const std::string& table, const std::string& where,
                                   const qv::sql::Params& whereParams) {
  // Cleared first, so that a row not found leaves empty stamps and not those of an earlier save.
  CreatedOn.clear();
  CreatedBy.clear();
  ImportedOn.clear();
  ImportedBy.clear();
  std::unique_ptr<TXDS> stamps = dbm->GetXDS();
  stamps->SetBuffered(true);
  stamps->SetSqlText("select createdon, createdby, importedon, importedby from " + table +
                     " where " + where);
  stamps->AssignParams(whereParams);
  stamps->open();
  const bool found = !stamps->isempty();
  if (found) {
    CreatedOn = stamps->fieldbyname("createdon").AsString();
    CreatedBy = stamps->fieldbyname("createdby").AsString();
    ImportedOn = stamps->fieldbyname("importedon").AsString();
    ImportedBy = stamps->fieldbyname("importedby").AsString();
  }
  stamps->close();
  return found;
}

void TQvProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, pugi::xml_document& xml,
                               bool UpdSrcDate) {
  Save(sname, SaveKey{SaveKey::Base, name, caption, "", ""}, xml, UpdSrcDate);
}

void TQvProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               pugi::xml_document& xml, bool UpdSrcDate) {
  Save(sname, SaveKey{SaveKey::User, name, caption, uname, ""}, xml, UpdSrcDate);
}

void TQvProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, pugi::xml_document& xml,
                               bool UpdSrcDate) {
  Save(sname, SaveKey{SaveKey::UserTransid, name, caption, uname, transid}, xml, UpdSrcDate);
}

void TQvProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, const std::string&,
                               pugi::xml_document& xml, bool UpdSrcDate) {
  Save(sname, SaveKey{SaveKey::UserPurpose, name, caption, uname, transid}, xml, UpdSrcDate);
}

// All SetStructure overloads end here. The stored row is read first, for its stamps and page look,
// then deleted and written anew, and last the XML goes into its props column. Row and props share
// one transaction, so a failure in between does not leave a row without its definition.
void TQvProvider::Save(const std::string& sname, const SaveKey& requested,
                       pugi::xml_document& xml, bool UpdSrcDate) {
  DefinitionTable(sname);
  if (sname == "tstructs") NoteDefinitionWritten(dbm->ProjectKey());
  TGeneralFunctions& g = gf();
  const bool base = requested.IsBase();
  if (base && sname == "qvpages" && requested.name == "pageorder") return;
  // The comparison ignores letter case. The refusal is only traced and logged: the call returns
  // normally and nothing is stored.
  if (LowerCase(requested.name) == "resource") {
    const std::string refusal =
        "Resource is an reserved word..Use another name to save the structure..";
    g.DoDebug.Msg(refusal);
    g.DoDebug.Log(refusal);
    return;
  }
  // With a remote login the whole save is handed over, and none of the local steps below run.
  if (g.RemoteLogin) {
    RemoteSetStructure(sname, requested.name, requested.caption, "", xml);
    return;
  }

  // The steps below fill in the name, condition and flags, so they work on a copy.
  SaveKey key = requested;
  key.localFiles = UsableInFileName(key.name) && UsableInFileName(key.uname);
  key.folder = LocalFolder();
  PrepareLocalFolder(sname, key);

  pugi::xml_node root = xml.document_element();
  if (root.attribute("readonly")) root.attribute("readonly").set_value("");
  if (key.name.empty()) {
    // A caption "Monthly sales by region" without a name is stored under "Monthly sales b". This
    // has to happen before SetSaveCondition, which builds the search from the name.
    key.name = FirstChars(key.caption, 15);
  } else if (key.caption.empty()) {
    key.caption = key.name;
  }
  SetSaveCondition(key);
  // Has to run before WriteStructureRow, which deletes the row these stamps come from.
  // StampSaveAttributes needs them as well.
  key.exists = ReadCreationInfo(sname, key.condition, key.keys);
  key.now = TGeneralFunctions::ConvertToDBDateTime(DbType(), dbm->GetServerDateTime());
  StampSaveAttributes(root, key, UpdSrcDate);
  // The stored look is fetched only for a base save into qvpages, and also before the row is
  // deleted.
  key.pageExists = base && sname == "qvpages" && KeepStoredPageLook(sname, key, root);

  // Inside a caller's transaction the save neither commits nor rolls back; after a failure that is
  // left to the caller.
  const bool ownTransaction = !dbm->InTransaction();
  if (ownTransaction) dbm->StartTransaction(g.connectionname);
  try {
    WriteStructureRow(sname, key, root, UpdSrcDate);
    if (base) g.DoDebug.Msg("Saving XML");
    // Comes after WriteStructureRow because it writes into the row added there. The XML becomes
    // text only now, so the stored definition holds the new stamps.
    WriteStructureProps(sname, key, XmlText(xml));
    if (ownTransaction) dbm->Commit(g.connectionname);
    if (base) g.DoDebug.Msg("Saving XML done");
  } catch (const std::exception& e) {
    if (key.kind == SaveKey::UserTransid || key.kind == SaveKey::UserPurpose) {
      g.DoDebug.Log(g.Qvp_logstr + "\\uQvprovider\\SetStructure(Overload with 7 params) - " +
                    e.what());
    }
    if (ownTransaction) {
      try {
        // A failed rollback is only traced, so that the rethrow below still carries the error that
        // stopped the save.
        dbm->RollBack(g.connectionname);
      } catch (const std::exception& rollbackError) {
        g.DoDebug.Msg(std::string("Rollback failed: ") + rollbackError.what());
      }
    }
    // The caller learns that the definition was not stored.
    throw;
  }
  // Reached only when the database steps succeeded, so a failed save does not replace the local
  // copy.
  KeepLocalCopy(sname, key, XmlText(xml));
}

void TQvProvider::PrepareLocalFolder(const std::string& sname, const SaveKey& key) {
  TGeneralFunctions& g = gf();
  if (key.IsBase() && !g.IsService) {
    CreateFolder(key.folder);
    // A form's cached parts are made again from the new definition.
    if (sname == "tstructs" && key.localFiles && !key.name.empty()) {
      // For a form named orders this removes orders.res, orders.cls, orders.pfx and orders.agf,
      // and then the files that match orders_*.cds.
      for (const char* ext : {".res", ".cls", ".pfx", ".agf"}) {
        RemoveFile(JoinPath(key.folder, key.name + ext));
      }
      g.DeleteFilesFromFolder(JoinPath(key.folder, key.name + "_*.cds"));
    }
  } else if (key.kind == SaveKey::User || key.kind == SaveKey::UserPurpose) {
    CreateFolder(key.folder);
  }
}

// Builds the where text and its bound values side by side, so a placeholder added to one needs its
// value in the other. Saving "Orders" for the user admin compares the lower-cased name with
// "orders" and the username with "admin"; the user name keeps its letter case.
void TQvProvider::SetSaveCondition(SaveKey& key) const {
  // Lookups compare names lower-cased, so the save does too: a name in
  // another letter case replaces the stored row instead of adding a second one.
  TGeneralFunctions& g = gf();
  if (!key.name.empty()) {
    key.condition = g.SQLLower + "(name)=:key_name";
    key.keys.push_back(TextParam("key_name", LowerCase(key.name)));
  } else {
    key.condition = "caption=:key_caption";
    key.keys.push_back(TextParam("key_caption", key.caption));
  }
  if (!key.IsBase()) {
    key.condition += " and username=:key_uname";
    key.keys.push_back(TextParam("key_uname", key.uname));
  }
  if (key.kind == SaveKey::UserPurpose) {
    // An empty transid is stored as null; both must find the row again.
    key.condition += key.transid.empty() ? " and (transid =:key_transid or transid is null)"
                                         : " and transid =:key_transid";
    key.keys.push_back(TextParam("key_transid", key.transid));
  }
}

// Writes the stamps into the XML root. WriteStructureRow later reads several of them back from
// there, so the two methods have to change together.
void TQvProvider::StampSaveAttributes(pugi::xml_node root, const SaveKey& key, bool UpdSrcDate) {
  const std::string& user = gf().username;
  SetAttribute(root, "name", key.name);
  SetAttribute(root, "caption", key.caption);
  if (UpdSrcDate) {
    SetAttribute(root, "importedon", key.now);
    SetAttribute(root, "importedby", user);
    // With an import over a stored row, the creation stamps of that row replace those in the
    // document. For a new row the document's own stamps stay and are stored with it.
    if (key.exists) {
      SetAttribute(root, "createdon", CreatedOn);
      SetAttribute(root, "createdby", CreatedBy);
    }
  } else {
    SetAttribute(root, "updatedon", key.now);
    SetAttribute(root, "updatedby", user);
    // A definition saved for the first time gets the current time and user as its creation stamps,
    // and empty import stamps.
    if (!key.exists) {
      SetAttribute(root, "createdon", key.now);
      SetAttribute(root, "createdby", user);
      SetAttribute(root, "importedon", "");
      SetAttribute(root, "importedby", "");
    }
  }
  if (!key.IsBase()) SetAttribute(root, "type", "lview");
}

// Copies the look of the stored page into the XML root and tells whether there was one. The answer
// ends up in pageExists, which makes WriteStructureRow write these values into the new row;
// otherwise its delete would lose them.
bool TQvProvider::KeepStoredPageLook(const std::string& sname, const SaveKey& key, pugi::xml_node root) {
  q->close();
  q->SetSqlText("select type,parent,ordno,levelno,img,visible,pagetype,icon from " + sname +
                " where " + key.condition);
  q->ClearParams();
  q->AssignParams(key.keys);
  q->open();
  const bool found = !q->isempty();
  if (found) {
    // The stored page keeps its place and look.
    for (const char* column : {"img", "visible", "type", "ordno", "levelno", "parent",
                               "pagetype", "icon"}) {
      SetAttribute(root, column, q->fieldbyname(column).AsString());
    }
  }
  q->close();
  return found;
}

// Replaces the row by a delete and an insert. Whatever the old row should pass on must therefore
// be in the provider's members or in the XML root before this is called.
void TQvProvider::WriteStructureRow(const std::string& sname, const SaveKey& key, pugi::xml_node root,
                                    bool UpdSrcDate) {
  const std::string& user = gf().username;
  const std::string& now = key.now;
  const bool exists = key.exists;
  q->close();
  q->SetSqlText("delete from " + sname + " where " + key.condition);
  q->ClearParams();
  q->AssignParams(key.keys);
  q->execsql();

  x->close();
  x->ClearEdit();
  x->Submit("caption", key.caption, "c");
  x->Submit("name", key.name, "c");
  if (!key.IsBase()) {
    if (key.kind != SaveKey::User) x->Submit("transid", key.transid, "c");
    x->Submit("username", key.uname, "c");
  }
  x->Submit("blobno", "1", "n");
  if (UpdSrcDate) {
    // The stamps of the old row come first; without one, those the imported document brought are
    // used.
    x->Submit("createdon", exists ? CreatedOn : Attr(root, "createdon"), "c");
    x->Submit("createdby", exists ? CreatedBy : Attr(root, "createdby"), "c");
    x->Submit("updatedon", Attr(root, "updatedon"), "c");
    x->Submit("updatedby", Attr(root, "updatedby"), "c");
    x->Submit("importedon", now, "c");
    x->Submit("importedby", user, "c");
  } else {
    x->Submit("createdon", exists ? Attr(root, "createdon") : now, "c");
    x->Submit("createdby", exists ? Attr(root, "createdby") : user, "c");
    // The delete above removed the import stamps, so they are put back from the values
    // ReadCreationInfo kept. A new row has none to carry over.
    if (exists) {
      x->Submit("importedon", ImportedOn, "c");
      x->Submit("importedby", ImportedBy, "c");
    }
    x->Submit("updatedon", now, "c");
    x->Submit("updatedby", user, "c");
  }
  if (sname == "tstructs") {
    // These columns are written only when the document has the attribute. The attribute wflow goes
    // into the column workflow.
    if (root.attribute("wflow")) x->Submit("workflow", Attr(root, "wflow"), "c");
    if (root.attribute("runtimemod")) x->Submit("runtimemod", Attr(root, "runtimemod"), "c");
    if (root.attribute("runtimetstruct"))
      x->Submit("runtimetstruct", Attr(root, "runtimetstruct"), "c");
  }
  if (key.pageExists) {
    for (const char* column : {"img", "visible", "type", "parent"})
      x->Submit(column, Attr(root, column), "c");
    // An empty text is no number, so an empty ordno or levelno is left out and not submitted.
    for (const char* column : {"ordno", "levelno"})
      if (!Attr(root, column).empty()) x->Submit(column, Attr(root, column), "n");
    for (const char* column : {"pagetype", "icon"})
      if (!Attr(root, column).empty()) x->Submit(column, Attr(root, column), "c");
  }
  // The delete above used the same condition and keys, so no row matches them now and this adds
  // one.
  x->AddOrEdit(sname, key.condition, key.keys);
}

// Chooses how the XML gets into props. Base saves into tstructs are stored compressed and the rest
// as plain text, either from memory or through a temporary file. The row must exist already, as
// the condition has to find it.
void TQvProvider::WriteStructureProps(const std::string& sname, const SaveKey& key, const std::string& text) {
  TGeneralFunctions& g = gf();
  const std::string& condition = key.condition;
  auto writeFromStream = [&](const std::string& value, bool isblob) {
    std::istringstream stream(value);
    dbm->WriteMemo("props", sname, condition, stream, isblob, key.keys);
  };
  auto writeFromTempFile = [&] {
    const std::string temp = JoinPath(g.StartPath, "temp");
    CreateFolder(temp);
    const std::string file = JoinPath(temp, "xmlmemo" + g.GetNumber());
    if (!WriteFileAtomically(NormalizePath(file), text))
      throw QvException("Cannot write the file " + file);
    // The temporary file is removed on both paths, after a failed write as well, before the error
    // is passed on.
    try {
      dbm->WriteMemo("props", sname, condition, NormalizePath(file), key.keys);
    } catch (...) {
      RemoveFile(file);
      throw;
    }
    RemoveFile(file);
  };
  if (key.IsBase() && sname == "tstructs") {
    if (g.IsService || !key.localFiles) {
      // In service mode, or when the names cannot name a file, the text is compressed in memory
      // and no local file is made.
      writeFromStream(TCompress::CompressStream(text), true);
    } else {
      // The time in the file name keeps the files of different saves apart.
      const std::string stem = JoinPath(key.folder, key.name + "_" + g.NowString());
      if (!WriteFileAtomically(NormalizePath(stem + ".xml"), text))
        throw QvException("Cannot write the file " + stem + ".xml");
      TCompress::CompressFile(NormalizePath(stem + ".xml"), NormalizePath(stem + ".tstructs"),
                              g.DoDebug.Msg);
      dbm->WriteBlob("props", "tstructs", condition, NormalizePath(stem + ".tstructs"), key.keys);
      // The compressed file stays as the local copy, which is why KeepLocalCopy leaves out
      // tstructs. The plain file goes only when the compressed one is there.
      if (FileExists(stem + ".tstructs")) RemoveFile(stem + ".xml");
    }
  } else if (key.IsBase() || key.kind == SaveKey::User ||
             (key.kind == SaveKey::UserTransid && g.IsService)) {
    writeFromStream(text, false);
  } else {
    // Used for UserPurpose, and for UserTransid outside service mode.
    writeFromTempFile();
  }
}

// Runs after the database steps and reports no failure to write: the definition is already stored,
// and the copy is an extra.
void TQvProvider::KeepLocalCopy(const std::string& sname, const SaveKey& key, const std::string& text) {
  TGeneralFunctions& g = gf();
  if (key.name == "pageorder" || !key.localFiles) return;
  if (key.IsBase()) {
    // A page that was not stored before gets no local copy; from its second save on it does.
    if (!g.IsService && sname != "tstructs" && (sname != "qvpages" || key.pageExists)) {
      const std::string stem = JoinPath(key.folder, key.name);
      KeepCompressedCopy(text, stem + ".xml", stem + "." + sname, g.DoDebug);
    }
  } else if (key.kind == SaveKey::UserPurpose) {
    const std::string stem = JoinPath(key.folder, key.name);
    // For the name orders, the table qvpages and the user admin the copy is orders.qvpages.admin.
    // It is kept in service mode too, unlike the copies of the other kinds.
    KeepCompressedCopy(text, stem + ".xml", stem + "." + sname + "." + key.uname, g.DoDebug);
  } else if (!g.IsService) {
    // User and UserTransid saves put the time into the name, so a later save adds a file beside
    // the earlier one.
    const std::string stem = JoinPath(key.folder, key.name + "_" + g.NowString());
    KeepCompressedCopy(text, stem + ".xml", stem + "." + sname + "." + key.uname, g.DoDebug);
  }
}

void TQvProvider::DeleteStructure(const std::string& tName, const std::string& cvName) {
  DefinitionTable(tName);
  if (tName == "tstructs") NoteDefinitionWritten(dbm->ProjectKey());
  q->close();
  q->DeleteRecord(tName, "name=:key_name", {TextParam("key_name", cvName)});
  // The row is deleted whatever the name looks like; only the local file depends on the name being
  // usable as a file name.
  if (UsableInFileName(cvName)) RemoveFile(JoinPath(LocalFolder(), cvName + ".xml"));
}

void TQvProvider::DeleteStructure(const std::string& sname, const std::string& name,
                                  const std::string&, const std::string& transid) {
  DefinitionTable(sname);
  const std::string& user = gf().username;
  q->close();
  // Deletes only the row of the user who is logged in, found by name, transid and user together.
  q->DeleteRecord(sname, "name=:key_name and transid =:key_transid and username = :key_uname",
                  {TextParam("key_name", name), TextParam("key_transid", transid),
                   TextParam("key_uname", user)});
  if (!UsableInFileName(name) || !UsableInFileName(user)) return;
  const std::string shared = JoinPath(LocalFolder(), name + "." + sname);
  if (FileExists(shared)) {
    RemoveFile(shared);
  } else {
    RemoveFile(shared + "." + user);
  }
}

void TQvProvider::DeleteStructure(const std::string& tName, const std::string& cvName,
                                  const std::string& transid) {
  DefinitionTable(tName);
  q->close();
  // The user is not part of this condition, so the rows of all users with this name and transid
  // go.
  q->DeleteRecord(tName, "name=:key_name and  transid=:key_transid",
                  {TextParam("key_name", cvName), TextParam("key_transid", transid)});
  const std::string& user = gf().username;
  if (!UsableInFileName(cvName) || !UsableInFileName(transid) || !UsableInFileName(user)) return;
  RemoveFile(JoinPath(LocalFolder(), cvName + ".xml"));
  RemoveFile(JoinPath(LocalFolder(), cvName + "." + transid + "." + user));
}

}  // namespace qv
