#include "workflow/uWorkflowMailLink.h"

#include <vector>

#include "base/uStrUtils.h"
#include "base/uBase64.h"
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

// The link's data is base64url without padding: its alphabet's first 64
// places.
std::string EncodeLinkData(std::string_view bytes) { return Base64Url(bytes); }

std::optional<std::string> DecodeLinkData(std::string_view text) { return FromBase64Url(text); }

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
