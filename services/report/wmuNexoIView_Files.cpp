// The report service's files beside the deliverable: the file dispatcher and
// the generated JavaScript proxy "serverfunctions.js".
#include <filesystem>

#include "foundation/uGeneralFunctions.h"
#include "services/report/wmuNexoIView.h"

namespace fs = std::filesystem;

namespace qv {

bool ProxyNeedsRegeneration(const std::string& file, const std::string& deliverable) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  const auto script = fs::last_write_time(file, ec);
  if (ec) return false;
  const auto built = fs::last_write_time(deliverable, ec);
  return !ec && built > script;
}

void TWebModule1::SetUpWebFiles() {
  // The root stays the services' folder (the dispatcher's default ".").
  WebFileDispatcher1.fileExtensions = {{"text/css", "css"},       {"text/javascript", "js"},
                                       {"image/x-png", "png"},    {"text/html", "htm;html"},
                                       {"image/jpeg", "jpg;jpeg;jpe"}, {"image/gif", "gif"}};
  WebFileDispatcher1.webDirectories = {{web::WebDirectory::Include, "*"},
                                       {web::WebDirectory::Exclude, "\\templates\\*"}};
  WebFileDispatcher1.beforeDispatch = [this](const std::string& fileName, web::WebRequest& request,
                                             web::WebResponse&, bool& handled) {
    WebFileDispatcher1BeforeDispatch(fileName, request.pathInfo, handled);
  };
  DSProxyGenerator1.excludeClasses = {"DSMetadata"};
  AddDispatcher(WebFileDispatcher1);
}

void TWebModule1::WebFileDispatcher1BeforeDispatch(const std::string& fileName, const std::string& pathInfo,
                                                   bool& handled) {
  handled = false;
  const fs::path file(fileName);
  if (!web::SameText(file.filename().string(), "serverfunctions.js")) return;
  // Only the script the pages name is made; a request for one anywhere else
  // must not make files or folders for a caller nobody has checked.
  if (!web::SameText(pathInfo, "/js/serverfunctions.js")) return;
  if (!ProxyNeedsRegeneration(fileName, TGeneralFunctions::GetRealExeName())) return;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  DSProxyGenerator1.targetDirectory = file.parent_path().string();
  DSProxyGenerator1.targetUnitName = file.filename().string();
  DSProxyGenerator1.Write();
}

}  // namespace qv
