// The check for the parts a provider joins into the name of a file it writes
// directly in the services' folder (a column name, a stored file type, a
// user name). Header-only; safe across threads.
#pragma once

#include <string>

#include "base/uQvException.h"

namespace qv {

// True when the part keeps the file directly in its folder: no "/", "\",
// drive colon or parent step.
inline bool IsFolderFreePart(const std::string& part) {
  return part.find_first_of("/\\:") == std::string::npos && part.find("..") == std::string::npos;
}

// Raises unless IsFolderFreePart.
inline void RefuseFolderPart(const std::string& part) {
  if (!IsFolderFreePart(part))
    throw QvException("Invalid file name part '" + part + "': it may not hold a folder, a drive or a parent step.");
}

}  // namespace qv
