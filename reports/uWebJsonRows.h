// TWebJsonRows: the row array of a web JSON run, kept as the JSON text it is
// sent as. A row is written into one buffer, once, when nothing can change
// it any more; a row that a later step may still change stays open as its
// list of members until then, and so does a row whose text would not read
// back as the same members (a name repeated, bytes that are no UTF-8), which
// is written only with the whole array. Every value is a string, as the web
// JSON writes only strings. The text of a written row is what the JSON
// value's compact dump gives for the same object. Not safe for concurrent
// use (one run); movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

class TWebJsonRows {
 public:
  using Member = std::pair<std::string, std::string>;
  using Members = std::vector<Member>;
  using MemberView = std::pair<std::string_view, std::string_view>;
  static constexpr size_t npos = static_cast<size_t>(-1);

  TWebJsonRows() = default;
  TWebJsonRows(TWebJsonRows&&) noexcept = default;
  TWebJsonRows& operator=(TWebJsonRows&&) noexcept = default;
  TWebJsonRows(const TWebJsonRows&) = delete;
  TWebJsonRows& operator=(const TWebJsonRows&) = delete;

  size_t Count() const { return rows_.size(); }
  // Appends an open row whose one member is ("rowno", rowno); answers its index.
  size_t Add(std::string_view rowno);
  // Appends a row that is complete as it comes and that nothing changes
  // later, written at once: what Add(the number's text), the members
  // (names[k], values[k]) and Write give, without a list of members on the
  // way. Only when every row before it is written, in order, and "rowno"
  // and `names` differ from each other; answers false, adding nothing,
  // otherwise and for a text that is no UTF-8 (the row is then added the
  // usual way).
  bool AddWritten(int rowno, const std::vector<std::string_view>& names,
                  const std::vector<std::string_view>& values);
  // The members of row i to change: a written row is read back and open
  // again. The reference lasts until rows are next added, opened or written.
  Members& Open(size_t i);
  // The members of row i without opening it: its own list when open, else
  // read into `scratch`.
  const Members& Read(size_t i, Members& scratch) const;
  // The members of row i as views, without opening it and without copying
  // the texts of a written row that hold no escape: into its own list when
  // open, else into its written text or, for a text with escapes, into
  // `unescaped`. They last until rows are next changed or either argument
  // is read into again. True when the names differ from each other, as a
  // written row's always do; false for an open row, whose may not.
  bool ReadViews(size_t i, std::vector<MemberView>& members, std::string& unescaped) const;
  // The first row whose first "rowno" member reads as the integer `rowno`
  // (as the footers of sub-totals shown on top find their heading); npos
  // when none does.
  size_t FindRowNo(int rowno);
  // Writes every open row that `hold` does not keep open, in index order.
  template <class Hold>
  void WriteOpenRows(Hold hold) {
    size_t kept = 0;
    for (size_t k = 0; k < open_.size(); ++k) {
      const size_t row = open_[k];
      if (hold(row) || !Write(row)) open_[kept++] = row;
    }
    open_.resize(kept);
  }
  // Rows the run expects, so that the buffer is sized once their first ones
  // are written; 0 when not known.
  void ExpectRows(size_t rows) {
    expected_ = rows;
    rows_.reserve(rows_.size() + rows);
  }

  // The array's text ("[...]"). With `oneMemberPerName` each object reads as
  // a JSON reader that keeps one member per name gives it back (a repeated
  // name's last value at its first place), as the published answer does.
  void AppendText(std::string& out, bool oneMemberPerName) const;
  // before + the array's text + after, handing over the buffer where the
  // rows already stand in order in it; the rows are gone afterwards.
  std::string TakeText(bool oneMemberPerName, std::string_view before = {}, std::string_view after = {});
  // True when every open row's names and values are UTF-8 (written rows
  // are so always): then the text holds no replaced bytes.
  bool OpenRowsAreUtf8() const;
  // Drops every row.
  void Clear();

 private:
  // 16 bytes a row: a large run has as many rows as the answer.
  struct Row {
    // A written row's text begins at text_[where]; an open row's members
    // are slots_[where].
    uint64_t where : 63 = 0;
    uint64_t hasRowno : 1 = 0;
    uint32_t length = 0;  // of the written text ("{}" at the least); 0 while open
    int rowno = 0;

    bool Open() const { return length == 0; }
    size_t Begin() const { return static_cast<size_t>(where); }
    uint32_t Slot() const { return static_cast<uint32_t>(where); }
  };
  static_assert(sizeof(Row) == 16);
  // Writes row i's text at the end of text_; false (the row stays open)
  // when its text would not read back as its members.
  bool Write(size_t i);
  // Makes names_ the `count` names name(0), name(1), ... with the texts
  // that write them; false when two are the same or one is no UTF-8.
  template <class Name>
  bool TakeNames(size_t count, Name name);
  // Row i's text now stands in text_ from `begin`; `inPlace` when it
  // follows the rows written in order.
  void Wrote(size_t i, size_t begin, bool inPlace);
  void AppendRowText(std::string& out, size_t i, bool oneMemberPerName) const;
  void NoteRowno(size_t i);
  uint32_t NewSlot();

  std::string text_;
  std::vector<Row> rows_;
  std::vector<Members> slots_;
  std::vector<size_t> freeSlots_;
  std::vector<size_t> open_;  // rows still open, in index order
  // The names of the row last written, each with the text that writes it
  // and what stands before it: "{" or "," before, ":" after.
  std::vector<Member> names_;
  size_t nameCount_ = 0;       // of names_, which differ from each other
  size_t ordered_ = 0;        // rows [0, ordered_) stand in text_ in order, from its start
  bool inOrder_ = true;       // no row has been written out of order
  size_t expected_ = 0;
  std::unordered_map<int, size_t> firstRow_;  // rowno -> the first row with it, made when asked
  bool indexed_ = false;                      // firstRow_ holds every row's number
};

// The members of a row as the writers change them.
// The value of the first member named `name`, or nullptr.
std::string* FindMember(TWebJsonRows::Members& row, std::string_view name);
const std::string* FindMember(const TWebJsonRows::Members& row, std::string_view name);
// Appends (name, value), also when the name is present already.
void AddMember(TWebJsonRows::Members& row, std::string_view name, std::string value);
// Appends (name, text) only when both are not empty.
void AddMemberText(TWebJsonRows::Members& row, std::string_view name, std::string_view text);
// Removes the first member named `name` and appends (name, value).
void ReplaceMember(TWebJsonRows::Members& row, std::string_view name, std::string value);

}  // namespace qv
