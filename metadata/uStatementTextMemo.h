// The last statement text one read made on this thread, with the parts it
// was made from: a text that depends only on the engine's spelling is made
// once, not on every read. Made afresh whenever any part differs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TStatementTextMemo {
 public:
  template <class Make>
  const std::string& Of(std::initializer_list<std::string_view> parts, Make make) {
    if (!Same(parts)) {
      text_ = make();
      parts_.assign(parts.begin(), parts.end());
    }
    return text_;
  }

 private:
  bool Same(std::initializer_list<std::string_view> parts) const {
    if (parts_.empty() || parts.size() != parts_.size()) return false;
    size_t i = 0;
    for (std::string_view part : parts)
      if (part != parts_[i++]) return false;
    return true;
  }
  std::vector<std::string> parts_;
  std::string text_;
};

}  // namespace qv
