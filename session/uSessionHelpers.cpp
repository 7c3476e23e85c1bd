#include "session/uSessionHelpers.h"

#include <array>
#include <cmath>

#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"

namespace qv {

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name == "." || name == ".." || !IsValidUtf8(name)) return false;
  // A table of the bytes refused, as every call checks its session id a few times.
  static const std::array<bool, 256> refused = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    for (unsigned char c : std::string_view("/\\<>:\"'|?*`$")) table[c] = true;
    return table;
  }();
  for (unsigned char c : name)
    if (refused[c]) return false;
  // C1 controls, and the marks that reorder how a name reads on screen: a
  // lead of UTF-8 bytes and the range of the byte after it.
  struct Range {
    std::string_view lead;
    unsigned char low, high;
  };
  static constexpr Range kRefused[] = {
      {"\xC2", 0x80, 0x9F}, {"\xD8", 0x9C, 0x9C}, {"\xE2\x80", 0x8E, 0x8F}, {"\xE2\x80", 0xAA, 0xAE}, {"\xE2\x81", 0xA6, 0xA9}};
  for (const Range& r : kRefused)
    for (size_t at = name.find(r.lead); at != std::string_view::npos; at = name.find(r.lead, at + 1)) {
      const size_t next = at + r.lead.size();
      if (next < name.size() && static_cast<unsigned char>(name[next]) >= r.low &&
          static_cast<unsigned char>(name[next]) <= r.high)
        return false;
    }
  return true;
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

const std::string& ServerFilePath(const std::string& folder, std::string_view name) {
  struct TJoined {
    std::string folder, name, path;
  };
  thread_local std::array<TJoined, 4> joined;
  thread_local size_t next = 0;
  for (const TJoined& j : joined)
    if (!j.path.empty() && j.name == name && j.folder == folder) return j.path;
  TJoined& j = joined[next++ % joined.size()];
  j.path = JoinPath(folder, name);
  j.folder = folder;
  j.name = name;
  return j.path;
}

std::shared_ptr<const TSessionPath> SessionPath(const std::string& folder, std::string_view base,
                                                std::string_view name) {
  // One for each base a thread asks: the session's own folder and its log folder.
  thread_local std::array<std::shared_ptr<const TSessionPath>, 2> made;
  thread_local size_t next = 0;
  for (const std::shared_ptr<const TSessionPath>& m : made)
    if (m && m->name == name && m->base == base && m->folder == folder) return m;
  auto path = std::make_shared<const TSessionPath>(
      TSessionPath{folder, std::string(base), std::string(name), JoinPath(JoinPath(folder, base), name)});
  made[next++ % made.size()] = path;
  return path;
}

std::string CallTimeText(TDateTime value, const TFormatSettings& fs) {
  // The text reads the value's parts to the second, whether it has
  // milliseconds (a time part is shown then) and its day, by floor, for a
  // weekday; the milliseconds themselves only through a "z" of a format.
  const auto showsMilliseconds = [](std::string_view format) {
    return format.find_first_of("zZ") != std::string_view::npos;
  };
  if (showsMilliseconds(fs.ShortDateFormat) || showsMilliseconds(fs.LongTimeFormat))
    return DateTimeToText(value, fs);
  struct TMade {
    bool made = false;
    TDateTimeParts parts;
    bool milliseconds = false;
    double day = 0;
    TFormatSettings fs;
    std::string text;
  };
  thread_local TMade last;
  const TDateTimeParts p = DecodeDateTime(value);
  const bool milliseconds = p.Millisecond != 0;
  const double day = std::floor(value);
  const TDateTimeParts& q = last.parts;
  if (last.made && q.Year == p.Year && q.Month == p.Month && q.Day == p.Day && q.Hour == p.Hour &&
      q.Minute == p.Minute && q.Second == p.Second && last.milliseconds == milliseconds && last.day == day &&
      last.fs.DateSeparator == fs.DateSeparator && last.fs.TimeSeparator == fs.TimeSeparator &&
      last.fs.ShortDateFormat == fs.ShortDateFormat && last.fs.LongTimeFormat == fs.LongTimeFormat)
    return last.text;
  last.text = DateTimeToText(value, fs);
  last.parts = p;
  last.milliseconds = milliseconds;
  last.day = day;
  last.fs = fs;
  last.made = true;
  return last.text;
}

}  // namespace qv
