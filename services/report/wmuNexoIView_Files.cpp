// The report service's files: the file dispatcher, which serves freely only
// the folder named for it ("web" of the services' folder), and the generated
// JavaScript proxy "js/serverfunctions.js" in it. Nothing the services write
// for a session or a user (Quvex/, MobileLog/, report exports) lies there,
// so none of it is served to anyone.
#include <filesystem>

#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "services/report/wmuNexoIView.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

constexpr const char* kProxyPath = "/js/serverfunctions.js";

}  // namespace

bool ProxyNeedsRegeneration(const std::string& file, const std::string& deliverable) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  const auto script = fs::last_write_time(file, ec);
  if (ec) return false;
  const auto built = fs::last_write_time(deliverable, ec);
  return !ec && built > script;
}

void TWebModule1::SetUpWebFiles() {
  WebFileDispatcher1.rootDirectory = kWebFilesFolder;
  WebFileDispatcher1.fileExtensions = {{"text/css", "css"},       {"text/javascript", "js"},
                                       {"image/x-png", "png"},    {"text/html", "htm;html"},
                                       {"image/jpeg", "jpg;jpeg;jpe"}, {"image/gif", "gif"}};
  WebFileDispatcher1.webDirectories = {{web::WebDirectory::Include, "*"},
                                       {web::WebDirectory::Exclude, "\\templates\\*"}};
  WebFileDispatcher1.beforeDispatch = [this](std::string& fileName, web::WebRequest& request, web::WebResponse&,
                                             bool& handled) {
    WebFileDispatcher1BeforeDispatch(fileName, request.pathInfo, handled);
  };
  DSProxyGenerator1.excludeClasses = {"DSMetadata"};
  AddDispatcher(WebFileDispatcher1);
}

void TWebModule1::WebFileDispatcher1BeforeDispatch(std::string& fileName, const std::string& pathInfo,
                                                   bool& handled) {
  handled = false;
  if (!web::SameText(FileNameOfPath(fileName), "serverfunctions.js")) return;
  // Only the script the pages name is made; a request for one anywhere else
  // must not make files or folders for a caller nobody has checked.
  if (!web::SameText(pathInfo, kProxyPath)) return;
  // Every letter case of its name is that one script, made once under its
  // own name.
  fileName = WebFileDispatcher1.FileFor(kProxyPath);
  if (fileName.empty() || !ProxyNeedsRegeneration(fileName, TGeneralFunctions::GetRealExeName())) return;
  const fs::path file(fileName);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  DSProxyGenerator1.targetDirectory = file.parent_path().string();
  DSProxyGenerator1.targetUnitName = file.filename().string();
  DSProxyGenerator1.Write();
}

}  // namespace qv
