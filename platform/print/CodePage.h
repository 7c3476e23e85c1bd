// qv::print::CodePage: conversion between the system's UTF-8 text and one
// single-byte code page (Windows-1252 by default) through iconv, for the text
// files that line printers read. A character the code page lacks becomes "?",
// and so does a byte that is not valid UTF-8; bytes the code page leaves
// undefined read back as "?". Not safe for concurrent use (iconv state): one
// owner per converter; converters of different owners share nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::print {

class CodePage {
 public:
  // A converter for code page `name` as iconv names it ("WINDOWS-1252",
  // "CP437", ...). Raises QvException "Unknown code page '<name>'" when iconv
  // has no such code page.
  explicit CodePage(const std::string& name);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  const std::string& Name() const { return name_; }
  // `utf8` in the code page, one byte per character.
  std::string FromUtf8(std::string_view utf8);
  // `bytes` of the code page as UTF-8.
  std::string ToUtf8(std::string_view bytes);
  // The same for bytes that may end inside a character (a piece of a file):
  // that character's bytes are left out and counted in `cut` (0 when none).
  std::string ToUtf8(std::string_view bytes, size_t& cut);
  // The one character of code point `code` in the code page ("?" when it
  // lacks it).
  std::string FromCodePoint(unsigned code);
  // The letters (well-formed UTF-8 characters) that FromUtf8 and
  // FromCodePoint wrote as "?" because the code page lacks them, each once,
  // in the order met; the first kMissingListed only.
  const std::vector<std::string>& Missing() const { return missing_; }
  static constexpr size_t kMissingListed = 20;

 private:
  std::string Convert(void* cd, std::string_view in, bool fromUtf8, size_t* cut = nullptr);
  void NoteMissing(const std::string& letter);
  std::string name_;
  std::vector<std::string> missing_;
  void* toCodePage_ = nullptr;
  void* toUtf8_ = nullptr;
};

// True when `text` is valid UTF-8 (overlong forms, surrogates and code points
// past U+10FFFF are not).
bool IsValidUtf8(std::string_view text);
// True when every byte of `text` is below 0x80.
bool IsAscii(std::string_view text);
// The UTF-8 form of one code point.
std::string Utf8Of(unsigned code);

// The text of an imported file as UTF-8. A byte-order mark decides (UTF-8,
// UTF-16 LE or BE; the mark is dropped); without one the bytes are in
// `encoding` as iconv names it, UTF-8 when it is empty. An unknown encoding
// raises QvException "Unknown code page '<name>'"; a UTF-16 unit that starts
// no character reads as U+FFFD.
std::string TextFileToUtf8(std::string_view bytes, const std::string& encoding);

// TextFileToUtf8 piece by piece, for a file read as it goes: the first
// bytes decide by their mark, a character cut at the end of a piece waits
// for the next. Not safe for concurrent use: one decoder per file.
class TextFileDecoder {
 public:
  explicit TextFileDecoder(std::string encoding);
  ~TextFileDecoder();
  TextFileDecoder(const TextFileDecoder&) = delete;
  TextFileDecoder& operator=(const TextFileDecoder&) = delete;
  // Appends the UTF-8 of the file's next `bytes` to `out`; `last` with its
  // last ones. Raises as TextFileToUtf8 does for an unknown encoding.
  void Decode(std::string_view bytes, bool last, std::string& out);

 private:
  enum class Kind { Unknown, Utf8, Utf16Le, Utf16Be, Page };
  std::string encoding_;
  Kind kind_ = Kind::Unknown;
  std::string pending_;  // bytes held back for the next piece
  std::unique_ptr<CodePage> page_;
};

}  // namespace qv::print
