#include "base/uJson.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// Builds the value as nlohmann's own reader does, but refuses, at the event
// that passes it, a nesting or an object beyond the limits.
class LimitedReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  LimitedReader(Json& value, const JsonLimits& limits, std::string& error, bool& syntax)
      : dom_(value, false), limits_(limits), error_(error), syntax_(syntax) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }

  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool key(string_t& name) {
    if (++members_.back() > limits_.maxMembers) {
      error_ = "An object in the request has more than " + std::to_string(limits_.maxMembers) + " members";
      return false;
    }
    return dom_.key(name);
  }
  bool end_object() {
    members_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    members_.pop_back();
    return dom_.end_array();
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = "The request is not valid JSON (at byte " + std::to_string(position) + "): " + e.what();
    syntax_ = true;
    return false;
  }

 private:
  bool Enter() {
    if (members_.size() >= static_cast<size_t>(limits_.maxDepth)) {
      error_ = "The request is nested deeper than " + std::to_string(limits_.maxDepth) + " levels";
      return false;
    }
    members_.push_back(0);
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const JsonLimits& limits_;
  std::string& error_;
  bool& syntax_;
  std::vector<size_t> members_;  // per open object or array: members read so far
};

// Reads the common request at once: objects, arrays, texts of printable
// ASCII without escapes, true, false, null and short unsigned integers,
// within the limits and at most kPlainDepth levels deep. Anything else
// (another byte, a number of another form, a syntax error, a limit passed)
// answers false and leaves the text to the full reader, which then reads
// or refuses it as it always did: what this reads, that one reads alike.
// The full reader's lexer pays its position bookkeeping and a token copy
// per byte, several times what a request's few members are worth.
constexpr size_t kPlainDepth = 32;

bool ReadPlainJson(std::string_view text, const JsonLimits& limits, Json& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const size_t maxDepth = std::min(kPlainDepth, static_cast<size_t>(std::max(limits.maxDepth, 0)));
  // A container's members wait here, in order, until it closes: it is then
  // made with room for all of them at once, rather than grown (and its
  // names copied) member by member. A member that is a container is its
  // own slot, the container's members behind it.
  struct Member {
    std::string_view key;
    Json value;
  };
  std::vector<Member> members;
  members.reserve(16);
  struct Open {
    size_t first;    // its first member's place in `members`
    size_t members;  // read so far
    bool object;
  };
  Open open[kPlainDepth];
  size_t depth = 0;
  auto skipSpace = [&] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  // A text's bytes after its opening quote, up to its closing one.
  auto plainText = [&](std::string_view& out) {
    const char* from = p;
    while (p != end && *p != '"') {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c >= 0x7f || c == '\\') return false;
      ++p;
    }
    if (p == end) return false;
    out = std::string_view(from, static_cast<size_t>(p - from));
    ++p;
    return true;
  };
  auto literal = [&](std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
  };
  // The innermost open container made of its waiting members, into its slot.
  auto close = [&] {
    const Open& top = open[--depth];
    Json made = top.object ? Json::object() : Json::array();
    const size_t count = members.size() - top.first;
    if (top.object) {
      auto& object = made.get_ref<Json::object_t&>();
      object.reserve(count);
      // A repeated name keeps its first place and takes the later value.
      for (size_t i = top.first; i < members.size(); ++i) {
        if (auto at = object.find(members[i].key); at != object.end()) {
          at->second = std::move(members[i].value);
        } else {
          object.emplace_back(Json::string_t(members[i].key), std::move(members[i].value));
        }
      }
    } else {
      auto& array = made.get_ref<Json::array_t&>();
      array.reserve(count);
      for (size_t i = top.first; i < members.size(); ++i) array.push_back(std::move(members[i].value));
    }
    members.resize(top.first);
    (depth == 0 ? value : members.back().value) = std::move(made);
  };
  Json* target = &value;
  std::string_view key;
  for (;;) {
    // A value into *target.
    skipSpace();
    if (p == end) return false;
    std::string_view textValue;
    bool opened = false;
    switch (*p) {
      case '{':
      case '[': {
        if (depth >= maxDepth) return false;
        // Its slot is *target; its members go behind it.
        open[depth++] = {members.size(), 0, *p == '{'};
        ++p;
        opened = true;
        break;
      }
      case '"':
        ++p;
        if (!plainText(textValue)) return false;
        *target = Json::string_t(textValue);
        break;
      case 't':
        if (!literal("true")) return false;
        *target = true;
        break;
      case 'f':
        if (!literal("false")) return false;
        *target = false;
        break;
      case 'n':
        if (!literal("null")) return false;
        *target = nullptr;
        break;
      default: {
        // 0 or a digit 1-9 and at most 17 more: a fraction, an exponent or
        // a longer number is the full reader's.
        if (*p < '0' || *p > '9') return false;
        const char* from = p;
        Json::number_unsigned_t n = 0;
        while (p != end && *p >= '0' && *p <= '9') n = n * 10 + static_cast<Json::number_unsigned_t>(*p++ - '0');
        if ((*from == '0' && p - from > 1) || p - from > 18) return false;
        if (p != end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
        *target = n;
      }
    }
    // What follows the value: the container's next member, or its end.
    bool next = false;
    while (!next) {
      skipSpace();
      if (depth == 0) {
        return p == end;
      }
      if (p == end) return false;
      Open& top = open[depth - 1];
      const bool object = top.object;
      if (opened) {
        // Just opened: empty, or its first member.
        opened = false;
        if (*p == (object ? '}' : ']')) {
          ++p;
          close();
          continue;
        }
      } else if (*p == ',') {
        ++p;
        skipSpace();
      } else if (*p == (object ? '}' : ']')) {
        ++p;
        close();
        continue;
      } else {
        return false;
      }
      key = {};
      if (object) {
        if (p == end || *p != '"') return false;
        ++p;
        if (!plainText(key)) return false;
        skipSpace();
        if (p == end || *p != ':') return false;
        ++p;
        if (++top.members > limits.maxMembers) return false;
      }
      target = &members.emplace_back(Member{key, Json()}).value;
      next = true;
    }
  }
}

}  // namespace

namespace {

constexpr int kReleaseDepth = 64;

void EmptyContainers(Json& value, int depth) noexcept {
  if (value.is_object()) {
    auto& object = value.get_ref<Json::object_t&>();
    if (depth < kReleaseDepth)
      for (auto& member : object)
        if (member.second.is_structured()) EmptyContainers(member.second, depth + 1);
    object.clear();
  } else if (value.is_array()) {
    auto& array = value.get_ref<Json::array_t&>();
    if (depth < kReleaseDepth)
      for (Json& item : array)
        if (item.is_structured()) EmptyContainers(item, depth + 1);
    array.clear();
  }
}

}  // namespace

void ReleaseJson(Json& value) noexcept {
  EmptyContainers(value, 0);
  value = nullptr;
}

JsonRead ParseJsonWithin(std::string_view text, const JsonLimits& limits, Json& value, std::string& error) {
  error.clear();
  value = nullptr;
  if (text.size() > limits.maxBytes) {
    error = "The request is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return JsonRead::kOverLimit;
  }
  if (ReadPlainJson(text, limits, value)) return JsonRead::kRead;
  value = nullptr;
  bool syntax = false;
  LimitedReader reader(value, limits, error, syntax);
  if (Json::sax_parse(text.begin(), text.end(), &reader) && error.empty()) return JsonRead::kRead;
  if (error.empty()) error = "The request is not valid JSON";
  return syntax || error == "The request is not valid JSON" ? JsonRead::kNotJson : JsonRead::kOverLimit;
}

}  // namespace qv
