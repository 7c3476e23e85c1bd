// The JavaScript REST proxy of a REST server: a script with one object per
// server class and one function per published method, calling the method the
// way RestDispatcher serves it (POST <Name> for "update<Name>", GET
// <Name>/<value> otherwise). Holds settings only; Text and Write are safe
// across threads once they are set.
#pragma once

#include <string>
#include <vector>

#include "platform/rest/RestServer.h"

namespace qv::rest {

class JsProxyGenerator {
 public:
  explicit JsProxyGenerator(const RestServer& server) : server_(server) {}

  // Classes left out of the script (case-insensitive names).
  std::vector<std::string> excludeClasses;
  // Where Write puts the script: the folder and the file's name.
  std::string targetDirectory;
  std::string targetUnitName;

  // The script.
  std::string Text() const;
  // Writes the script to targetDirectory/targetUnitName, replacing the file
  // in one step, so a reader sees the old script or the new one, never a
  // part. Throws QvException when it cannot be written.
  void Write() const;

 private:
  bool Excluded(const std::string& className) const;

  const RestServer& server_;
};

}  // namespace qv::rest
