/*
 * Builds selection table names that carry their own creation time, and later uses that time to
 * find and drop old tables. NewSelectionTableName and SelectionTableTime must agree on digit
 * counts and separators, so a change to one needs the same change in the other.
 * DropStaleSelectionTables lists the candidates, keeps those whose name parses and is old enough,
 * then drops them one by one. A mutex guards the set of connections already swept.
 */
#include "services/report/uSelectionTables.h"

#include <cctype>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"

namespace qv {

namespace {

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kTimeDigits = 7;  // 36^7 seconds: beyond the year 4000
constexpr size_t kRandomDigits = 8;

// Fills from the right to a fixed width and cuts higher digits: 1295 with 7 digits gives
// "00000zz". The fixed width lets the reader find the separators by position.
std::string Base36(unsigned long long value, size_t digits) {
  std::string out(digits, '0');
  for (size_t i = digits; i-- > 0; value /= 36) out[i] = kDigits[value % 36];
  return out;
}

// Session ids and user names go into a table name: keep only what any
// engine accepts unquoted.
std::string NamePart(const std::string& text, size_t count) {
  // The count applies to characters kept, not read: "A-b_9" gives "ab9". Dropping underscores
  // leaves them free to act as separators; the result may be short or empty.
  std::string out;
  for (unsigned char c : text) {
    if (out.size() == count) break;
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

std::mutex sweptMutex;
std::set<std::string> swept;  // connection names whose leftovers were dropped

}  // namespace

std::string NewSelectionTableName(const std::string& sessionId, const std::string& user, int position,
                                  std::time_t now) {
  // Fresh randomness per name: a later process, even with the same process
  // id and counters, never meets an old table.
  std::random_device random;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  const unsigned long long bits = (static_cast<unsigned long long>(random()) << 32) ^ random();
  return "ms" + NamePart(sessionId, 6) + NamePart(user, 1) + "_" +
         Base36(static_cast<unsigned long long>(now < 0 ? 0 : now), kTimeDigits) + "_" +
         Base36(bits, kRandomDigits) + "_" + std::to_string(position);
}

std::optional<std::time_t> SelectionTableTime(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.starts_with("ms")) return std::nullopt;
  // ms<0..7 name characters>_<7 time digits>_<8 random digits>_<position>
  const size_t first = lower.find('_');
  if (first == std::string::npos || first > 9) return std::nullopt;
  // For "msabc123u_00000zz_0000000k_4" first is 9, second 17 and third 26, and the time is 35 * 36
  // + 35 = 1295 seconds.
  const size_t second = first + 1 + kTimeDigits, third = second + 1 + kRandomDigits;
  // The length test comes first, so the two index reads stay inside the text; it also demands at
  // least one position digit.
  if (lower.size() <= third + 1 || lower[second] != '_' || lower[third] != '_') return std::nullopt;
  for (size_t i = 2; i < first; ++i)
    if (!std::isalnum(static_cast<unsigned char>(lower[i]))) return std::nullopt;
  for (size_t i = third + 1; i < lower.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
  unsigned long long time = 0;
  // One pass checks both digit groups, but only those before the second separator add to the time.
  for (size_t i = first + 1; i < third; ++i) {
    if (i == second) continue;
    const size_t digit = kDigits.find(lower[i]);
    if (digit == std::string_view::npos) return std::nullopt;
    if (i < second) time = time * 36 + digit;
  }
  return static_cast<std::time_t>(time);
}

void DropStaleSelectionTables(TQvProvider& provider, const TConnection& connection, std::chrono::seconds age,
                              std::time_t now, const std::function<void(const std::string&)>& trace) {
  {
    std::lock_guard<std::mutex> lock(sweptMutex);
    // The pair is marked before any work, so a failed listing is not tried again in this process.
    // The lock ends with this block and is not held during database calls.
    if (!swept.insert(connection.ConnectionName + "|" + connection.ProjectName).second) return;
  }
  const std::string sql = TableNamesSql(connection.DbType, "ms");
  if (sql.empty()) return;
  std::vector<std::string> stale;
  try {
    std::unique_ptr<TXDS> x = provider.dbm->GetXDS();
    x->SetBuffered(true);
    x->SetSqlText(sql);
    x->open();
    for (x->first(); !x->eof(); x->next()) {
      const std::string name = x->Fields(0).AsString();
      const std::optional<std::time_t> made = SelectionTableTime(name);
      // With an age of 100 and now at 1000, a table made at 899 is dropped and one made at 900 is
      // kept. Names of another form give no time and are left alone.
      if (made && *made + age.count() < now) stale.push_back(name);
    }
    x->close();
  } catch (const std::exception& e) {
    trace(std::string("Selection tables not listed: ") + e.what());
    return;
  }
  // The drops start after the list is read and closed, and each has its own try so that one
  // failure does not stop the rest.
  for (const std::string& name : stale) {
    try {
      provider.ExecSQL("drop table " + name, "", "", false);
      trace("Dropped the selection table left behind: " + name);
    } catch (const std::exception& e) {
      trace("Selection table " + name + " not dropped: " + e.what());
    }
  }
}

}  // namespace qv
