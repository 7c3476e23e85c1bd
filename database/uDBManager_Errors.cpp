// TDBManager's user messages for database errors and the error-log table.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uClientText.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

using qv::sql::ParamType;

namespace {

// The first `count` characters of UTF-8 `text`.
std::string FirstChars(std::string_view text, size_t count) {
  // `at` counts bytes and `chars` characters: each step takes one byte and then the continuation
  // bytes (10xxxxxx) behind it, so no character is cut in half. With count 1, "éa" gives the two
  // bytes of "é".
  size_t at = 0;
  for (size_t chars = 0; at < text.size() && chars < count; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

std::string OsUserName() {
  // getpwuid returns a static buffer that a later call may overwrite, so the name is copied out at
  // once. An account without an entry gives an empty name.
  if (const passwd* entry = getpwuid(geteuid())) return entry->pw_name;
  return "";
}

constexpr int kErrorLogTries = 10;  // writers of one user racing for one second

}  // namespace

// Oracle's user text comes first, then the project's message for the violated constraint. If
// neither is found the text comes back unchanged, which ClientTextOfFailure takes as "no
// translation".
std::string TDBManager::GetQuvexMsg(const std::string& errorText) {
  if (Connection && Connection->DbType == "oracle") {
    const std::string userText = OracleUserErrorText(errorText);
    if (!userText.empty()) return userText;
  }
  const std::string name = ConstraintNameInError(errorText);
  if (name.empty() || !Connection || !Connection->Backend) return errorText;
  gf.DoDebug.Msg("Constraint Name  = " + name);
  std::string message;
  // A refused lookup must neither spoil an open transaction nor hide the first error: it leaves
  // `found` false, and the caller gets the original text.
  const bool found = TryUnderSavepoint([&] {
    TXDS q("xdsconstraint", Connection, &gf);
    q.SetSqlText("select msg from qvconstraints where constraint_name = :name");
    // Looked up in lower case, so qvconstraints has to hold its names that way wherever the engine
    // compares case.
    q.parambyname("name").SetAsString(LowerCase(name));
    q.open();
    if (!q.isempty()) message = Trim(q.Fields(0).AsString());
  });
  return found && !message.empty() ? message : errorText;
}

std::string TDBManager::ClientTextOfFailure(const std::exception& failure, const std::string& operation) {
  const std::string text = failure.what();
  const auto* refused = dynamic_cast<const qv::sql::SqlError*>(&failure);
  // Failures that are not the driver's keep their own text when no translation is found; the
  // general sentence below is for SqlError alone.
  if (!refused) return GetQuvexMsg(text);
  // A trigger's raise (PostgreSQL's raise_exception, MySQL's unhandled
  // user-defined state) is the project's message to its users.
  if (refused->SqlState() == "P0001" || refused->SqlState() == "45000") return text;
  const std::string translated = GetQuvexMsg(text);
  if (translated != text) return translated;
  // The driver's text and detail go to the log, and the user reads just which operation failed.
  LogRefusedByDatabase(operation, text, refused->Detail());
  return operation + " failed on the database";
}

// A QvException raised on the way ends in the debug log, so recording one error does not raise
// another.
void TDBManager::update_errorlog(std::string_view sname, std::string_view message) {
  if (!Connection || !Connection->Backend) return;
  try {
    std::string user = FirstChars(gf.username, 14);
    if (user.empty()) user = FirstChars(OsUserName(), 14);
    TDateTime when = GetServerDateTime();
    for (int attempt = 1;; ++attempt) {
      std::string error;
      // Each try has its own savepoint, so a duplicate key leaves the caller's transaction usable.
      const bool written = TryUnderSavepoint(
          [&] {
            TXDS q("xdserrorlog", Connection, &gf);
            q.SetSqlText(
                "insert into qverrorlog (username, eventdate, sname, actname, errormsg) values "
                "(:username, :eventdate, :sname, :actname, :errormsg)");
            q.parambyname("username").SetAsString(user);
            q.parambyname("eventdate").SetAsDateTime(when);
            q.parambyname("sname").SetAsString(FirstChars(sname, 15));
            q.parambyname("actname").SetAsString(FirstChars(gf.execActName, 15));
            q.parambyname("errormsg").SetAsString(FirstChars(message, 249));
            q.execsql();
          },
          &error);
      if (written) return;
      // The key is the user and the second: an error within a second the
      // user's rows already hold takes the second after the latest of them.
      const bool duplicate = !ConstraintNameInError(error).empty();
      // An error that names no constraint would fail again the same way, so it ends the loop at
      // once.
      if (!duplicate || attempt >= kErrorLogTries) throw QvException(error);
      // TDateTime counts days, so a second is 1/86400.
      constexpr double kSecond = 1.0 / (24 * 60 * 60);
      when += kSecond;
      TryUnderSavepoint([&] {
        TXDS q("xdserrorlast", Connection, &gf);
        q.SetSqlText("select max(eventdate) from qverrorlog where username = :username");
        q.parambyname("username").SetAsString(user);
        q.open();
        // Say 13:45:07 is refused and the user's latest row is at 13:45:10: `when` first becomes
        // 13:45:08, then 13:45:11. If this query fails, the next try simply uses 13:45:08.
        if (!q.isempty() && !q.Fields(0).IsNull()) when = std::max(when, q.Fields(0).AsDateTime() + kSecond);
      });
    }
  } catch (const QvException& e) {
    gf.DoDebug.Msg("update_errorlog failed : " + e.Message());
    gf.DoDebug.Log("\\uDBManager\\update_errorlog - " + e.Message());
  }
}

}  // namespace qv
