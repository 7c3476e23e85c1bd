// Checking text for well-formed UTF-8, for the layers that take outside bytes
// (requests, print files). Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// True for well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// The code point whose sequence starts at `at`, and `at` moved past it; an
// ill-formed byte answers kIllFormedUtf8 and moves `at` past that one byte.
constexpr unsigned kIllFormedUtf8 = 0xFFFFFFFFu;
unsigned NextCodePoint(std::string_view text, size_t& at);
// `text` with each byte that starts no well-formed sequence as U+FFFD, as
// the answers write such bytes; well-formed text comes back as it is.
std::string ValidUtf8(std::string_view text);
// Writes the UTF-8 form of one code point at `out` (room for four bytes)
// and answers its end; a value beyond U+10FFFF writes nothing.
char* WriteUtf8(char* out, unsigned code);
// Appends the UTF-8 form of one code point as WriteUtf8 writes it.
void AppendUtf8(std::string& out, unsigned code);
// Single-byte Windows-1252 text as UTF-8; the five bytes the code page leaves
// undefined become the control characters of the same number.
std::string Windows1252ToUtf8(std::string_view bytes);
// The first `count` characters of UTF-8 text (a character is a lead byte
// with its continuation bytes), never cutting one in two; all of it when
// it is shorter.
std::string Utf8Head(std::string_view text, size_t count);
// UTF-8 text that a printer can take as a value and never as a command: its
// control characters (C0 ones, DEL and C1 ones) are dropped, but for line
// breaks, which stay, and tabs, which become blanks. Bytes that are not
// well-formed UTF-8 are kept as they are.
std::string WithoutControlCharacters(std::string_view text);

}  // namespace qv
