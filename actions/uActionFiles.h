// The one rule for files the action engine and the print runner make or
// read on a name that may come from a form value, a variable or a request:
// the file stays inside the services' folder.
#pragma once

#include <string>
#include <string_view>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"

namespace qv {

// `name` as a path inside the services' folder `startPath`: a relative name
// is taken under it. Raises QvException "<what> <name> lies outside the
// services' folder" for an empty name, or for a path (after "." and ".."
// are resolved) that does not lie inside the folder.
inline std::string InsideServicesFolder(const std::string& startPath, const std::string& name,
                                        std::string_view what) {
  const std::string normal = NormalizePath(name);
  const std::string path = !normal.empty() && normal.front() == '/' ? normal : JoinPath(startPath, normal);
  if (normal.empty() || !IsInsideFolder(path, startPath))
    throw QvException(std::string(what) + " " + name + " lies outside the services' folder");
  return path;
}

}  // namespace qv
