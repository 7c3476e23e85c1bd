#include "session/uSessionHelpers.h"

#include <filesystem>

#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"

namespace fs = std::filesystem;

namespace qv {

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

std::string ResolveInside(const std::string& folder, const std::string& name) {
  const fs::path given(NormalizePath(name));
  const std::string path = given.is_absolute() ? given.string() : JoinPath(folder, name);
  if (!IsInsideFolder(path, folder)) return {};
  std::error_code ec;
  return fs::weakly_canonical(path, ec).string();
}

std::string ResolveFolderInside(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(NormalizePath(folder), ec);
  const fs::path given(NormalizePath(name));
  const fs::path path = fs::weakly_canonical(given.is_absolute() ? given : base / given, ec);
  if (path == base) return folder;
  return ResolveInside(folder, name);
}

bool IsSettingOn(std::string_view text) {
  const std::string value = LowerCase(Trim(text));
  return value == "t" || value == "true";
}

int IntegerText(std::string_view text) { return TextToInt(Trim(text)); }

int IntegerTextOr(std::string_view text, int empty) {
  return Trim(text).empty() ? empty : IntegerText(text);
}

std::string Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t end = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace qv
