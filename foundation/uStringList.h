// An ordered list of texts, most often "name=value" lines (application and
// user variables, parameter lists). Lookups ignore letter case unless
// CaseSensitive is set. Not safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TStringList {
 public:
  TStringList() = default;

  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](size_t index) const { return items_.at(index); }
  std::string& operator[](size_t index) { return items_.at(index); }
  const std::vector<std::string>& Items() const { return items_; }

  // Appends a line and answers its index.
  size_t Add(std::string line);
  void Insert(size_t index, std::string line);
  void Delete(size_t index);
  void Clear() { items_.clear(); }

  // Index of the first line equal to `line`, or -1.
  int IndexOf(std::string_view line) const;
  // Index of the first line whose name part (before the first "=") is `name`, or -1.
  int IndexOfName(std::string_view name) const;
  // The name part of line `index` (the whole line when it holds no "=").
  std::string Names(size_t index) const;
  // The value part of line `index` ("" when it holds no "=").
  std::string ValueFromIndex(size_t index) const;
  // The value of the first line named `name`; "" when there is none.
  std::string Values(std::string_view name) const;
  // Sets the value of the line named `name`, adding the line when missing.
  void SetValue(std::string_view name, std::string_view value);

  // All lines joined by "\n" (a trailing "\n" after the last one), and the inverse.
  std::string Text() const;
  void SetText(std::string_view text);

  bool CaseSensitive = false;

  // The same lines, byte for byte, and the same CaseSensitive.
  bool operator==(const TStringList&) const = default;

 private:
  bool Same(std::string_view a, std::string_view b) const;
  std::vector<std::string> items_;
};

}  // namespace qv
