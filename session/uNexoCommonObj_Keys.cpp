// TNexoCommonObj: the application session key and the single sign-on key:
// checking, issuing, their marker files and the refusal log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uWatchedStat.h"
#include "session/uKeyIdentity.h"
#include "session/uKeyMarkers.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"
#include "session/uSessionKey.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

constexpr const char* kKeyRefused = "Session Authentication failed...";
constexpr const char* kKeyMissing = "Session Authentication Key missing...";
constexpr const char* kKeyNotValid = "Session Authentication key not valid...";
constexpr const char* kNoKeyFile = "No Key exits at server side...";
// Minutes a key of this server stays good once its marker file is gone.
constexpr long long kGraceMinutes = 20;
constexpr long long kSSOMinutes = 1;

// The key's empty marker file, its folder made when it is missing: the
// folder stays between calls, so it is looked for only when the file cannot
// be made; raises when the folder cannot be made.
bool MakeEmptyFile(const std::string& file, const std::string& folder) {
  auto make = [&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  };
  if (make()) return true;
  if (errno != ENOENT) return false;
  fs::create_directories(folder);
  return make();
}

// The marker file of the key whose KeyFileName is `name` in the session
// folder `folder`, as JoinPath(folder, name + ".txt") names it, made in one
// piece: a session folder ends in its plain session id.
std::string MarkerPath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder.back() == '/' || folder.find('\\') != std::string::npos)
    return JoinPath(folder, std::string(name) + ".txt");
  std::string path;
  path.reserve(folder.size() + name.size() + 5);
  path.append(folder).append(1, '/').append(name).append(".txt");
  return path;
}

// The refusal log's share of a request: enough to see what was sent, never
// the whole of a large one.
constexpr size_t kKeyLogRequestBytes = 4096;
constexpr int kKeyLogFilesPerMinute = 60;

// True while this process has written fewer than `perMinute` refusal logs in
// the current minute, and `caller` fewer than a quarter of them (at least
// one): refused callers choose how often they call, and one of them must not
// use up the minute's logs that would show the others' refusals.
bool TakeKeyLogTurn(int perMinute, const std::string& caller) {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point minuteStart;
  static int written = 0;
  static std::unordered_map<std::string, int> byCaller;  // at most `written` callers
  const std::lock_guard<std::mutex> lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (written == 0 || now - minuteStart >= std::chrono::minutes(1)) {
    minuteStart = now;
    written = 0;
    byCaller.clear();
  }
  if (written >= perMinute) return false;
  const auto mine = byCaller.find(caller);
  if (mine != byCaller.end() && mine->second >= std::max(1, perMinute / 4)) return false;
  ++(mine != byCaller.end() ? mine->second : byCaller[caller]);
  ++written;
  return true;
}

// How long an unpresented key's marker and a refusal log stay: the setting
// "keyfilehours" (24 when it is no whole number; 0 keeps them).
std::chrono::minutes KeyFileAge(const std::string& setting) {
  int hours = 24;
  if (!Trim(setting).empty() && !TryTextToInt(Trim(setting), hours)) hours = 24;
  return std::chrono::hours(std::max(hours, 0));
}

// The key this process last issued to one identity in one session folder.
// A call within a minute of it is answered that key again while its marker
// is there, instead of a new key whose marker the call would make (a rename,
// a stamp and two keyed hashes a call). It passes no longer than before: its
// marker's age counts in hours and a key's own in minutes from its issue.
struct TIssuedKey {
  std::string key, marker;  // the key and its marker file's path
  std::chrono::steady_clock::time_point issued;
};
constexpr auto kKeyReuse = std::chrono::minutes(1);
constexpr size_t kIssuedKeysKept = 4096;

struct TIssuedKeys {
  std::mutex mutex;
  std::unordered_map<std::string, TIssuedKey> byIdentity;
};

TIssuedKeys& IssuedKeys() {
  static TIssuedKeys* keys = new TIssuedKeys;
  return *keys;
}

// The key issued to `identity` within kKeyReuse; its marker is left empty
// when it is `presented`, the marker the call already looked at.
std::optional<TIssuedKey> RecentKey(const std::string& identity, std::string_view presented) {
  TIssuedKeys& keys = IssuedKeys();
  const std::lock_guard<std::mutex> lock(keys.mutex);
  const auto it = keys.byIdentity.find(identity);
  if (it == keys.byIdentity.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() - it->second.issued >= kKeyReuse) {
    keys.byIdentity.erase(it);
    return std::nullopt;
  }
  TIssuedKey recent{it->second.key, {}, it->second.issued};
  if (it->second.marker != presented) recent.marker = it->second.marker;
  return recent;
}

void NoteIssuedKey(const std::string& identity, const std::string& key, const std::string& marker) {
  TIssuedKeys& keys = IssuedKeys();
  const std::lock_guard<std::mutex> lock(keys.mutex);
  if (keys.byIdentity.size() >= kIssuedKeysKept) keys.byIdentity.clear();
  keys.byIdentity[identity] = {key, marker, std::chrono::steady_clock::now()};
}

}  // namespace

void TNexoCommonObj::TKeyVerdict::Aged(TDateTime from, TDateTime to) {
  aged = true;
  issued = from;
  now = to;
  minutes = KeyAgeMinutes(from, to);
}

std::string TNexoCommonObj::KeyDbUser(const std::string& dbuser) {
  return dbuser.substr(0, dbuser.find('\\'));
}

// The key secret of one parse of the server's qvprops.xml and the services'
// folder, whose secret file serves where the parse names none. Every call
// asks; a changed file is another parse, so the next call works it out anew.
struct TKeptKeySecret {
  std::shared_ptr<const pugi::xml_document> props;  // held: no other parse takes its address
  std::string folder;
  std::string secret;
};

namespace {

std::shared_ptr<const TKeptKeySecret> KeptKeySecret(const std::shared_ptr<const pugi::xml_document>& props,
                                                    const std::string& folder) {
  static std::mutex keptLock;
  static std::shared_ptr<const TKeptKeySecret> kept;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (kept && kept->props == props && kept->folder == folder) return kept;
  }
  static const pugi::xml_document none;
  auto made = std::make_shared<TKeptKeySecret>(
      TKeptKeySecret{props, folder, ServerKeySecret(folder, ServerPropsSetting(props ? *props : none, "sessionkeysecret"))});
  std::lock_guard<std::mutex> hold(keptLock);
  kept = made;
  return made;
}

}  // namespace

const std::string& TNexoCommonObj::KeySecret() {
  if (!keySecret_) keySecret_ = KeptKeySecret(ServerPropsFile(), ServicesFolder());
  return keySecret_->secret;
}

TDateTime TNexoCommonObj::KeyNow() const { return KeyClock ? KeyClock() : Now(); }

TNexoCommonObj::TMarkerStat TNexoCommonObj::MarkerOf(const std::string& path, TStatRound* round) {
  struct stat st {};
  if (WatchedStat(path, st, round) != 0) return {};
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return {true, S_ISREG(st.st_mode), written};
}

std::string TNexoCommonObj::GetTimeId() { return KeyTimeId(KeyNow()); }

void TNexoCommonObj::ValidateAppSessionKey(const pugi::xml_document& conndoc) {
  ValidateAppSessionKey(conndoc, KeyProjectOf(conndoc.document_element()));
}

void TNexoCommonObj::ValidateAppSessionKey(const pugi::xml_document& conndoc, const std::string& project) {
  static const std::set<std::string> exempt = {"Login", "Logout", "Get Global Variables",
                                               "ValidateSQL", "ValidateExpression",
                                               "OpenSessionForFlutter"};
  if (exempt.count(servicename)) return;
  TGeneralFunctions& g = gf();
  Trace("Session key validation");
  TKeyVerdict verdict;
  std::string& refusal = verdict.refusal;
  if (appsessionkey.empty()) {
    refusal = kKeyMissing;
  } else {
    const pugi::xml_node entry = conndoc.document_element();
    const std::string& secret = KeySecret();
    const std::shared_ptr<const TSessionKeyRead> read = ReadSessionKey(secret, appsessionkey);
    const TKeyContents* key = read ? &read->contents : nullptr;
    if (!key || !PlainSessionId()) {
      // Not issued here (or naming no folder): no grace time.
      refusal = kKeyNotValid;
    } else {
      const bool sameIdentity =
          IsSessionKeyIdentity(key->text, g.SessionId, g.username, project) ||
          IsSessionKeyIdentity(key->text, g.SessionId, g.username, KeyProjectOf(entry, true));
      sesid_filename = MarkerPath(SessionFolder(), read->fileName);
      // The marker's kind and age, read once for the check and for the
      // next key's issue at the close.
      presentedMarker_ = MarkerOf(sesid_filename, &statRound_);
      if (presentedMarker_.exists) {
        if (!sameIdentity) refusal = kKeyNotValid;
      } else {
        verdict.Aged(key->issued, KeyNow());
        if (!sameIdentity) {
          refusal = kKeyNotValid;
        } else if (verdict.minutes > kGraceMinutes) {
          refusal = kKeyRefused;
          sesid_filename = kNoKeyFile;
        }
      }
    }
    // Only a refusal's log names the caller.
    if (key && !refusal.empty()) verdict.caller = "session:" + key->text;
  }
  if (EndKeyCheck(verdict)) throw QvException(kKeyRefused);
  // The trace waits for the session step, which may still refuse the call.
  checkedKeyUser_ = g.username;
}

std::string TNexoCommonObj::Get_AppSessionKey(const std::string& regkey) {
  std::error_code ec;
  const bool presentedFile = !sesid_filename.empty() && presentedMarker_.regular;
  try {
    if (!PlainSessionId()) {
      if (presentedFile) fs::remove(sesid_filename, ec);
      return {};
    }
    const std::string& secret = KeySecret();
    const std::string& folder = SessionFolder();
    // The secret is part of what made the key: another secret makes another.
    std::string identity;
    identity.reserve(folder.size() + regkey.size() + secret.size() + 2);
    identity.append(folder).append(1, '\n').append(regkey).append(1, '\n').append(secret);
    if (!KeyClock) {
      if (std::optional<TIssuedKey> recent =
              RecentKey(identity, presentedFile ? std::string_view(sesid_filename) : std::string_view())) {
        const bool presentedIsIt = recent->marker.empty();
        if (presentedIsIt || MarkerOf(recent->marker).regular) {
          // Another key presented goes as it went when a new key replaced it.
          if (presentedFile && !presentedIsIt) fs::remove(sesid_filename, ec);
          NoteSecret(recent->key);
          return std::move(recent->key);
        }
      }
    }
    const std::string key = MakeKey(TKeyKind::Session, secret, regkey, GetTimeId());
    const std::string keyFile = MarkerPath(folder, KeyFileName(secret, key));
    // The presented key's (empty) file, or else the session's oldest marker
    // once it holds as many as it keeps, becomes the new key's, stamped now:
    // making a file and removing another each call costs the file system
    // new inodes, which it finds ever more slowly.
    const std::string reused = presentedFile ? sesid_filename : OldestKeyMarkerToReuse(folder);
    bool made = false;
    if (!reused.empty()) {
      std::error_code renamed, stamped;
      fs::rename(reused, keyFile, renamed);
      // A marker stamped in the last minute keeps its stamp: its age counts
      // in hours.
      const auto age = std::chrono::system_clock::now() - presentedMarker_.written;
      const bool fresh = presentedFile && reused == sesid_filename && age >= std::chrono::seconds(0) &&
                         age < std::chrono::minutes(1);
      if (!renamed && !fresh) fs::last_write_time(keyFile, fs::file_time_type::clock::now(), stamped);
      made = !renamed && !stamped;
      // Whatever failed, the reused file goes, as the presented key's always did.
      if (renamed) {
        fs::remove(reused, ec);
      } else if (stamped) {
        fs::remove(keyFile, ec);
      }
    }
    if (!made && !MakeEmptyFile(keyFile, folder)) return {};
    // Keys a caller never presents would keep their files for ever: the
    // session keeps a bounded number, and a sweeper removes the old ones.
    const bool sameFolder = !reused.empty() && fs::path(reused).parent_path() == fs::path(folder);
    NoteIssuedKeyMarker(folder, fs::path(keyFile).filename().string(),
                        sameFolder ? fs::path(reused).filename().string() : std::string(),
                        KeyFileAge(ServerSetting("keyfilehours")));
    if (!KeyClock) NoteIssuedKey(identity, key, keyFile);
    NoteSecret(key);
    return key;
  } catch (const std::exception&) {
    if (presentedFile) fs::remove(sesid_filename, ec);
    return {};
  }
}

std::string TNexoCommonObj::ValidateSSOKey(const pugi::xml_document&) {
  TGeneralFunctions& g = gf();
  Trace("Session key validation");
  TKeyVerdict verdict;
  std::string& refusal = verdict.refusal;
  if (appsessionkey.empty()) {
    refusal = "SSO Authentication Key missing...";
  } else {
    const std::optional<TKeyContents> key = ReadKey(TKeyKind::SSO, KeySecret(), appsessionkey);
    const std::string project = KeyDbUser(Trim(g.connectionname));
    const std::vector<std::string> items = key ? SplitAt(key->text, '~') : std::vector<std::string>();
    if (key) verdict.caller = "sso:" + key->text;
    // A key this server did not make names no application of it.
    if (!key || items.empty() || items[0] != project) {
      refusal = "SSO Key for this Application is wrong...";
    } else if (items.size() < 2 || items[1] != g.username) {
      refusal = "SSO Key for this User is wrong...";
    } else {
      verdict.Aged(key->issued, KeyNow());
      if (verdict.minutes > kSSOMinutes) refusal = "SSO Key expired...";
    }
  }
  if (EndKeyCheck(verdict)) throw QvException(refusal);
  internalssokey = true;
  return {};
}

std::string TNexoCommonObj::GetInternalSSOKey(const std::string& regkey) {
  try {
    return MakeKey(TKeyKind::SSO, KeySecret(), regkey, GetTimeId());
  } catch (const std::exception&) {
    return {};
  }
}

bool TNexoCommonObj::EndKeyCheck(const TKeyVerdict& verdict) {
  Trace("Session key validation completed");
  appsessionkey.clear();
  if (verdict.refusal.empty()) return false;
  Trace("Session key validation error : " + verdict.refusal);
  WriteKeyLog(verdict);
  return true;
}

void TNexoCommonObj::WriteKeyLog(const TKeyVerdict& verdict) {
  TGeneralFunctions& g = gf();
  // The file is named by the request: only a plain name may, and only in a
  // log folder the operator made, so refused callers cannot fill the disk.
  if (!g.SessionId.empty() && !IsPlainName(g.SessionId)) return;
  const std::string folder = JoinPath(g.exepath, "log");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  const std::string name = "SesKeyInfo_" + g.SessionId + ".txt";
  int perMinute = kKeyLogFilesPerMinute;
  const std::string setting = Trim(ServerSetting("keylogfilesperminute"));
  if (!setting.empty() && !TryTextToInt(setting, perMinute)) perMinute = kKeyLogFilesPerMinute;
  if (!TakeKeyLogTurn(perMinute, verdict.caller)) return;

  pugi::xml_document shown;
  if (pugi::xml_node root = Root()) {
    pugi::xml_node copy = shown.append_copy(root);
    for (const char* secret : {"appsessionkey", "password", "dbpwd", "redispwd"})
      copy.remove_attribute(secret);
  }
  std::ostringstream request;
  shown.print(request, "", pugi::format_raw | pugi::format_no_declaration);
  std::string shownRequest = WithoutSecrets(request.str());
  if (shownRequest.size() > kKeyLogRequestBytes)
    shownRequest = Utf8Prefix(shownRequest, kKeyLogRequestBytes) + "... (" + std::to_string(shownRequest.size()) + " bytes)";
  const long long minutes = verdict.aged ? verdict.minutes : 0;
  const TFormatSettings& format = g.ShortDateFormat;
  std::ofstream out(JoinPath(folder, name), std::ios::binary | std::ios::trunc);
  out << "Service Name  : " << servicename << "\r\n"
      << "Hours  : " << minutes / 60 << "\r\n"
      << "Minutes  : " << minutes << "\r\n"
      << "Input XML : " << shownRequest << "\r\n"
      << "Previous time : " << DateTimeToText(verdict.issued, format) << "\r\n"
      << "Current Time  : " << DateTimeToText(verdict.now, format) << "\r\n"
      << "Existing Key : " << sesid_filename << "\r\n"
      << "Error Msg : " << verdict.refusal << "\r\n";
  if (!out) throw QvException("Error writing " + name);
  NoteKeyLogWritten(folder, KeyFileAge(ServerSetting("keyfilehours")));
}

}  // namespace qv
