// A file dispatcher: answers a GET with a file under its root folder when the
// file's extension has a content type and the directory rules allow its path.
// The file must stay inside the root: "..", absolute names and symbolic links
// that lead outside are never served. Holds only settings once set up, so
// DispatchRequest is safe across threads when the before-dispatch handler is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/web/WebModule.h"

namespace qv::web {

// One content type and its extensions, ";"-separated, without dots ("htm;html").
struct WebFileExtension {
  std::string mimeType;
  std::string extensions;
};

// One directory rule: a path pattern (see MatchesPathPattern; "\" reads as
// "/") over the file's path below the root, such as "\templates\*".
struct WebDirectory {
  enum Action { Include, Exclude };
  Action action = Include;
  std::string mask;
};

class FileDispatcher : public WebDispatcher {
 public:
  FileDispatcher();

  // Relative names resolve under the services' folder.
  std::string rootDirectory = ".";
  std::vector<WebFileExtension> fileExtensions;
  // Checked in order; the last rule that matches a path decides. A path that
  // no rule matches is not served.
  std::vector<WebDirectory> webDirectories;
  // Runs with the file's full name before the file is read, also when it does
  // not exist yet (so the handler may write it, or name another file to serve
  // in its place, which the rules must let it serve too); setting `handled`
  // means the handler answered the request itself.
  std::function<void(std::string& fileName, WebRequest&, WebResponse&, bool& handled)> beforeDispatch;

  // Serves the file the request's path names, marking the answer sent so no
  // after-dispatch hook rewrites it. Answers false (nothing written) when the
  // path names no file to serve.
  bool DispatchRequest(WebRequest& request, WebResponse& response) override;

  // The full name of the file `pathInfo` names when it may be served, else "".
  // The file need not exist, nor the root; its folder must not lead outside
  // the root.
  std::string FileFor(const std::string& pathInfo) const;
  // The content type of `fileName` by its extension (any letter case), or "".
  std::string ContentTypeOf(const std::string& fileName) const;

 private:
  bool Allowed(const std::string& relative) const;
  // Answers with `fileName`; false, with nothing written, when it is no file
  // the rules let it serve.
  bool ServeFile(const std::string& fileName, WebResponse& response) const;
  std::string Root() const;
  bool InsideRoot(const std::string& fileName, bool mustExist) const;
};

}  // namespace qv::web
