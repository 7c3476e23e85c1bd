/*
 * Makes the signed data carried by workflow mail links and checks it when a link comes back.
 * SignedLinkPayload joins the values, the expiry and a MAC; the caller passes the result through
 * EncodeLinkData, and CheckMailLink undoes both. MailLinkStep condenses a record's workflow state
 * into a short text, which MailLinkStepMatches compares with the one issued earlier. Signing and
 * checking must use the same secret, which MailLinkSecret takes from the server's settings, as
 * MailLinkDays does the lifetime.
 */
#include "workflow/uWorkflowMailLink.h"

#include <algorithm>
#include <vector>

#include "base/uStrUtils.h"
#include "base/uBase64.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uMD5.h"
#include "metadata/uSqlName.h"
#include "foundation/uKeyParts.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"

namespace qv {

const std::string_view kLinkAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    ".~!*()$;:@+=[]{}^|`#%&";

// The 64 places used for data and 22 further characters make 86; the - 1 leaves out the literal's
// terminating null.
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

// The layout is value,value,...,expiry,MAC. The MAC covers the expiry too, so a changed date no
// longer matches.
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
  // The MAC is checked before the body is split, so nothing in an unsigned text is interpreted.
  if (!SameSecret(KeyMac(TKeyKind::MailLink, secret, body), payload->substr(macAt + 1))) return check;
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = body.find(',', from)) != std::string::npos; from = comma + 1)
    parts.push_back(body.substr(from, comma - from));
  parts.push_back(body.substr(from));
  // A value holding a comma would shift the others: such a link is refused.
  if (parts.size() != check.values.size() + 1) return check;
  const std::optional<TDateTime> expires = KeyTime(parts.back());
  if (!expires) return check;
  // A link still counts at the exact moment of its expiry. An expired one returns without its
  // values filled in.
  if (now > *expires) {
    check.verdict = TMailLinkVerdict::Expired;
    return check;
  }
  for (size_t i = 0; i < check.values.size(); ++i) check.values[i] = parts[i];
  check.verdict = TMailLinkVerdict::Valid;
  return check;
}

std::string MailLinkStep(TDBManager& d, const std::string& historyTable, const std::string& form,
                         const std::string& recordid, bool locked) {
  const std::string sql = "select app_level, app_desc, app_datetime, updusername from " +
                          TSqlName::Checked(historyTable).String() + " where recordid = :rid";
  // An empty lock statement, whether no lock was asked for or RowLockSql gave none, falls back to
  // the plain query.
  const std::string lockSql = locked ? RowLockSql(d.Connection->DbType, d.gf.forupdate, sql) : std::string();
  std::unique_ptr<TXDS> rows = d.GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(lockSql.empty() ? sql : lockSql);
  rows->AssignParams({{"rid", qv::sql::ParamType::Number, recordid}});
  rows->open();
  // The rows in an order of their own, since the query gives none.
  std::vector<std::string> lines;
  for (rows->first(); !rows->eof(); rows->next()) {
    std::string line;
    // The end mark after each field keeps "ab","c" apart from "a","bc", which would otherwise
    // digest alike.
    for (size_t c = 0; c < rows->FieldCount(); ++c) line += Trim(rows->Fields(c).AsString()) + '\x1f';
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(std::to_string(lines.size()));
  for (const std::string& line : lines) digest->Update("\x1e" + line);
  // A restart deletes the history, and its rows' times are whole seconds:
  // the record's task rows, which a restart keeps and each round adds to,
  // tell the rounds apart.
  std::string tasks = "0";
  std::unique_ptr<TXDS> count = d.GetXDS();
  count->SetBuffered(true);
  count->SetSqlText("select count(*) from QvTasks where sname = :sn and recordid = :rid");
  count->AssignParams({{"sn", qv::sql::ParamType::Text, form}, {"rid", qv::sql::ParamType::Number, recordid}});
  // If the count fails, the savepoint keeps the caller's transaction usable and tasks stays "0".
  if (d.TryUnderSavepoint([&] { count->open(); }) && !count->isempty())
    tasks = Trim(count->Fields(0).AsString());
  return digest->AsString() + "." + tasks;
}

// For example, an issued "abc.2" does not match a current "abc.3", but an issued "abc" does.
bool MailLinkStepMatches(const std::string& issued, const std::string& current) {
  if (issued.find('.') != std::string::npos) return issued == current;
  // A link issued before steps counted the task rows names the history alone.
  return issued == current.substr(0, current.find('.'));
}

std::string MailLinkSecret() {
  return ServerKeySecret(ServicesFolder(), ServerPropsSetting(*ReadServerProps(), "sessionkeysecret"));
}

// A setting that is missing, no whole number, zero or negative gives 7 days.
int MailLinkDays() {
  int days = 0;
  if (TryTextToInt(Trim(ServerPropsSetting(*ReadServerProps(), "wfmaillinkdays")), days) && days > 0)
    return days;
  return 7;
}

}  // namespace qv
