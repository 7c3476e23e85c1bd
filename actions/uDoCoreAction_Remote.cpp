// TDoCoreAction: the FTP tasks (upload, download, remote delete, remote
// folder) and the "xcall" SOAP service call. No handler raises: a failure is
// its answer.
#include <filesystem>
#include <sstream>

#include "foundation/uFileUtils.h"
#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "actions/uFtpClient.h"
#include "actions/uXCallClient.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "expression/uExecuteApi.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The shared reply of doFtpJob and RemoteFtpTask when a required field is empty; it goes out
// before Ftp() is called, so nothing is counted or logged.
constexpr const char* kFtpDetails =
    "Provided FTP Details not correct... Please check and try again...";

}  // namespace

// Hands out the one client kept between jobs, created on first use and carrying the given login.
// It does not connect: callers test Connected() and call Connect() themselves. The reference stays
// owned by this object.
TFtpClient& TDoCoreAction::Ftp(const std::string& host, const std::string& user,
                               const std::string& password) {
  if (!ftp) ftp = std::make_unique<TFtpClient>();
  ++gf().OutsideCalls;  // each job reaches the server
  // Another server or account needs its own login.
  if (ftp->Host != host || ftp->Username != user || ftp->Password != password) ftp->Disconnect();
  ftp->Host = host;
  ftp->Username = user;
  ftp->Password = password;
  return *ftp;
}

std::string TDoCoreAction::ResolvedPath(const std::string& value) {
  return value.find(':') == std::string::npos ? value : GetParamValue(value);
}

// Reads one transfer step and passes it to FileOut or FileIn, whose empty answer means success and
// is turned into the message shown to the user.
std::string TDoCoreAction::doFtpJob(pugi::xml_node p) {
  const std::string address = ChildText(p, "ftpaddress");
  const std::string user = ChildText(p, "username");
  const std::string password = ChildText(p, "password");
  const std::string source = ResolvedPath(ChildText(p, "sfilepath"));
  const std::string target = ResolvedPath(ChildText(p, "tfilepath"));
  const std::string load = ChildText(p, "Load");
  const std::string remove = ChildText(p, "delete");
  // The delete flag is left out of this test because it is optional.
  if (address.empty() || user.empty() || password.empty() || source.empty() || target.empty() ||
      load.empty())
    return kFtpDetails;
  // The direction is matched without regard to case, so "UpLoad" works; the delete flag is passed
  // on untouched and compared exactly later.
  const std::string direction = LowerCase(load);
  if (direction == "upload") {
    const std::string r = FileOut(address, user, password, source, target, remove);
    return r.empty() ? "File uploaded successfully" : r;
  }
  if (direction == "download") {
    const std::string r = FileIn(address, user, password, source, target, remove);
    return r.empty() ? "File downloaded successfully" : r;
  }
  // A direction that is neither of the two, such as "sideways", does nothing and answers with an
  // empty string.
  return {};
}

// Sends the local file spath to tpath on the server. Returns an empty string on success, otherwise
// the text of the exception, which is logged as well.
std::string TDoCoreAction::FileOut(const std::string& urlname, const std::string& uname,
                                   const std::string& pword, const std::string& spath,
                                   const std::string& tpath, const std::string& fDel) {
  Error_msg.clear();
  try {
    // The path is resolved before the client is touched, so a path outside the session's folder is
    // answered without any connection.
    const std::string local = RequestFile(gf(), spath, "The local file");
    std::error_code ec;
    // An upload of nothing is not a success.
    if (!fs::is_regular_file(local, ec)) throw QvException("The local file " + spath + " was not found");
    TFtpClient& client = Ftp(urlname, uname, pword);
    if (!client.Connected()) client.Connect();
    client.Put(local, tpath);
    client.Disconnect();
    // Reached only once Put and Disconnect have returned without raising, so a failed upload keeps
    // its source. The match is exact: "true" deletes nothing. The error code overload keeps a
    // failed delete from raising.
    if (fDel == "True") fs::remove(local, ec);
  } catch (const std::exception& e) {
    Error_msg = e.what();
    // Dropping the connection makes the next job log in afresh. The client may still be null here,
    // since the path checks can raise before Ftp() has created it.
    if (ftp) ftp->Disconnect();
  }
  if (Error_msg.empty()) return {};
  LogError("FileOut", Error_msg);
  // The text is copied first because Error_msg is cleared, so that this failure does not linger in
  // the object after it has been answered.
  std::string reply = Error_msg;
  Error_msg.clear();
  return reply;
}

// The mirror of FileOut: spath is now the remote file and tpath the local one, so the folder check
// applies to tpath.
std::string TDoCoreAction::FileIn(const std::string& urlname, const std::string& uname,
                                  const std::string& pword, const std::string& spath,
                                  const std::string& tpath, const std::string& fDel) {
  Error_msg.clear();
  try {
    const std::string local = RequestFile(gf(), tpath, "The local file");
    TFtpClient& client = Ftp(urlname, uname, pword);
    if (!client.Connected()) client.Connect();
    client.Get(spath, local);
    // The remote delete needs the open session, so it comes before Disconnect, and after Get so
    // that a failed download leaves the remote file alone. If the delete itself raises, the reply
    // is that failure although the download has finished.
    if (fDel == "True") client.Delete(spath);
    client.Disconnect();
  } catch (const std::exception& e) {
    Error_msg = e.what();
    if (ftp) ftp->Disconnect();
  }
  if (Error_msg.empty()) return {};
  LogError("FileIn", Error_msg);
  std::string reply = Error_msg;
  Error_msg.clear();
  return reply;
}

// The frame shared by the remote tasks: it checks the fields, logs in, runs work with the folder
// and the name, and disconnects. nameChild is the element holding the name, routine the label used
// in the log. Success is an empty string, so these tasks have no success message.
std::string TDoCoreAction::RemoteFtpTask(pugi::xml_node p, const char* nameChild,
                                         const char* routine,
                                         const std::function<void(TFtpClient&, const std::string&,
                                                                  const std::string&)>& work) {
  const std::string address = ChildText(p, "ftpaddress");
  const std::string user = ChildText(p, "username");
  const std::string password = ChildText(p, "password");
  const std::string folder = ResolvedPath(ChildText(p, "sfilepath"));
  const std::string name = ResolvedPath(ChildText(p, nameChild));
  if (address.empty() || user.empty() || password.empty() || folder.empty() || name.empty())
    return kFtpDetails;
  try {
    TFtpClient& client = Ftp(address, user, password);
    if (!client.Connected()) client.Connect();
    work(client, folder, name);
    client.Disconnect();
    return {};
  } catch (const std::exception& e) {
    if (ftp) ftp->Disconnect();
    LogError(routine, e.what());
    return e.what();
  }
}

std::string TDoCoreAction::doftpfiledel(pugi::xml_node p) {
  return RemoteFtpTask(p, "filename", "doftpfiledel",
                       [](TFtpClient& client, const std::string& folder, const std::string& file) {
                         // The two parts are joined as they stand, so the folder has to bring its
                         // own separator: "/" and "old.txt" give "/old.txt".
                         client.Delete(folder + file);
                       });
}

std::string TDoCoreAction::doftpfoldercreate(pugi::xml_node p) {
  return RemoteFtpTask(p, "foldername", "doftpfoldercreate",
                       [](TFtpClient& client, const std::string& folder, const std::string& name) {
                         // The order matters: the new folder's name is sent on its own and is
                         // taken relative to the directory just entered.
                         client.ChangeDir(folder);
                         client.MakeDir(name);
                       });
}

// Rebuilds the request from its numbered lines, fills in the variables, posts it, and returns the
// service's answer or the text of the failure.
std::string TDoCoreAction::doXCall(pugi::xml_node p, int, const std::string&) {
  Error_msg.clear();
  std::string reply;
  try {
    const std::string location = ChildText(p, "name");
    const pugi::xml_node lines = FirstElement(p);
    int count = 0;
    for (pugi::xml_node c = lines.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) ++count;
    std::string text;
    // The lines are fetched by name, l0, l1 and so on up to the element count, so their order in
    // the document does not matter. They are joined without a separator, which lets one element be
    // split across two lines.
    for (int i = 0; i < count; ++i) text += ChildText(lines, ("l" + std::to_string(i)).c_str());
    pugi::xml_document request;
    const pugi::xml_parse_result parsed = request.load_string(text.c_str());
    if (!parsed) throw QvException(parsed.description());
    for (pugi::xml_node child : request.document_element().children()) {
      if (child.type() != pugi::node_element) continue;
      // Only direct children of the root are looked at, and only if the text starts with a colon:
      // ":cust" becomes the value of cust, while a ":cust" nested deeper is sent literally.
      // Setting it as text lets pugixml escape it on saving, so C&1 goes out as C&amp;1.
      const std::string value = child.text().get();
      if (!value.empty() && value[0] == ':') child.text().set(CoreParser->GetVarValue(value.substr(1)).c_str());
    }
    std::ostringstream out;
    request.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    ++gf().OutsideCalls;
    reply = CallXCallMain(location, out.str(), THttpCallSettings::FromLocalProps(gf()));
    Trace("XCall Value : ", reply);
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("doXCall", Error_msg);
    reply = Error_msg;
    Error_msg.clear();
  }
  return reply;
}

}  // namespace qv
