#include "reports/uWebJsonRows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/uHex.h"
#include "base/uJson.h"
#include "base/uUtf8.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Rows written before the buffer is sized for the rows expected.
constexpr size_t kSampleRows = 256;

// Reads the string literal at text[at] (its opening quote) into `out`;
// answers the position after its closing quote. The rows' own text holds
// only the escapes the writer makes.
size_t AppendLiteral(std::string_view text, size_t at, std::string& out) {
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"') {
    size_t plain = i;
    while (plain < text.size() && text[plain] != '"' && text[plain] != '\\') ++plain;
    out.append(text, i, plain - i);
    i = plain;
    if (i >= text.size() || text[i] != '\\' || i + 1 >= text.size()) continue;
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned code = 0;
        for (int k = 0; k < 4 && i < text.size(); ++k, ++i)
          code = code * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
        AppendUtf8(out, code);
        break;
      }
      default: out += e;  // '"', '\\', '/'
    }
  }
  return i + 1;
}

size_t ReadLiteral(std::string_view text, size_t at, std::string& out) {
  out.clear();
  return AppendLiteral(text, at, out);
}

// The first '"' or '\\' in text from `at` on, or text.size(): eight bytes
// at a time, as a reader of many rows goes through every byte of them.
size_t QuoteOrEscape(std::string_view text, size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; at + 8 <= text.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      const uint64_t quote = word ^ (kOnes * '"'), escape = word ^ (kOnes * '\\');
      // A high bit for each byte that is zero, exact up to the first one.
      const uint64_t hits = (((quote - kOnes) & ~quote) | ((escape - kOnes) & ~escape)) & kHighs;
      if (hits) return at + static_cast<size_t>(std::countr_zero(hits) / 8);
    }
  }
  while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
  return at;
}

// The literal at text[at] as a view: of the text itself when it holds no
// escape, else of its characters appended to `unescaped`, which has room
// for them so that the views taken before stay valid.
size_t ReadLiteralView(std::string_view text, size_t at, std::string& unescaped, std::string_view& out) {
  const size_t begin = at + 1;
  const size_t end = QuoteOrEscape(text, begin);
  if (end >= text.size() || text[end] == '"') {
    out = text.substr(begin, end - begin);
    return end + 1;
  }
  const size_t start = unescaped.size();
  const size_t next = AppendLiteral(text, at, unescaped);
  out = std::string_view(unescaped).substr(start);
  return next;
}

// The members of a row's text {"name":"value",...}.
void ReadRow(std::string_view text, TWebJsonRows::Members& members) {
  // The list's own strings are read into again: a reader going through
  // many rows with one list allocates nothing once it has its room.
  size_t n = 0;
  size_t i = 1;  // after '{'
  while (i < text.size() && text[i] == '"') {
    if (n == members.size()) members.emplace_back();
    TWebJsonRows::Member& member = members[n++];
    i = ReadLiteral(text, i, member.first) + 1;  // and ':'
    i = ReadLiteral(text, i, member.second);
    if (i < text.size() && text[i] == ',') ++i;
  }
  members.resize(n);
}

// The first "rowno" member of a row, read as an integer.
bool RownoOf(const TWebJsonRows::Members& members, int& rowno) {
  for (const auto& [name, value] : members)
    if (name == "rowno") return TryTextToInt(value, rowno);
  return false;
}

}  // namespace

const std::string* FindMember(const TWebJsonRows::Members& row, std::string_view name) {
  for (const auto& member : row)
    if (member.first == name) return &member.second;
  return nullptr;
}

std::string* FindMember(TWebJsonRows::Members& row, std::string_view name) {
  return const_cast<std::string*>(FindMember(static_cast<const TWebJsonRows::Members&>(row), name));
}

void AddMember(TWebJsonRows::Members& row, std::string_view name, std::string value) {
  row.emplace_back(std::string(name), std::move(value));
}

void AddMemberText(TWebJsonRows::Members& row, std::string_view name, std::string_view text) {
  if (!name.empty() && !text.empty()) AddMember(row, name, std::string(text));
}

void ReplaceMember(TWebJsonRows::Members& row, std::string_view name, std::string value) {
  auto it = std::find_if(row.begin(), row.end(), [&](const auto& m) { return m.first == name; });
  if (it != row.end()) row.erase(it);
  AddMember(row, name, std::move(value));
}

uint32_t TWebJsonRows::NewSlot() {
  if (!freeSlots_.empty()) {
    const uint32_t slot = static_cast<uint32_t>(freeSlots_.back());
    freeSlots_.pop_back();
    return slot;
  }
  slots_.emplace_back();
  return static_cast<uint32_t>(slots_.size() - 1);
}

size_t TWebJsonRows::Add(std::string_view rowno) {
  const size_t i = rows_.size();
  Row& row = rows_.emplace_back();
  row.where = NewSlot();
  Members& members = slots_[row.Slot()];
  // The list keeps its room from the row it held before.
  members.resize(1);
  members[0].first.assign("rowno");
  members[0].second.assign(rowno);
  open_.push_back(i);
  row.hasRowno = TryTextToInt(rowno, row.rowno);
  if (indexed_ && row.hasRowno) firstRow_.emplace(row.rowno, i);
  return i;
}

void TWebJsonRows::NoteRowno(size_t i) {
  Row& row = rows_[i];
  if (!row.Open()) return;  // a written row keeps the number it was written with
  int rowno = 0;
  const bool has = RownoOf(slots_[row.Slot()], rowno);
  if (has != row.hasRowno || (has && rowno != row.rowno)) {
    row.hasRowno = has;
    row.rowno = rowno;
    indexed_ = false;
  }
}

TWebJsonRows::Members& TWebJsonRows::Open(size_t i) {
  Row& row = rows_[i];
  if (row.Open()) return slots_[row.Slot()];
  const size_t begin = row.Begin();
  const uint32_t slot = NewSlot();
  Members& members = slots_[slot];
  ReadRow(std::string_view(text_).substr(begin, row.length), members);
  row.where = slot;
  if (inOrder_ && i + 1 == ordered_) {
    // The last row written in order: its text goes, so that the order holds.
    text_.resize(begin > 0 ? begin - 1 : 0);
    --ordered_;
  } else {
    inOrder_ = false;
  }
  row.length = 0;
  open_.insert(std::upper_bound(open_.begin(), open_.end(), i), i);
  return members;
}

const TWebJsonRows::Members& TWebJsonRows::Read(size_t i, Members& scratch) const {
  const Row& row = rows_[i];
  if (row.Open()) return slots_[row.Slot()];
  ReadRow(std::string_view(text_).substr(row.Begin(), row.length), scratch);
  return scratch;
}

bool TWebJsonRows::ReadViews(size_t i, std::vector<MemberView>& members, std::string& unescaped) const {
  members.clear();
  const Row& row = rows_[i];
  if (row.Open()) {
    for (const auto& [name, value] : slots_[row.Slot()]) members.emplace_back(name, value);
    return false;
  }
  const std::string_view text = std::string_view(text_).substr(row.Begin(), row.length);
  // A literal's characters are never more than its text: with this room
  // the buffer does not move while the row is read.
  unescaped.clear();
  unescaped.reserve(text.size());
  size_t at = 1;  // after '{'
  while (at < text.size() && text[at] == '"') {
    MemberView& member = members.emplace_back();
    at = ReadLiteralView(text, at, unescaped, member.first) + 1;  // and ':'
    at = ReadLiteralView(text, at, unescaped, member.second);
    if (at < text.size() && text[at] == ',') ++at;
  }
  return true;
}

size_t TWebJsonRows::FindRowNo(int rowno) {
  for (size_t i : open_) NoteRowno(i);
  if (!indexed_) {
    firstRow_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].hasRowno) firstRow_.emplace(rows_[i].rowno, i);
    indexed_ = true;
  }
  auto hit = firstRow_.find(rowno);
  return hit == firstRow_.end() ? npos : hit->second;
}

template <class Name>
bool TWebJsonRows::TakeNames(size_t count, Name name) {
  // A name written twice would not read back as the same row.
  for (size_t a = 0; a < count; ++a)
    for (size_t b = a + 1; b < count; ++b)
      if (name(a) == name(b)) return false;
  if (names_.size() < count) names_.resize(count);
  for (size_t m = 0; m < count; ++m) {
    std::string& key = names_[m].second;
    key.assign(m == 0 ? "{" : ",");
    if (!AppendJsonStringAsDumped(key, name(m))) {
      nameCount_ = 0;
      return false;
    }
    key += ':';
    names_[m].first = name(m);
  }
  nameCount_ = count;
  return true;
}

bool TWebJsonRows::Write(size_t i) {
  Row& row = rows_[i];
  const uint32_t slot = row.Slot();
  const Members& members = slots_[slot];
  // Rows mostly repeat the names of the row before: then they are known to
  // differ from each other, and their text is at hand.
  bool sameNames = members.size() == nameCount_;
  for (size_t m = 0; sameNames && m < members.size(); ++m) sameNames = names_[m].first == members[m].first;
  if (!sameNames && !TakeNames(members.size(), [&members](size_t m) -> std::string_view { return members[m].first; }))
    return false;
  const size_t start = text_.size();
  const bool inPlace = inOrder_ && i == ordered_;
  if (inPlace && i > 0) text_ += ',';
  const size_t begin = text_.size();
  if (members.empty()) text_ += '{';
  for (size_t m = 0; m < members.size(); ++m) {
    text_ += names_[m].second;
    if (!AppendJsonStringAsDumped(text_, members[m].second)) {
      text_.resize(start);
      return false;
    }
  }
  text_ += '}';
  NoteRowno(i);
  freeSlots_.push_back(slot);
  Wrote(i, begin, inPlace);
  return true;
}

bool TWebJsonRows::AddWritten(int rowno, const std::vector<std::string_view>& names,
                              const std::vector<std::string_view>& values) {
  if (!open_.empty() || !inOrder_ || ordered_ != rows_.size() || values.size() != names.size()) return false;
  bool sameNames = nameCount_ == names.size() + 1 && names_[0].first == "rowno";
  for (size_t m = 0; sameNames && m < names.size(); ++m) sameNames = names_[m + 1].first == names[m];
  // The first row of a run, or one after rows of other names, makes the
  // names' texts here rather than going through a list of members.
  if (!sameNames && !TakeNames(names.size() + 1, [&names](size_t m) -> std::string_view {
        return m == 0 ? std::string_view("rowno") : names[m - 1];
      }))
    return false;
  const size_t start = text_.size();
  if (!rows_.empty()) text_ += ',';
  const size_t begin = text_.size();
  // The number's text needs no escape: it is written as the string it dumps to.
  char digits[16];
  const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, rowno).ptr;
  text_ += names_[0].second;
  text_ += '"';
  text_.append(digits, static_cast<size_t>(digitsEnd - digits));
  text_ += '"';
  bool ok = true;
  for (size_t m = 1; ok && m <= names.size(); ++m) {
    text_ += names_[m].second;
    ok = AppendJsonStringAsDumped(text_, values[m - 1]);
  }
  if (!ok) {
    text_.resize(start);
    return false;
  }
  text_ += '}';
  const size_t i = rows_.size();
  Row& row = rows_.emplace_back();
  row.hasRowno = true;
  row.rowno = rowno;
  if (indexed_) firstRow_.emplace(row.rowno, i);
  Wrote(i, begin, true);
  return true;
}

void TWebJsonRows::Wrote(size_t i, size_t begin, bool inPlace) {
  Row& row = rows_[i];
  row.where = begin;
  row.length = static_cast<uint32_t>(text_.size() - begin);
  if (inPlace) {
    ++ordered_;
  } else {
    inOrder_ = false;
  }
  if (ordered_ == kSampleRows && expected_ > kSampleRows) {
    // Later rows often run longer (their numbers have more digits): room to
    // spare costs only address space, a buffer grown again a copy of it.
    const size_t perRow = text_.size() / kSampleRows + 1;
    text_.reserve(perRow * expected_ + perRow * expected_ / 2 + 4096);
  }
}

void TWebJsonRows::AppendRowText(std::string& out, size_t i, bool oneMemberPerName) const {
  const Row& row = rows_[i];
  if (!row.Open()) {
    out.append(text_, row.Begin(), row.length);
    return;
  }
  // The few rows kept open go through the JSON value itself, so that their
  // repeated names and broken bytes come out as they always have.
  Json object = Json::object();
  auto& list = object.get_ref<Json::object_t&>();
  for (const auto& [name, value] : slots_[row.Slot()]) list.emplace_back(name, value);
  std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (oneMemberPerName) text = Json::parse(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  out += text;
}

void TWebJsonRows::AppendText(std::string& out, bool oneMemberPerName) const {
  out += '[';
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i > 0) out += ',';
    AppendRowText(out, i, oneMemberPerName);
  }
  out += ']';
}

std::string TWebJsonRows::TakeText(bool oneMemberPerName, std::string_view before, std::string_view after) {
  std::string out;
  if (inOrder_ && (open_.empty() || open_.front() >= ordered_)) {
    // The rows stand in order already: the open ones follow, and the buffer
    // itself becomes the text.
    for (size_t i : open_) {
      if (i > 0) text_ += ',';
      AppendRowText(text_, i, oneMemberPerName);
    }
    text_.reserve(text_.size() + before.size() + after.size() + 2);
    text_.insert(0, 1 + before.size(), '[');
    text_.replace(0, before.size(), before);
    text_ += ']';
    text_ += after;
    out = std::move(text_);
  } else {
    out.reserve(text_.size() + before.size() + after.size() + 2);
    out += before;
    AppendText(out, oneMemberPerName);
    out += after;
  }
  Clear();
  return out;
}

bool TWebJsonRows::OpenRowsAreUtf8() const {
  std::string scratch;
  for (size_t i : open_) {
    for (const auto& [name, value] : slots_[rows_[i].Slot()]) {
      scratch.clear();
      if (!AppendJsonStringAsDumped(scratch, name) || !AppendJsonStringAsDumped(scratch, value)) return false;
    }
  }
  return true;
}

void TWebJsonRows::Clear() {
  // Swapped, not assigned: a string assigned an empty one keeps its room.
  std::string().swap(text_);
  rows_.clear();
  slots_.clear();
  freeSlots_.clear();
  open_.clear();
  names_.clear();
  nameCount_ = 0;
  ordered_ = 0;
  inOrder_ = true;
  firstRow_.clear();
  indexed_ = false;
}

}  // namespace qv
