#include "workflow/uWorkflowMailLink.h"

#include <vector>

#include "base/uStrUtils.h"
#include "foundation/uKeyParts.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"

namespace qv {

const std::string_view kLinkAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    ".~!*()$;:@+=[]{}^|`#%&";

static_assert(86 == sizeof("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                           ".~!*()$;:@+=[]{}^|`#%&") - 1);

std::string EncodeLinkData(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 5) / 6);
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kLinkAlphabet[(acc >> bits) & 63u];
      acc &= (1u << bits) - 1u;
    }
  }
  if (bits > 0) out += kLinkAlphabet[(acc << (6 - bits)) & 63u];
  return out;
}

std::optional<std::string> DecodeLinkData(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t at = kLinkAlphabet.substr(0, 64).find(c);
    if (at == std::string_view::npos) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFFu);
      acc &= (1u << bits) - 1u;
    }
  }
  return out;
}

namespace {

std::string JoinValues(const TMailLinkValues& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out;
}

}  // namespace

std::string SignedLinkPayload(const TMailLinkValues& values, const std::string& secret,
                              TDateTime expires) {
  const std::string body = JoinValues(values) + "," + KeyTimeId(expires);
  return body + "," + KeyMac(TKeyKind::MailLink, secret, body);
}

TMailLinkCheck CheckMailLink(std::string_view encoded, const std::string& secret, TDateTime now) {
  TMailLinkCheck check;
  const std::optional<std::string> payload = DecodeLinkData(encoded);
  if (!payload) return check;
  const size_t macAt = payload->rfind(',');
  if (macAt == std::string::npos) return check;
  const std::string body = payload->substr(0, macAt);
  if (!SameSecret(KeyMac(TKeyKind::MailLink, secret, body), payload->substr(macAt + 1))) return check;
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = body.find(',', from)) != std::string::npos; from = comma + 1)
    parts.push_back(body.substr(from, comma - from));
  parts.push_back(body.substr(from));
  // A value holding a comma would shift the others: such a link is refused.
  if (parts.size() != 10) return check;
  const std::optional<TDateTime> expires = KeyTime(parts[9]);
  if (!expires) return check;
  if (now > *expires) {
    check.verdict = TMailLinkVerdict::Expired;
    return check;
  }
  for (size_t i = 0; i < 9; ++i) check.values[i] = parts[i];
  check.verdict = TMailLinkVerdict::Valid;
  return check;
}

std::string MailLinkSecret() {
  return ServerKeySecret(ServicesFolder(), ServerPropsSetting(*ReadServerProps(), "sessionkeysecret"));
}

int MailLinkDays() {
  int days = 0;
  if (TryTextToInt(Trim(ServerPropsSetting(*ReadServerProps(), "wfmaillinkdays")), days) && days > 0)
    return days;
  return 7;
}

}  // namespace qv
