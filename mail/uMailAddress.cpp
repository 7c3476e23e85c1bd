/*
 * Turns text into checked mailboxes and turns names and subjects into header text.
 * ParseMailAddress separates name and address at the opening "<", lets NameOf undo the quoting and
 * IsAddress judge the rest; MailAddressList cuts a list into items and puts each through it. In
 * the other direction SenderText relies on HeaderText, which returns plain text unchanged or
 * chooses one of two encoders. The functions share no state.
 */
#include "mail/uMailAddress.h"

#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>

#include <cstdio>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv {

namespace {

// Takes an unsigned char because bytes of UTF-8 letters would be negative in a signed char and
// count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsLocalChar(unsigned char c) {
  return IsAlnum(c) || c >= 0x80 || std::string_view("!#$%&'*+-/=?^_`{|}~.").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDomainChar(unsigned char c) { return IsAlnum(c) || c >= 0x80 || c == '-' || c == '.'; }

// Lengths are counted in bytes, so "ü" in UTF-8 counts as two towards the limits of 64 and 254.
bool IsAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  if (local.empty() || local.size() > 64 || domain.empty() || address.size() > 254) return false;
  for (const char c : local)
    if (!IsLocalChar(static_cast<unsigned char>(c))) return false;
  for (const char c : domain)
    if (!IsDomainChar(static_cast<unsigned char>(c))) return false;
  // front() and back() need a domain that is not empty, which the length check above ensures.
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

// A name as written before "<": quoted (backslash escapes undone) or plain;
// nullopt for one that holds a quote, "<" or ">" of its own.
std::optional<std::string> NameOf(std::string_view written) {
  const std::string name = Trim(written);
  // The size check keeps a single quote character from serving as both the opening and the closing
  // one.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string plain;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      // A backslash takes the next character literally, unless that is the closing quote: in "a\"
      // the backslash itself is kept.
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      else if (name[i] == '"') return std::nullopt;
      plain += name[i];
    }
    return plain;
  }
  if (name.find_first_of("\"<>") != std::string::npos) return std::nullopt;
  return name;
}

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

}  // namespace

std::optional<TMailAddress> ParseMailAddress(std::string_view text) {
  // Trimming comes before the control check, so a line break at the end is dropped while one
  // inside refuses the text.
  const std::string whole = Trim(text);
  if (whole.empty()) return std::nullopt;
  for (const char c : whole)
    if (IsControl(static_cast<unsigned char>(c))) return std::nullopt;
  // The "<" that opens the address: the first one outside the name's quotes.
  size_t open = std::string::npos;
  bool quoted = false;
  for (size_t i = 0; i < whole.size() && open == std::string::npos; ++i) {
    // Skips the escaped character, so that \" does not end the quoted part.
    if (whole[i] == '\\' && quoted) ++i;
    else if (whole[i] == '"') quoted = !quoted;
    else if (whole[i] == '<' && !quoted) open = i;
  }
  TMailAddress mailbox;
  if (open == std::string::npos) {
    mailbox.address = whole;
  } else {
    // Nothing may follow the ">". This also rules out a "<" as the last character, for which the
    // length below would wrap round.
    if (whole.back() != '>') return std::nullopt;
    const std::optional<std::string> name = NameOf(std::string_view(whole).substr(0, open));
    if (!name) return std::nullopt;
    mailbox.name = *name;
    mailbox.address = Trim(std::string_view(whole).substr(open + 1, whole.size() - open - 2));
  }
  // Also refuses a further "<" or ">", since neither is allowed in a local part or a domain.
  if (!IsAddress(mailbox.address)) return std::nullopt;
  return mailbox;
}

std::vector<TMailAddress> MailAddressList(std::string_view list) {
  std::vector<TMailAddress> addresses;
  auto add = [&](std::string_view item) {
    if (Trim(item).empty()) return;
    std::optional<TMailAddress> address = ParseMailAddress(item);
    if (!address) throw QvException("The mail address " + Trim(item) + " is not one address");
    addresses.push_back(std::move(*address));
  };
  // A separator counts only while both are false. An unclosed quote or "<" therefore keeps the
  // rest of the list in one item, which then fails as a whole.
  bool quoted = false, angled = false;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '\\' && quoted) ++i;
    else if (c == '"' && !angled) quoted = !quoted;
    else if (c == '<' && !quoted) angled = true;
    else if (c == '>' && !quoted) angled = false;
    else if ((c == ',' || c == ';') && !quoted && !angled) {
      add(list.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last item has no separator after it. When the list ends with one, `start` equals the size
  // and the empty item is passed over.
  add(list.substr(std::min(start, list.size())));
  return addresses;
}

namespace {

// RFC 2047 encoded words of `text` (UTF-8, "Q").
std::string EncodedWords(std::string_view text, bool fold) {
  // Each word at most 75 characters: 63 of them its encoded bytes.
  constexpr size_t kPayload = 63;
  std::string out, word;
  // Ends the current word. The opening takes 10 characters and the end 2, so 63 encoded bytes make
  // exactly 75.
  auto flush = [&] {
    if (word.empty()) return;
    out += (out.empty() ? "" : fold ? "\r\n " : " ") + std::string("=?UTF-8?q?") + word + "?=";
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    // A character's bytes stay in one word.
    size_t length = 1;
    // Adds the continuation bytes (10xxxxxx) to a lead byte, up to four bytes in all; a stray one
    // stands alone. A character encodes to at most 12 characters, so it always fits into a new
    // word.
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80 &&
           static_cast<unsigned char>(text[i]) >= 0xC0 && length < 4)
      ++length;
    std::string encoded;
    for (size_t k = i; k < i + length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      // "_", "=" and "?" must take the hex branch, because they have a meaning of their own inside
      // an encoded word.
      if (IsAlnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/') {
        encoded += static_cast<char>(c);
      } else if (c == ' ') {
        encoded += '_';
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", c);
        encoded += hex;
      }
    }
    // With 40 "a", "ü" as =C3=BC and then "b"s, the word is full after 17 of them (40 + 6 + 17 =
    // 63), and the next "b" starts a new one.
    if (word.size() + encoded.size() > kPayload) flush();
    word += encoded;
    i += length;
  }
  flush();
  return out;
}

}  // namespace

std::string HeaderText(std::string_view text, bool quoted) {
  if (IsPrintableAscii(text) && !(quoted && text.find_first_of("\"\\") != std::string_view::npos))
    return std::string(text);
  bool special = false;
  for (const char c : text)
    special = special || IsControl(static_cast<unsigned char>(c)) || (quoted && (c == '"' || c == '\\'));
  if (special) return EncodedWords(text, !quoted);
  // Letters beyond ASCII alone: the words the mail library has always written.
  std::string words = Poco::Net::MailMessage::encodeWord(std::string(text), "UTF-8");
  // Between quotes the words may not be folded, so each line break with its blank becomes a single
  // blank.
  if (quoted)
    for (size_t at = 0; (at = words.find("\r\n ", at)) != std::string::npos;) words.replace(at, 3, " ");
  return words;
}

std::string SenderText(const TMailAddress& sender) {
  if (sender.name.empty()) return sender.address;
  const std::string shown = HeaderText(sender.name, true);
  std::string name;
  // Unchanged text is plain ASCII without quotes or backslashes, and quote() adds quotes where
  // needed, as for the comma in "Me, Myself". Encoded words stay unquoted, since mail readers do
  // not decode them inside quotes.
  if (shown == sender.name) Poco::Net::MessageHeader::quote(sender.name, name, true);
  else name = shown;
  return name + " <" + sender.address + ">";
}

}  // namespace qv
