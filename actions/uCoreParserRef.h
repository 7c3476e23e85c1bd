// The action engine's parser as its users reach it: a pointer to the parser
// in use, which builds the engine's own parser the first time it is read
// while none is set. Most calls that make an engine run their actions on the
// form's parser alone and never need one of the engine's own.
#pragma once

namespace qv {

class TDoCoreAction;
class TDunmereEVAL;

class TCoreParserRef {
 public:
  explicit TCoreParserRef(TDoCoreAction& owner) : owner_(owner) {}
  TCoreParserRef(const TCoreParserRef&) = delete;
  // Sets the parser in use; null stands for the engine's own (left to be
  // built when it is not yet).
  TCoreParserRef& operator=(TDunmereEVAL* parser);
  TCoreParserRef& operator=(const TCoreParserRef& other) { return *this = other.Get(); }
  // The parser in use, the engine's own built first when none is set.
  TDunmereEVAL* Get() const;
  TDunmereEVAL* operator->() const { return Get(); }
  TDunmereEVAL& operator*() const { return *Get(); }
  operator TDunmereEVAL*() const { return Get(); }
  // The parser in use, without building one: null only while the engine's
  // own is still to be built.
  TDunmereEVAL* Peek() const { return parser_; }

 private:
  TDoCoreAction& owner_;
  mutable TDunmereEVAL* parser_ = nullptr;
};

}  // namespace qv
