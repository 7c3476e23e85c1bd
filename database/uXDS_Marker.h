// The marker of a value a dataset's post binds, as its statement lists it.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

namespace qv {

// A submitted value's marker as a statement lists it, ", :qv_submit_<n>"
// and, in a batch's later rows, "_<row>": put together in place, so that
// the list and the value's name each take it in one piece.
class TSubmitMarker {
 public:
  TSubmitMarker(size_t n, size_t row) {
    constexpr std::string_view kHead = ", :qv_submit_";
    char* end = text_ + kHead.copy(text_, kHead.size());
    end = std::to_chars(end, text_ + sizeof text_, n).ptr;
    if (row > 0) {
      *end++ = '_';
      end = std::to_chars(end, text_ + sizeof text_, row).ptr;
    }
    size_ = static_cast<size_t>(end - text_);
  }
  // ":name" where it leads its list, ", :name" after another.
  std::string_view Listed(bool leads) const {
    return leads ? std::string_view(text_ + 2, size_ - 2) : std::string_view(text_, size_);
  }
  std::string_view Name() const { return std::string_view(text_ + 3, size_ - 3); }

 private:
  char text_[64];  // the lead and the head, and two numbers of twenty digits at most
  size_t size_ = 0;
};

}  // namespace qv
