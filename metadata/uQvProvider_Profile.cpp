// TQvProvider: the current user's profile document and its picture, kept in
// the project database and brought back as files of the services' folder.
#include <exception>
#include <filesystem>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uFileNameParts.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

// Answers in text and lets no standard exception out: "done" on success, a message when the file
// is missing, otherwise the text of the exception. Callers have to compare with "done" to know
// whether it worked. The document is stored first and its picture after it, in a table of its own.
std::string TQvProvider::SaveUserProfile(const std::string& profilefile) {
  TGeneralFunctions& g = gf();
  try {
    // Files are read only from the session folder.
    const std::string path = RequestFile(g, profilefile, "Profile file");
    // The error code overloads report trouble with the file system as a plain false instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return profilefile + " does not exists";
    // The filter decides how user names are compared on this engine. Its SQL and its parameter
    // belong together, so every statement using where also gets user.
    const TUserColumnFilter owner = UserColumnFilter(dbm->Connection, g, "username", "uname", g.username);
    const std::string& where = owner.sql;
    const qv::sql::Params user{owner.param};
    // The user's row is added or found first, because WriteMemo below addresses it with the same
    // condition.
    x->ClearEdit();
    x->Submit("username", g.username, "c");
    x->AddOrEdit("qvuserprofile", where, user);
    std::string text;
    if (!ReadFileText(path, text)) throw QvException("Cannot read " + profilefile);
    TXmlDoc doc = ParseXmlText(text);
    pugi::xml_node root = doc->document_element();
    const std::string imagefile = root.attribute("imagefile").value();
    std::string stored = path;
    std::string copy;
    // The picture's type is recorded, so that the profile names its file
    // when it is read back.
    if (!imagefile.empty() && !*root.attribute("imgfileext").value()) {
      // For me.png, extension() gives ".png" and substr(1) leaves "png". A type already in the
      // document is kept.
      const std::string ext = std::filesystem::path(imagefile).extension().string();
      SetAttribute(root, "imgfileext", ext.empty() ? "" : ext.substr(1));
      // WriteMemo takes the path of a file, so a changed document goes through a numbered
      // temporary copy; an unchanged one is stored straight from the session's file.
      copy = JoinPath(g.StartPath, "profile" + g.GetNumber() + ".xml");
      if (!WriteFileAtomically(copy, XmlText(*doc))) throw QvException("Cannot write " + copy);
      stored = copy;
    }
    dbm->WriteMemo("userprofile", "qvuserprofile", where, stored, user);
    if (!copy.empty()) std::filesystem::remove(copy, ec);
    g.DoDebug.Msg("Profile Updated");
    if (!imagefile.empty()) {
      const std::string image = RequestFile(g, imagefile, "Profile picture");
      // A picture missing on disk is skipped: the answer is still "done", and a picture stored
      // earlier stays.
      if (std::filesystem::is_regular_file(image, ec)) {
        x->ClearEdit();
        x->Submit("username", g.username, "c");
        x->AddOrEdit("qvuserprofileimage", where, user);
        dbm->WriteBlob("userimage", "qvuserprofileimage", where, image, user);
        g.DoDebug.Msg("Image Updated for Profile");
      }
    }
    return "done";
  } catch (const std::exception& e) {
    x->close();
    g.DoDebug.Msg(std::string("Error - ") + e.what());
    return e.what();
  }
}

// Writes the stored document to the user's .xml file, parses that file and, if a picture is
// stored, writes it beside it. Failures come back as an error element holding the message, so
// callers check the root's name.
TXmlDoc TQvProvider::GetUserProfile() {
  TGeneralFunctions& g = gf();
  try {
    // The files are written directly in the services' folder.
    RefuseFolderPart(g.username);
    const TUserColumnFilter owner = UserColumnFilter(dbm->Connection, g, "username", "uname", g.username);
    const std::string& where = owner.sql;
    const qv::sql::Params user{owner.param};
    const std::string file = JoinPath(g.StartPath, g.username + ".xml");
    dbm->ReadMemo("userprofile", "qvuserprofile", where, file, user);
    std::string text;
    if (!ReadFileText(file, text)) throw QvException("Cannot read " + g.username + ".xml");
    TXmlDoc doc = ParseXmlText(text);
    // The null-replacing function differs by engine, for example isnull or nvl, so its name comes
    // from g.SqlNull.
    OpenOn(*x, "select " + g.SqlNull + "(count(*),0) cnt from qvuserprofileimage where " + where, user);
    const int pictures = g.strtointz(x->fieldbyname("cnt").AsString());
    x->close();
    pugi::xml_node root = doc->document_element();
    const std::string ext = root.attribute("imgfileext").value();
    // A stored type that would lead out of the folder names no picture file.
    if (pictures > 0 && !ext.empty() && IsFolderFreePart(ext)) {
      // User alice with type png gets alice.png. The path is added only to the returned document,
      // not to the stored one or to alice.xml.
      const std::string image = JoinPath(g.StartPath, g.username + "." + ext);
      dbm->ReadBlob("userimage", "qvuserprofileimage", where, image, user);
      SetAttribute(root, "imgfilename", image);
    }
    return doc;
  } catch (const std::exception& e) {
    x->close();
    TXmlDoc error = ParseXmlText("<error/>");
    // Setting the message as text lets pugixml escape characters such as "<" when the document is
    // written.
    error->document_element().text() = e.what();
    return error;
  }
}

}  // namespace qv
