// TQvProvider: the mail settings of the application properties, and a
// stored object copied out to a file in the services' folder.
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uFileNameParts.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// One condition serves the search, the edit, the reading back and the memo, so that all of them
// address the same row.
const char kAppRow[] = "name ='app'";
// The password is left out because it has its own rule in both directions: an empty one is not
// saved, and a stored one is not returned.
const char* const kMailValues[] = {"host", "port", "userid"};

}  // namespace

// Reads the stored document, changes its mail part and writes the whole back, so other settings
// survive. A stored document that cannot be read makes the call fail before the row is touched.
std::string TQvProvider::SetAppProps(pugi::xml_node enode) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Saving Application Properties");
  try {
    TXmlDoc doc = GetStructure("qvprops", "app", "app", "");
    pugi::xml_node mail = ChildOrAdded(ChildOrAdded(doc->document_element(), "props"), "mail");
    // A value missing from the request reads as "" and is stored so: a request with a host alone
    // clears port and userid.
    for (const char* name : kMailValues) SetElementText(ChildOrAdded(mail, name), enode.child_value(name));
    // An empty password keeps the stored one.
    if (const std::string password = enode.child_value("password"); !password.empty())
      SetElementText(ChildOrAdded(mail, "password"), password);

    const bool exists = x->FindRecord("qvprops", kAppRow);
    if (exists) {
      x->Edit("qvprops", kAppRow);
    } else {
      // The row's key holds its part number.
      x->Append("qvprops");
      x->Submit("blobno", "1", "n");
    }
    x->Submit("name", "app", "c");
    x->Submit("updatedon", TGeneralFunctions::ConvertToDBDateTime(DbType(), dbm->GetServerDateTime()), "c");
    x->Submit("updusername", g.username, "c");
    // The row must be posted before the memo is written, because WriteMemo finds its target by the
    // same condition and a new row does not exist until then.
    x->Post();
    x->close();
    OpenOn(*x, std::string("select props from qvprops where ") + kAppRow);
    if (!x->isempty()) {
      // UTF-8 in every service: the properties are read as UTF-8.
      std::istringstream stream(XmlText(*doc));
      dbm->WriteMemo("props", "qvprops", kAppRow, stream, false);
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    // x belongs to the provider and is used by its other methods, so it is closed on the failing
    // path too.
    x->close();
    throw QvException(e.what());
  }
}

TXmlDoc TQvProvider::GetAppProps() {
  gf().DoDebug.Msg("Getting Application Properties");
  try {
    TXmlDoc answer = ParseXmlText("<root></root>");
    pugi::xml_node row = answer->document_element().append_child("row");
    row.append_attribute("caption") = "Mail Settings";
    TXmlDoc doc = GetStructure("qvprops", "app", "app", "");
    pugi::xml_node mail = doc->document_element().child("props").child("mail");
    // Without stored mail settings the answer is the captioned row with no value elements, not an
    // error.
    if (!mail) return answer;
    for (const char* name : kMailValues) AppendTextElement(row, name, mail.child_value(name));
    row.append_child("password");  // the stored password is never handed out
    return answer;
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
}

// Answers "openfile," and the path, "" when no row matches, or the message of a failure, which is
// not thrown on. Table and column names cannot be bound as parameters, so they are checked before
// they enter the SQL; values in where can be bound through whereParams.
std::string TQvProvider::GetObject(const std::string& sname, const std::string& fname, const std::string& where,
                                   const qv::sql::Params& whereParams) {
  try {
    if (!IsPlainIdentifier(sname)) throw QvException("'" + sname + "' is not a table name");
    if (!IsPlainIdentifier(fname)) throw QvException("'" + fname + "' is not a column name");
    OpenOn(*x, "select ftype from " + sname + " where " + where, whereParams);
    if (x->isempty()) {
      x->close();
      return "";
    }
    const std::string ftype = x->fieldbyname("ftype").AsString();
    x->close();
    // ftype comes from the table and becomes the file's extension, so a value such as "../up" is
    // refused before a path is built from it.
    RefuseFolderPart(ftype);
    // Column "obj" with type "txt" gives "obj.txt". The row is not part of the name, so two rows
    // of the same column and type share one path.
    const std::string path = FileInStartPath(fname + "." + ftype);
    dbm->ReadBlob(fname, sname, where, path, whereParams);
    return "openfile," + path;
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

}  // namespace qv
