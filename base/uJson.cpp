#include "base/uJson.h"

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

}  // namespace

JsonRead ParseJsonWithin(std::string_view text, const JsonLimits& limits, Json& value, std::string& error) {
  error.clear();
  value = nullptr;
  if (text.size() > limits.maxBytes) {
    error = "The request is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return JsonRead::kOverLimit;
  }
  bool syntax = false;
  LimitedReader reader(value, limits, error, syntax);
  if (Json::sax_parse(text.begin(), text.end(), &reader) && error.empty()) return JsonRead::kRead;
  if (error.empty()) error = "The request is not valid JSON";
  return syntax || error == "The request is not valid JSON" ? JsonRead::kNotJson : JsonRead::kOverLimit;
}

}  // namespace qv
