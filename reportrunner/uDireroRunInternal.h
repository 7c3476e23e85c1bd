// Helpers of the report-template runner's units: separators, the file name
// part and extensions of the names it is given, and setting a template
// object's property. Internal to output/.
#pragma once

#include <pugixml.hpp>

#include <string>

namespace qv::direro {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Every doubled separator made single, except the two that begin a network path.
inline std::string SingleSeparators(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 1 && IsSeparator(path[i]) && IsSeparator(out.back())) continue;
    if (i == 1 && IsSeparator(path[0]) && IsSeparator(path[1])) {
      out += path[1];
      continue;
    }
    out += path[i];
  }
  return out;
}

inline std::string FileNamePart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The extension without its ".", "" without one.
inline std::string ExtensionOf(const std::string& name) {
  const std::string file = FileNamePart(name);
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? "" : file.substr(dot + 1);
}

inline std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Sets the property `attr` of a template object, adding it when missing.
inline void SetProperty(pugi::xml_node n, const char* attr, const std::string& value) {
  if (!n.attribute(attr)) n.append_attribute(attr);
  n.attribute(attr).set_value(value.c_str());
}

}  // namespace qv::direro
