/*
 * Turns a request path into a file below the root and sends it. FileFor first checks the path as
 * text, for its segments, content type and directory rules, and then InsideRoot checks where it
 * leads once links are resolved. DispatchRequest lets the handler change the resulting name, so
 * ServeFile repeats the InsideRoot check, this time on a file that must exist. Each refusal leaves
 * the response untouched by this code and passes the request on.
 */
#include "platform/web/FileDispatcher.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/web/PathPattern.h"
#include "platform/web/WebApplication.h"

namespace fs = std::filesystem;

namespace qv::web {

namespace {

// The path's segments below the root, or false for a path that could leave it.
bool SplitRelative(std::string path, std::vector<std::string>& segments) {
  if (path.find('\0') != std::string::npos) return false;
  // Must come before the split, or "..\secret.css" would pass as one harmless-looking segment.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.starts_with('/')) return false;  // "//name" is an absolute name
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") segments.push_back(part);
  }
  // A path without segments, such as "/" or "/./", names the root itself and no file.
  return !segments.empty();
}

std::string Joined(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) out += "/" + s;
  return out;
}

}  // namespace

FileDispatcher::FileDispatcher() {
  pathInfo = "*";
  methodType = MethodType::Get;
}

std::string FileDispatcher::ContentTypeOf(const std::string& fileName) const {
  const std::string name = fs::path(fileName).filename().string();
  const size_t dot = name.rfind('.');
  // Only the text behind the last dot counts: "a.tar.gz" has the extension "gz", and "name." has
  // none.
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  const std::string extension = name.substr(dot + 1);
  for (const WebFileExtension& type : fileExtensions) {
    std::istringstream list(type.extensions);
    for (std::string item; std::getline(list, item, ';');) {
      if (SameText(item, extension)) return type.mimeType;
    }
  }
  return "";
}

bool FileDispatcher::Allowed(const std::string& relative) const {
  bool allowed = false;
  for (const WebDirectory& rule : webDirectories) {
    std::string mask = rule.mask;
    for (char& c : mask) {
      if (c == '\\') c = '/';
    }
    // No early exit here: with Include "*" followed by Exclude "\templates\*", "/templates/x.html"
    // is first allowed and then refused.
    if (MatchesPathPattern(mask, relative)) allowed = rule.action == WebDirectory::Include;
  }
  return allowed;
}

std::string FileDispatcher::Root() const {
  std::string root = fs::path(ServicesPath(rootDirectory)).lexically_normal().string();
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  return root;
}

bool FileDispatcher::InsideRoot(const std::string& fileName, bool mustExist) const {
  // Resolved through every symbolic link, the file must still lie below the
  // root and pass the same rules: a link must not reach an excluded folder.
  std::error_code ec;
  // The canonical form fails on a missing path, while the weak one resolves the part that exists
  // and keeps the rest, so FileFor can name a file still to be written.
  const fs::path root = mustExist ? fs::canonical(Root(), ec) : fs::weakly_canonical(Root(), ec);
  if (ec) return false;
  const fs::path file = mustExist ? fs::canonical(fileName, ec) : fs::weakly_canonical(fileName, ec);
  if (ec) return false;
  const fs::path relative = file.lexically_relative(root);
  // A target outside the root gives a relative path that starts with "..", such as
  // "../secret.css".
  if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) return false;
  // The leading slash gives the resolved path the form Joined produces, so the same masks fit
  // both.
  const std::string shown = "/" + relative.generic_string();
  return Allowed(shown) && !ContentTypeOf(shown).empty();
}

std::string FileDispatcher::FileFor(const std::string& path) const {
  std::vector<std::string> segments;
  if (!SplitRelative(path, segments)) return "";
  const std::string relative = Joined(segments);
  if (ContentTypeOf(relative).empty() || !Allowed(relative)) return "";
  const std::string fileName = Root() + relative;
  return InsideRoot(fileName, false) ? fileName : "";
}

bool FileDispatcher::DispatchRequest(WebRequest& request, WebResponse& response) {
  std::string fileName = FileFor(request.pathInfo);
  if (fileName.empty()) return false;
  bool handled = false;
  // Runs after FileFor, so the handler sees only names that passed the checks.
  if (beforeDispatch) beforeDispatch(fileName, request, response, handled);
  if (handled) return true;
  return ServeFile(fileName, response);
}

bool FileDispatcher::ServeFile(const std::string& fileName, WebResponse& response) const {
  std::error_code ec;
  if (!InsideRoot(fileName, true) || !fs::is_regular_file(fileName, ec)) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A read error is noticed before the response is filled, so half a file is never sent.
  if (in.bad()) return false;
  response.statusCode = 200;
  response.reasonString.clear();
  response.contentType = ContentTypeOf(fileName);
  response.content = std::move(content);
  // Comes last, as the answer is marked sent with the fields set above.
  response.SendResponse();
  return true;
}

}  // namespace qv::web
