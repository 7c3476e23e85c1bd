#include "reports/uReportJson.h"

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

void JsonReplace(ordered_json& obj, std::string_view name, ordered_json value) {
  JsonRemove(obj, name);
  JsonAdd(obj, name, std::move(value));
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
