// The action links of workflow mails: the payload's encoding and the proof
// that lets the form service act on a link without a login.
//
// A link is "<base>?enc=<encoded payload>". The payload is the ten values
// (connection, form, record, workflow, level, level element, action, auth
// setting, user, and the step of the record's workflow it was issued at)
// joined by ",", then the expiry time (14 digits yyyymmddhhnnss) and a mac of
// the session keys' facility (HMAC-SHA256 under the server secret) over
// everything before it. The step is a digest of the record's approval
// history, which every action extends, and the count of its task rows,
// which every round of its workflow extends: a link acts once, at the step
// it was issued for, also when the record comes back to its level later or
// its workflow starts again. The payload's UTF-8 bytes are
// cut into 6-bit groups, each written as a character of kLinkAlphabet; its
// first 64 places are URL- and HTML-safe, and bytes never reach further.
//
// Free functions; safe across threads.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

class TDBManager;

// The one alphabet of link encoding and decoding: 86 distinct printable
// ASCII characters; positions 0 to 63 are those of base64url.
extern const std::string_view kLinkAlphabet;

// The payload's bytes as 6-bit groups, most significant bit first, the last
// group filled with zero bits; no padding.
std::string EncodeLinkData(std::string_view bytes);
// The bytes an encoded payload carries; nothing for a text holding a
// character outside the alphabet's first 64 places, one too short to be a
// whole number of bytes, or a last character with spare bits set (so that one
// payload has one text).
std::optional<std::string> DecodeLinkData(std::string_view text);

// The ten values a link names, in payload order.
using TMailLinkValues = std::array<std::string, 10>;

// The payload of a link for `values`, good until `expires`.
std::string SignedLinkPayload(const TMailLinkValues& values, const std::string& secret,
                              TDateTime expires);

enum class TMailLinkVerdict { Valid, Forged, Expired };
struct TMailLinkCheck {
  TMailLinkVerdict verdict = TMailLinkVerdict::Forged;
  TMailLinkValues values;  // filled when Valid
};
// Checks an encoded payload (the text after "?enc=") at `now`: Forged when
// it does not decode, has not twelve parts or its mac does not verify under
// `secret`; Expired when it verifies but its time has passed.
TMailLinkCheck CheckMailLink(std::string_view encoded, const std::string& secret, TDateTime now);

// The step of record `recordid`'s workflow on form `form`: a digest of the
// rows of its approval history in the form's history table `historyTable`
// (a plain name, else QvException), then "." and the number of the
// record's task rows (QvTasks; 0 without that table), which a restart of
// the workflow keeps. With `locked` the history is read under row locks,
// so that the reader sees what an action that held them has committed.
// Database failures reach the caller.
std::string MailLinkStep(TDBManager& d, const std::string& historyTable, const std::string& form,
                         const std::string& recordid, bool locked);
// Whether a link issued at step `issued` acts at step `current`: the same
// step, or, for a link issued before steps carried the task rows, the same
// history.
bool MailLinkStepMatches(const std::string& issued, const std::string& current);

// The server's link settings: the secret of the session keys and the days a
// link stays good (the setting "wfmaillinkdays" of qvprops.xml, 7 when it is
// not a positive whole number).
std::string MailLinkSecret();
int MailLinkDays();

}  // namespace qv
