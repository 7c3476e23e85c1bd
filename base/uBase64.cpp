#include "base/uBase64.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <iterator>
#include <sstream>

namespace qv {

namespace {

constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encoded(std::string_view bytes, int options) {
  std::ostringstream out;
  Poco::Base64Encoder encoder(out, options);
  encoder.rdbuf()->setLineLength(0);
  encoder.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  encoder.close();
  return out.str();
}

}  // namespace

std::string Base64Text(std::string_view bytes) { return Encoded(bytes, 0); }

std::string FromBase64Text(std::string_view text) {
  std::string standard;
  standard.reserve(text.size());
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
      standard += c;
    else if (c == '-')
      standard += '+';
    else if (c == '_')
      standard += '/';
  }
  if (standard.size() % 4 == 1) standard.pop_back();
  while (standard.size() % 4 != 0) standard += '=';
  std::istringstream in(standard);
  Poco::Base64Decoder decoder(in);
  try {
    return std::string(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
  } catch (const Poco::Exception&) {
    return {};  // the text was made decodable above
  }
}

std::string Base64Url(std::string_view bytes) {
  return Encoded(bytes, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING);
}

std::optional<std::string> FromBase64Url(std::string_view text) {
  // The decoder passes over blanks and does not look at the last
  // character's spare bits: both would let two texts stand for one value.
  if (text.find_first_not_of(kUrlAlphabet) != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  if (text.size() % 4 != 0) {
    const size_t last = kUrlAlphabet.find(text.back());
    const unsigned spare = text.size() % 4 == 2 ? 0xF : 0x3;
    if ((last & spare) != 0) return std::nullopt;
  }
  std::istringstream in{std::string(text)};
  Poco::Base64Decoder decoder(in, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING);
  try {
    return std::string(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
  } catch (const Poco::Exception&) {
    return std::nullopt;  // checked above; kept should the decoder refuse more
  }
}

}  // namespace qv
