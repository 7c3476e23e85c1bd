/*
 * Converts text between UTF-8 and a code page through a pair of iconv descriptors, and decodes
 * whole or piecewise text files to UTF-8. CodePage sends non-ASCII text in both directions through
 * Convert, which writes "?" for what cannot be converted and goes on. TextFileDecoder settles the
 * file's encoding once, from its first bytes or the given name, and carries unfinished characters
 * from one Decode call to the next in pending_. Pieces must therefore arrive in file order, the
 * final one with `last` set.
 */
#include "platform/print/CodePage.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <iconv.h>

#include "base/uQvException.h"
#include "base/uUtf8.h"

namespace qv::print {

namespace {

iconv_t AsCd(void* cd) { return static_cast<iconv_t>(cd); }
// iconv_open reports failure as -1 cast to a pointer; turning that into nullptr lets the
// constructor use plain null tests.
void* Open(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

// The length of the UTF-8 sequence that starts with byte `lead`; 1 for a
// byte that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

CodePage::CodePage(const std::string& name) : name_(name) {
  toCodePage_ = Open(name, "UTF-8");
  toUtf8_ = Open("UTF-8", name);
  if (!toCodePage_ || !toUtf8_) {
    // A constructor that throws never runs its destructor, so whichever descriptor did open is
    // closed by hand.
    if (toCodePage_) iconv_close(AsCd(toCodePage_));
    if (toUtf8_) iconv_close(AsCd(toUtf8_));
    throw QvException("Unknown code page '" + name + "'");
  }
}

CodePage::~CodePage() {
  iconv_close(AsCd(toCodePage_));
  iconv_close(AsCd(toUtf8_));
}

std::string CodePage::FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert(toCodePage_, utf8, true);
}

std::string CodePage::ToUtf8(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  return Convert(toUtf8_, bytes, false);
}

std::string CodePage::ToUtf8(std::string_view bytes, size_t& cut) {
  cut = 0;
  if (IsAscii(bytes)) return std::string(bytes);
  return Convert(toUtf8_, bytes, false, &cut);
}

std::string CodePage::FromCodePoint(unsigned code) { return FromUtf8(Utf8Of(code)); }

void CodePage::NoteMissing(const std::string& letter) {
  // A few letters name the fault; a text of thousands need not be listed.
  if (missing_.size() < kMissingListed && std::find(missing_.begin(), missing_.end(), letter) == missing_.end())
    missing_.push_back(letter);
}

// iconv moves src and dst forward itself and stops at the first problem, so each turn of the loop
// deals with one stop and resumes from there. With `cut` given, an incomplete character at the end
// is reported; without it, it becomes "?".
std::string CodePage::Convert(void* cd, std::string_view in, bool fromUtf8, size_t* cut) {
  std::string out;
  out.resize(in.size() * 4 + 16);
  // The descriptor is reused between calls; this returns it to its initial state so nothing
  // carries over from earlier text.
  iconv(AsCd(cd), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(AsCd(cd), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {  // cannot happen with 4 bytes a character, but stay safe
      // Resizing may move the buffer, so dst is rebuilt from the count of bytes already written.
      const size_t used = out.size() - dstLeft;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    if (errno == EINVAL && cut) {  // the rest comes with the next piece
      *cut = srcLeft;
      break;
    }
    // EILSEQ (a character the target lacks, or a bad byte) or EINVAL (a
    // sequence cut at the end): one "?" for the character, then go on.
    size_t skip = 1;
    if (fromUtf8) {
      // A whole character, or a broken one with its continuation bytes.
      const size_t n = SequenceLength(static_cast<unsigned char>(*src));
      // "€" (E2 82 AC) missing from the code page skips 3 bytes and is noted. E2 82 at the end of
      // the input skips both bytes for a single "?" and is not noted, being no character.
      if (n <= srcLeft && IsValidUtf8(std::string_view(src, n))) {
        skip = n;
        NoteMissing(std::string(src, n));
      } else {
        while (skip < n && skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      }
    }
    src += skip;
    srcLeft -= skip;
    if (dstLeft == 0) {
      const size_t used = out.size();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    *dst++ = '?';
    --dstLeft;
    iconv(AsCd(cd), nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - dstLeft);
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) { return qv::IsValidUtf8(text); }

// The lead byte gives the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
std::string Utf8Of(unsigned code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (code >> 18));
    s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

namespace {

std::string Utf16ToUtf8(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> unsigned {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? a | (b << 8) : (a << 8) | b;
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    unsigned code = unit(i);
    i += 2;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < bytes.size()) {
      const unsigned low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // Only the high unit is replaced; i still points at the unit after it, which is then read
        // in its own right.
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    out += Utf8Of(code);
  }
  return out;
}

}  // namespace

std::string TextFileToUtf8(std::string_view bytes, const std::string& encoding) {
  std::string out;
  TextFileDecoder(encoding).Decode(bytes, true, out);
  return out;
}

TextFileDecoder::TextFileDecoder(std::string encoding) : encoding_(std::move(encoding)) {}

TextFileDecoder::~TextFileDecoder() = default;

void TextFileDecoder::Decode(std::string_view bytes, bool last, std::string& out) {
  std::string held;
  if (!pending_.empty()) {
    // `bytes` now views `held`, which is declared at function level so that it outlives every use
    // below, including the refill of pending_.
    held = std::move(pending_) + std::string(bytes);
    pending_.clear();
    bytes = held;
  }
  if (kind_ == Kind::Unknown) {
    // The mark needs the first three bytes.
    if (bytes.size() < 3 && !last) {
      // Short pieces add up here until three bytes are present; `last` forces the decision with
      // fewer.
      pending_ = std::string(bytes);
      return;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      kind_ = Kind::Utf8;
      bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
      kind_ = bytes[0] == '\xFF' ? Kind::Utf16Le : Kind::Utf16Be;
      bytes.remove_prefix(2);
    } else {
      std::string enc;
      for (char c : encoding_)
        if (c != ' ' && c != '\t') enc += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      kind_ = enc.empty() || enc == "UTF-8" || enc == "UTF8" ? Kind::Utf8 : Kind::Page;
      // An unknown encoding is raised here, not in the constructor, and not at all when a mark
      // decided. The name has lost its blanks and is in upper case, so " cp437" opens "CP437".
      if (kind_ == Kind::Page) page_ = std::make_unique<CodePage>(enc);
    }
  }
  switch (kind_) {
    case Kind::Utf8:
      // Copied unchecked; a character split between pieces comes together again in `out`.
      out.append(bytes);
      return;
    case Kind::Utf16Le:
    case Kind::Utf16Be: {
      const bool little = kind_ == Kind::Utf16Le;
      // Rounds down to whole units: of 5 bytes, 4 are decoded and 1 waits.
      size_t whole = last ? bytes.size() : bytes.size() & ~size_t{1};
      if (!last && whole >= 2) {
        // A high surrogate waits for its low one.
        const unsigned char high = static_cast<unsigned char>(bytes[whole - (little ? 1 : 2)]);
        if (high >= 0xD8 && high <= 0xDB) whole -= 2;
      }
      out += Utf16ToUtf8(bytes.substr(0, whole), little);
      pending_ = std::string(bytes.substr(whole));
      return;
    }
    case Kind::Page: {
      size_t cut = 0;
      out += last ? page_->ToUtf8(bytes) : page_->ToUtf8(bytes, cut);
      // The `cut` bytes at the end start the next piece. On the last piece cut stays 0, so nothing
      // is held and an incomplete character has become "?".
      pending_ = std::string(bytes.substr(bytes.size() - cut));
      return;
    }
    case Kind::Unknown:
      return;
  }
}

}  // namespace qv::print
