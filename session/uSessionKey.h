// The keys the session object issues and checks: application session keys,
// single sign-on keys, their issue-time part, the one-way name of a session
// key's marker file and the digits-only user authentication key of the
// report service's published operations.
//
// A session key is "<identity>.<time>.<nonce>.<mac>" and an SSO key
// "<text>.<time>.<nonce>.<mac>": the identity (or SSO text) in unpadded
// base64url, the issue time as 14 digits yyyymmddhhnnss, 12 random bytes
// (so that two keys of one second differ) and an HMAC-SHA256 under the
// server secret over the key's kind and the parts before it, all base64url. Keys hold no "~" (a
// leading "<mode>~" is the session verification's), so they fit an XML
// attribute and a JSON string as they are. A key whose mac does not verify
// was not issued by this server.
//
// The server secret is the setting "sessionkeysecret" of the server's
// qvprops.xml; without it one is generated once into "qvsessionkey.secret"
// in the services' folder, readable only by the service's user.
//
// Free functions; safe across threads (the generated secrets and the keys
// that verified are kept under a lock). Keys and secrets are never traced.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Base64url texts, the 14-digit issue time and the identity decoding.
#include "foundation/uKeyParts.h"

namespace qv {

// True when a and b are the same bytes; the time taken does not depend on
// where they differ.
bool SameSecret(std::string_view a, std::string_view b);
// The lower-case MD5 digest (32 hexadecimal digits) of the text's bytes.
std::string LowerMd5(std::string_view text);

// The server secret: `setting` when it is not blank, else the secret of the
// folder's secret file, which is made on first use. Raises QvException when
// the file can be neither read nor made.
std::string ServerKeySecret(const std::string& servicesFolder, const std::string& setting);

// Whole minutes from `issued` to `now`, both taken to the second.
long long KeyAgeMinutes(TDateTime issued, TDateTime now);

enum class TKeyKind { Session, SSO, MailLink };

// A key of `kind` carrying `text` and the time part `timeId`.
std::string MakeKey(TKeyKind kind, const std::string& secret, std::string_view text,
                    std::string_view timeId);

// The mac of a key of `kind` over `data` under `secret` (base64url), for
// keys whose text travels beside the mac rather than inside it (the action
// links of workflow mails).
std::string KeyMac(TKeyKind kind, const std::string& secret, std::string_view data);

// What a key carries.
struct TKeyContents {
  std::string text;    // the identity, or the SSO text
  std::string timeId;  // the issue-time part
  TDateTime issued = 0;
};
// The contents of a key of `kind` issued under `secret`; nothing for a key
// that is malformed or whose mac does not verify.
std::optional<TKeyContents> ReadKey(TKeyKind kind, const std::string& secret, std::string_view key);

// The file-name part of a session key's marker file: 32 hexadecimal digits
// derived one-way from the key.
std::string KeyFileName(const std::string& secret, std::string_view key);

// A session key as it was read under a secret: what it carries and the
// file-name part of its marker (KeyFileName).
struct TSessionKeyRead {
  TKeyContents contents;
  std::string fileName;
};
// ReadKey(TKeyKind::Session, ...) and KeyFileName of that key in one look;
// null for a key ReadKey refuses. The thread's last answer serves again for
// the very same key and secret only.
std::shared_ptr<const TSessionKeyRead> ReadSessionKey(const std::string& secret, std::string_view key);

// The digits-only user authentication key of the published API: four digits
// of the name's character count k, k four-digit codes (character j plus the
// code of offset digit j, the offset padded with "0"), the offset digits
// (at most k, without trailing zeros, which change no code) and "0000". ""
// when the name or offset cannot be written so.
std::string MakeUserAuthKey(std::string_view username, std::string_view offset = "");
// The user name (UTF-8) of such a key; "" for an empty key, one holding
// anything but digits, one too short for its count, one that is not written
// as above to its last digit, or one whose codes decode to no character.
std::string UserOfAuthKey(std::string_view key);

}  // namespace qv
