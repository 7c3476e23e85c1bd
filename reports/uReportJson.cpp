#include "reports/uReportJson.h"

#include <cstdint>
#include <vector>

#include "base/uUtf8.h"
#include "foundation/uJsonEscape.h"

namespace qv {

ordered_json& JsonAdd(ordered_json& obj, std::string_view name, ordered_json value) {
  if (obj.is_null()) obj = ordered_json::object();
  auto& members = obj.get_ref<ordered_json::object_t&>();
  // The map's own insert would refuse a name it holds.
  members.emplace_back(std::string(name), std::move(value));
  return members.back().second;
}

ordered_json JsonObjectWithRoom(size_t members) {
  ordered_json obj = ordered_json::object();
  obj.get_ref<ordered_json::object_t&>().reserve(members);
  return obj;
}

void JsonAddText(ordered_json& obj, std::string_view name, std::string_view text) {
  if (!name.empty() && !text.empty()) JsonAdd(obj, name, std::string(text));
}

ordered_json* JsonFind(ordered_json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  for (auto& member : obj.get_ref<ordered_json::object_t&>())
    if (member.first == name) return &member.second;
  return nullptr;
}

std::string JsonText(const ordered_json& obj, std::string_view name) {
  if (!obj.is_object()) return {};
  for (const auto& member : obj.get_ref<const ordered_json::object_t&>())
    if (member.first == name) return member.second.is_string() ? member.second.get<std::string>() : std::string();
  return {};
}

bool JsonRemove(ordered_json& obj, std::string_view name) {
  if (!obj.is_object()) return false;
  return obj.get_ref<ordered_json::object_t&>().erase(std::string(name)) > 0;
}

namespace {

// The binary subtype of a written object: no JSON text reads as a binary value.
constexpr std::uint64_t kWrittenMark = 0x5158;  // "QX"

std::string_view WrittenText(const ordered_json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where the first member of the key's name (its quoted name and colon)
// stands in a written object's text: from its name's opening quote (a quote
// within a text has a backslash before it, a text value's opening quote a
// colon) to its text's closing quote.
enum class Member { kAbsent, kFound, kUnread };
Member WrittenMember(std::string_view text, std::string_view key, size_t& from, size_t& to) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    if (at == 0 || (text[at - 1] != '{' && text[at - 1] != ',')) continue;
    size_t end = at + key.size();
    if (end >= text.size() || text[end] != '"') return Member::kUnread;
    for (++end; end < text.size() && text[end] != '"'; ++end)
      if (text[end] == '\\') ++end;
    if (end >= text.size()) return Member::kUnread;
    from = at;
    to = end + 1;
    return Member::kFound;
  }
  return Member::kAbsent;
}

// JsonReplace within a written object's text, in place; false, leaving it
// as it was, for what its text cannot take as the value's form would (no
// text, or no UTF-8).
bool ReplaceWritten(ordered_json& obj, std::string_view name, const ordered_json& value) {
  if (!value.is_string()) return false;
  std::string member;
  if (!AppendJsonStringAsDumped(member, name)) return false;
  member += ':';
  const size_t keyLength = member.size();
  if (!AppendJsonStringAsDumped(member, value.get_ref<const std::string&>())) return false;
  std::vector<std::uint8_t>& bytes = obj.get_binary();
  size_t from = 0, to = 0;
  switch (WrittenMember(WrittenText(obj), std::string_view(member).substr(0, keyLength), from, to)) {
    case Member::kUnread:
      return false;
    case Member::kFound:
      // With the comma after it, or the one before it for the last member.
      if (bytes[to] == ',')
        ++to;
      else if (bytes[from - 1] == ',')
        --from;
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
      break;
    case Member::kAbsent:
      break;
  }
  bytes.pop_back();
  if (bytes.size() > 1) bytes.push_back(',');
  const auto* added = reinterpret_cast<const std::uint8_t*>(member.data());
  bytes.insert(bytes.end(), added, added + member.size());
  bytes.push_back('}');
  return true;
}

}  // namespace

void JsonReplace(ordered_json& obj, std::string_view name, ordered_json value) {
  if (IsJsonWritten(obj)) {
    if (ReplaceWritten(obj, name, value)) return;
    JsonExpandWritten(obj);
  }
  JsonRemove(obj, name);
  JsonAdd(obj, name, std::move(value));
}

void TJsonWrittenObject::Add(std::string_view name, std::string_view text) {
  if (text_.size() > 1) text_ += ',';
  utf8_ = AppendJsonStringAsDumped(text_, name) && utf8_;
  text_ += ':';
  utf8_ = AppendJsonStringAsDumped(text_, text) && utf8_;
}

ordered_json TJsonWrittenObject::OfText(std::string_view text) {
  // Bytes of the vector's own type are copied at once, not one at a time.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return ordered_json::binary(std::vector<std::uint8_t>(bytes, bytes + text.size()), kWrittenMark);
}

ordered_json TJsonWrittenObject::Take() {
  text_ += '}';
  return OfText(text_);
}

bool IsJsonWritten(const ordered_json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kWrittenMark;
}

void JsonExpandWritten(ordered_json& value) {
  if (IsJsonWritten(value)) {
    value = ordered_json::parse(WrittenText(value));
  } else if (value.is_object()) {
    for (auto& member : value.get_ref<ordered_json::object_t&>()) JsonExpandWritten(member.second);
  } else if (value.is_array()) {
    for (ordered_json& item : value.get_ref<ordered_json::array_t&>()) JsonExpandWritten(item);
  }
}

bool JsonTextsAreUtf8(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::string:
      return IsValidUtf8(value.get_ref<const std::string&>());
    case ordered_json::value_t::array:
      for (const ordered_json& item : value.get_ref<const ordered_json::array_t&>())
        if (!JsonTextsAreUtf8(item)) return false;
      return true;
    case ordered_json::value_t::object:
      for (const auto& [name, member] : value.get_ref<const ordered_json::object_t&>())
        if (!IsValidUtf8(name) || !JsonTextsAreUtf8(member)) return false;
      return true;
    default:
      return true;
  }
}

std::string ReportJsonText(const ordered_json& value) {
  std::string text;
  AppendReportJsonText(text, value);
  return text;
}

namespace {

// What dump() does, into the caller's buffer instead of a string of its own.
void AppendDumped(std::string& out, const ordered_json& value) {
  nlohmann::detail::serializer<ordered_json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                                    ordered_json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

// A text as the dump writes it; bytes that are no UTF-8 take the dump's own
// replacement. False for those.
bool AppendDumpedText(std::string& out, const std::string& text) {
  if (AppendJsonStringAsDumped(out, text)) return true;
  AppendDumped(out, ordered_json(text));
  return false;
}

}  // namespace

bool AppendReportJsonText(std::string& out, const ordered_json& value) {
  // Objects, arrays and texts, nearly all of a report's answer, are written
  // here in the dump's compact form: the dump's writer is made anew for each
  // call and goes through its output a character at a time. The escaping
  // reads every text's bytes: whether they are UTF-8 comes with it.
  switch (value.type()) {
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true, utf8 = true;
      for (const auto& [name, member] : value.get_ref<const ordered_json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        utf8 &= AppendDumpedText(out, name);
        out += ':';
        utf8 &= AppendReportJsonText(out, member);
      }
      out += '}';
      return utf8;
    }
    case ordered_json::value_t::array: {
      out += '[';
      bool first = true, utf8 = true;
      for (const ordered_json& item : value.get_ref<const ordered_json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        utf8 &= AppendReportJsonText(out, item);
      }
      out += ']';
      return utf8;
    }
    case ordered_json::value_t::string:
      return AppendDumpedText(out, value.get_ref<const std::string&>());
    case ordered_json::value_t::binary:
      if (!IsJsonWritten(value)) {
        AppendDumped(out, value);
        return true;
      }
      out += WrittenText(value);  // made of UTF-8 texts only
      return true;
    default:
      AppendDumped(out, value);
      return true;
  }
}

std::string WebCellText(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace qv
