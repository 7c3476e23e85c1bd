#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uWatchedStat.h"
#include "session/uKeyIdentity.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"
#include "session/uSessionTestSupport.h"

namespace fs = std::filesystem;

namespace qv::testing {
namespace {

constexpr const char* kRefused = "Session Authentication failed...";
const TDateTime kNoon = EncodeDateTime(2024, 3, 10, 12, 0, 0);

class SessionKeys : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The refusal log is written only into a folder the operator made.
    if (!IsSkipped()) fs::create_directories(JoinPath(folder, "log"));
  }
  // The key a first call of session s1 (no check, key issued) hands out.
  std::string Issue(const std::string& session = "s1") {
    auto s = Opened("<root sessionid='" + session + "' username='alice'><qvprops/></root>");
    s->KeyClock = clock;
    s->CloseProject();
    return s->appsessionkey;
  }
  // Presents the key in a checked call; the failure's message, "" when accepted.
  std::string Present(const std::string& key, const std::string& service = "Form Load",
                      std::string* next = nullptr) {
    checkAppKeys = true;
    auto s = Created("<root sessionid='s1' username='alice' appsessionkey='" + key +
                         "'><qvprops/></root>",
                     service);
    checkAppKeys = false;
    s->KeyClock = clock;
    const std::string failure = Failure([&] { s->ConnectToDB("proj"); });
    if (service == "Form Load") {
      EXPECT_EQ(s->appsessionkey, "");
    }
    s->CloseProject();
    if (next) *next = s->appsessionkey;
    return failure;
  }
  std::string Secret() { return ServerKeySecret(folder, ""); }
  std::string Identity(const std::string& session = "s1", const std::string& user = "alice") const {
    return SessionKeyIdentity(session, user, KeyProjectOf(project->Entry()->document_element()));
  }
  std::string Log() const { return ReadFile("log/SesKeyInfo_s1.txt"); }

  std::function<TDateTime()> clock = [] { return kNoon; };
};

TEST_P(SessionKeys, TheChainOfOneSession) {
  const std::string first = Issue();
  ASSERT_NE(first, "");
  EXPECT_EQ(first.find('~'), std::string::npos);
  EXPECT_EQ(first.find(project->schema), std::string::npos) << "identity in the clear";
  const std::string file = JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), first) + ".txt");
  EXPECT_TRUE(fs::exists(file));
  // Made long ago, the presented key's file must not pass its age on.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(23));
  std::string second;
  const auto presented = fs::file_time_type::clock::now();
  EXPECT_EQ(Present(first, "Form Load", &second), "");
  // Closing consumed the presented key's file and made the next key's, new
  // and empty.
  EXPECT_FALSE(fs::exists(file));
  ASSERT_NE(second, "");
  EXPECT_NE(second, first);
  const std::string next = JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), second) + ".txt");
  EXPECT_TRUE(fs::exists(next));
  EXPECT_GE(fs::last_write_time(next), presented - std::chrono::seconds(1));
  EXPECT_EQ(fs::file_size(next), 0u);
  // The consumed key still passes inside its grace time, not after it.
  EXPECT_EQ(Present(first), "");
  clock = [] { return kNoon + 21.0 / 1440; };
  EXPECT_EQ(Present(first), kRefused);
  EXPECT_NE(Log().find("Existing Key : No Key exits at server side...\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Error Msg : Session Authentication failed...\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Minutes  : 21\r\n"), std::string::npos);
  // A key whose file exists has no age limit.
  EXPECT_EQ(Present(second), "");
}

// A marker looked at before and removed by another process (a logout
// through another host) before the next call: that call finds it gone.
TEST_P(SessionKeys, AMarkerRemovedElsewhereBetweenTwoCallsIsGoneForTheNext) {
  const std::string first = Issue();
  std::string second;
  ASSERT_EQ(Present(first, "Form Load", &second), "");
  const std::string marker = JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), second) + ".txt");
  struct stat st {};
  ASSERT_EQ(WatchedStat(marker, st), 0);
  ASSERT_EQ(std::system(("rm '" + marker + "'").c_str()), 0);
  clock = [] { return kNoon + 21.0 / 1440; };
  EXPECT_EQ(Present(second), kRefused);
}

// A key names the server's entry as qvapps.xml has it at the call: one
// issued before the file named another database for the project is refused,
// before any connect is tried, and passes again once the file is as it was.
TEST_P(SessionKeys, AKeyIsCheckedAgainstTheServersEntryAsTheFileHasItAtTheCall) {
  const std::string entryXml = project->EntryXml("proj");
  const std::string elsewhere =
      entryXml.substr(0, entryXml.find("</dbcon>")) + ";database=other" + entryXml.substr(entryXml.find("</dbcon>"));
  const std::string first = Issue();
  std::string second;
  ASSERT_EQ(Present(first, "Form Load", &second), "");
  WriteFile("qvapps.xml", "<connections>" + elsewhere + "</connections>");
  EXPECT_EQ(Present(second), kRefused);
  WriteFile("qvapps.xml", "<connections>" + entryXml + "</connections>");
  EXPECT_EQ(Present(second), "");
}

// The session's key folder is made once and then taken as there; one
// removed between calls is made again, and where no folder can be made the
// call hands out no key (a key without its file would pass only its grace time).
TEST_P(SessionKeys, TheKeyFolderIsMadeAgainWhenItWentAndNoKeyWithoutIt) {
  const std::string sessionFolder = JoinPath(folder, "Quvex/s1");
  const std::string first = Issue();
  ASSERT_NE(first, "");
  const std::string second = Issue();
  ASSERT_NE(second, "");
  EXPECT_TRUE(fs::exists(JoinPath(sessionFolder, KeyFileName(Secret(), second) + ".txt")));
  fs::remove_all(sessionFolder);
  const std::string third = Issue();
  ASSERT_NE(third, "");
  EXPECT_TRUE(fs::exists(JoinPath(sessionFolder, KeyFileName(Secret(), third) + ".txt")));
  EXPECT_EQ(Present(third), "");
  // A file where the session's folder belongs: no folder, no key.
  fs::remove_all(sessionFolder);
  std::ofstream(sessionFolder) << "x";
  EXPECT_EQ(Issue(), "");
  EXPECT_TRUE(fs::is_regular_file(sessionFolder));
  fs::remove(sessionFolder);
  fs::remove_all(JoinPath(folder, "Quvex"));
  std::ofstream(JoinPath(folder, "Quvex")) << "x";
  EXPECT_EQ(Issue(), "");
  fs::remove(JoinPath(folder, "Quvex"));
  EXPECT_NE(Issue(), "");
}

TEST_P(SessionKeys, GraceTimeAtItsExactLimits) {
  struct Case {
    std::string name;
    int seconds;  // age of the key
    bool accepted;
  };
  const Case cases[] = {
      {"20 minutes 59 seconds", 20 * 60 + 59, true},
      {"21 minutes", 21 * 60, false},
      {"one day, same time of day", 86400, false},
      {"just issued", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key =
        MakeKey(TKeyKind::Session, Secret(), Identity(), KeyTimeId(kNoon - c.seconds / 86400.0));
    EXPECT_EQ(Present(key), c.accepted ? "" : kRefused);
  }
}

TEST_P(SessionKeys, RefusedKeysAndTheirLog) {
  const std::string time = KeyTimeId(kNoon);
  const std::string genuine = MakeKey(TKeyKind::Session, Secret(), Identity(), time);
  std::string tampered = genuine;
  tampered[2] = tampered[2] == 'A' ? 'B' : 'A';
  struct Case {
    std::string name, key, reason;
  };
  const Case cases[] = {
      {"missing", "", "Session Authentication Key missing..."},
      {"forged under another secret", MakeKey(TKeyKind::Session, "not ours", Identity(), time),
       "Session Authentication key not valid..."},
      {"identity changed", tampered, "Session Authentication key not valid..."},
      {"plain text", "abc", "Session Authentication key not valid..."},
      {"an SSO key", MakeKey(TKeyKind::SSO, Secret(), Identity(), time),
       "Session Authentication key not valid..."},
      {"another session's key", MakeKey(TKeyKind::Session, Secret(), Identity("s2"), time),
       "Session Authentication key not valid..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Present(c.key), kRefused);
    const std::string log = Log();
    EXPECT_NE(log.find("Error Msg : " + c.reason + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Service Name  : Form Load\r\n"), std::string::npos);
    EXPECT_EQ(log.find("appsessionkey="), std::string::npos) << "the key reached the log";
    if (!c.key.empty()) {
      EXPECT_EQ(log.find(c.key), std::string::npos);
    }
    EXPECT_NE(log.find("Hours  : 0\r\nMinutes  : 0\r\n"), std::string::npos);
  }
  // The services that open a session are not checked at all.
  EXPECT_EQ(Present("", "Login"), "");
  fs::remove(JoinPath(folder, "log/SesKeyInfo_s1.txt"));
  EXPECT_EQ(Present("abc", "Logout"), "");
  EXPECT_FALSE(fs::exists(JoinPath(folder, "log/SesKeyInfo_s1.txt")));
}

// A key names its session, its user and its connection entry each on its
// own: no other session, user or entry passes with it, however their texts
// join. An application and its definition project (dbuser's schema with
// "qvdef") share keys.
TEST_P(SessionKeys, AKeyPassesForItsOwnSessionUserAndEntryOnly) {
  const std::string time = KeyTimeId(kNoon);
  const std::string schema = project->schema;
  const std::string entryXml = project->EntryXml("proj");
  auto withDbuser = [&](const std::string& value) {
    std::string xml = entryXml;
    const size_t from = xml.find("<dbuser>") + 8;
    xml.replace(from, xml.find("</dbuser>") - from, value);
    return xml;
  };
  auto loginOf = [&] {
    const size_t from = entryXml.find('\\') + 1;
    return entryXml.substr(from, entryXml.find("</dbuser>") - from);
  };
  struct Case {
    std::string name, session, user, entry;
    bool accepted;
  };
  const Case cases[] = {
      {"its own", "s1", "alice", entryXml, true},
      {"schema with qvdef", "s1", "alice", withDbuser(schema + "qvdef\\" + loginOf()), true},
      {"schema with QVDEF", "s1", "alice", withDbuser(schema + "QVDEF\\" + loginOf()), true},
      {"another schema", "s1", "alice", withDbuser(schema + "x\\" + loginOf()), false},
      {"another login user", "s1", "alice", withDbuser(schema + "\\" + loginOf() + "x"), false},
      {"another database, same dbuser", "s1", "alice",
       entryXml.substr(0, entryXml.find("</dbcon>")) + ";database=other" + entryXml.substr(entryXml.find("</dbcon>")),
       false},
      {"another port, same dbuser", "s1", "alice",
       entryXml.substr(0, entryXml.find(";port=")) + ";port=1" +
           entryXml.substr(entryXml.find(';', entryXml.find(";port=") + 1)),
       false},
      // The key's session, user and schema joined as one text are the same.
      {"session longer, user shorter", "s1a", "lice", entryXml, false},
      {"session shorter, user longer", "s", "1alice", entryXml, false},
  };
  const std::string key = MakeKey(TKeyKind::Session, Secret(), Identity(), time);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(JoinPath(folder, "Quvex/" + c.session));
    std::ofstream(JoinPath(folder, "Quvex/" + c.session + "/" + KeyFileName(Secret(), key) + ".txt"));
    auto s = Created("<root sessionid='" + c.session + "' username='" + c.user + "' appsessionkey='" + key + "'/>");
    pugi::xml_document entry;
    ASSERT_TRUE(entry.load_string(c.entry.c_str()));
    EXPECT_EQ(Failure([&] { s->ValidateAppSessionKey(entry); }), c.accepted ? "" : kRefused);
  }
  // A key of the definition project passes on the application's entry.
  const std::string definition = MakeKey(
      TKeyKind::Session, Secret(),
      SessionKeyIdentity("s1", "alice", KeyProjectOf(project->Entry()->document_element(), true)), time);
  std::ofstream(JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), definition) + ".txt"));
  EXPECT_EQ(Present(definition), "");
}

TEST_P(SessionKeys, SingleSignOnKeys) {
  auto check = [&](const std::string& key, TDateTime now, const std::string& user = "alice") {
    auto s = Created("<root sessionid='s1' username='" + user + "' appsessionkey='" + key +
                     "'><qvprops/></root>");
    s->internalsso = "yes";
    s->KeyClock = [now] { return now; };
    const std::string failure = Failure([&] { s->ConnectToDB("proj"); });
    EXPECT_EQ(failure.empty(), s->internalssokey);
    return failure;
  };
  auto s = Created("<root/>");
  s->KeyClock = clock;
  const std::string key = s->GetInternalSSOKey("proj~alice~more");
  ASSERT_NE(key, "");
  struct Case {
    std::string name, key;
    int seconds;
    std::string user, failure;
  };
  const std::string time = KeyTimeId(kNoon);
  const Case cases[] = {
      {"fresh", key, 0, "alice", ""},
      {"1 minute 59 seconds old", key, 119, "alice", ""},
      {"2 minutes old", key, 120, "alice", "SSO Key expired..."},
      {"user in another case", key, 0, "Alice", "SSO Key for this User is wrong..."},
      {"other project", MakeKey(TKeyKind::SSO, Secret(), "other~alice", time), 0, "alice",
       "SSO Key for this Application is wrong..."},
      {"forged", MakeKey(TKeyKind::SSO, "not ours", "proj~alice", time), 0, "alice",
       "SSO Key for this Application is wrong..."},
      {"a session key", MakeKey(TKeyKind::Session, Secret(), "proj~alice", time), 0, "alice",
       "SSO Key for this Application is wrong..."},
      {"missing", "", 0, "alice", "SSO Authentication Key missing..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.key, kNoon + c.seconds / 86400.0, c.user), c.failure);
  }
}

TEST_P(SessionKeys, ServerSecret) {
  const std::string secret = Secret();
  const std::string file = JoinPath(folder, "qvsessionkey.secret");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ServerKeySecret(folder, ""), secret);
  EXPECT_GE(secret.size(), 64u);
  // With the setting, keys made under the file's secret are not this server's.
  const std::string key = Issue();
  WriteFile("qvprops.xml", "<root><sessionkeysecret>configured secret</sessionkeysecret></root>");
  EXPECT_EQ(Present(key), kRefused);
  const std::string configured = Issue();
  EXPECT_TRUE(ReadKey(TKeyKind::Session, "configured secret", configured).has_value());
  EXPECT_EQ(Present(configured), "");
}

// Each call checks under the secret of the server's settings as they are at
// that call: set, changed, removed (the secret file's) or set again.
TEST_P(SessionKeys, EachCallTakesTheSecretOfTheSettingsFileAsItIsThen) {
  const std::string time = KeyTimeId(kNoon);
  const std::string first = "<root><sessionkeysecret>first secret</sessionkeysecret></root>";
  struct Case {
    std::string name, props, secret;
  };
  const Case cases[] = {
      {"set", first, "first secret"},
      {"changed", "<root><sessionkeysecret>the second secret</sessionkeysecret></root>", "the second secret"},
      {"removed", "<root/>", Secret()},
      {"set again", first, "first secret"},
  };
  std::string before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("qvprops.xml", c.props);
    EXPECT_EQ(Present(MakeKey(TKeyKind::Session, c.secret, Identity(), time)), "");
    if (!before.empty()) {
      EXPECT_EQ(Present(MakeKey(TKeyKind::Session, before, Identity(), time)), kRefused);
    }
    before = c.secret;
  }
}

TEST_P(SessionKeys, SessionVerification) {
  const std::string key = Issue();
  auto verify = [&](const std::string& presented, const std::string& request = "<qvprops/>",
                    const std::string& db = "proj") {
    auto s = Created("<root sessionid='s1' username='alice' appsessionkey='" + presented + "'>" +
                     request + "</root>");
    s->KeyClock = clock;
    std::string failure = Failure([&] { s->VerifySession(db); });
    if (failure.empty() && s->dbm->Connection) failure = "connected";
    s->CloseProjectAfterSessionVerify();
    return failure;
  };
  EXPECT_EQ(verify("l~anything"), "connected");
  EXPECT_EQ(verify("L~"), "connected");
  EXPECT_EQ(verify("x~" + key), "");
  EXPECT_EQ(verify("x" + key), kRefused);  // the first two characters go
  EXPECT_EQ(verify(key, "", "other"), "Specified project not available");
  EXPECT_EQ(verify(key, project->EntryXml("proj")), "");  // the request's entry, no qvprops
  fs::remove(JoinPath(folder, "qvprops.xml"));
  EXPECT_EQ(verify(key, ""), "Local properties node (qvprops) not specified in INPUT XML");
}

// Without a test clock a key issued in the last minute is answered again:
// only to its own session and user, and only while its marker is there.
TEST_P(SessionKeys, AKeyAnsweredAgainGoesToItsOwnIdentityOnly) {
  auto call = [&](const std::string& user, const std::string& key, std::string* failure = nullptr) {
    checkAppKeys = !key.empty();
    auto s = Created("<root sessionid='s1' username='" + user + "' appsessionkey='" + key + "'><qvprops/></root>");
    checkAppKeys = false;
    const std::string refused = Failure([&] { s->ConnectToDB("proj"); });
    if (failure) *failure = refused;
    s->CloseProject();
    return s->appsessionkey;
  };
  auto marker = [&](const std::string& key) {
    return JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), key) + ".txt");
  };
  std::string failure;
  const std::string alice = call("alice", "");
  ASSERT_NE(alice, "");
  const std::string next = call("alice", alice, &failure);
  ASSERT_EQ(failure, "");
  ASSERT_NE(next, "");
  // The next key presented is answered again, its marker kept.
  EXPECT_EQ(call("alice", next, &failure), next);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(fs::exists(marker(next)));
  // The first key, consumed, passes its grace time and is answered the
  // same next key.
  EXPECT_EQ(call("alice", alice, &failure), next);
  EXPECT_EQ(failure, "");
  // Bob in the same session: alice's key does not pass for him, and his own
  // is another.
  call("bob", next, &failure);
  EXPECT_EQ(failure, kRefused);
  const std::string bob = call("bob", "");
  ASSERT_NE(bob, "");
  EXPECT_NE(bob, next);
  EXPECT_NE(call("bob", bob, &failure), next);
  EXPECT_EQ(failure, "");
  // Alice's marker gone, her key is made anew.
  fs::remove(marker(next));
  const std::string made = call("alice", alice, &failure);
  EXPECT_EQ(failure, "");
  EXPECT_NE(made, next);
  EXPECT_NE(made, "");
}

// One session object checking two calls in a row: each is judged alone,
// whatever the one before it was.
TEST_P(SessionKeys, OneObjectJudgesEachCallAlone) {
  const std::string time = KeyTimeId(kNoon);
  const std::string alice = MakeKey(TKeyKind::Session, Secret(), Identity("s1", "alice"), time);
  const std::string bob = MakeKey(TKeyKind::Session, Secret(), Identity("s2", "bob"), time);
  // Keys of session ids that name no folder of their own, fresh enough to
  // pass their grace time were the ids taken.
  const std::string climbing = MakeKey(TKeyKind::Session, Secret(), Identity("../s1", "alice"), time);
  const std::string slashed = MakeKey(TKeyKind::Session, Secret(), Identity("s1/", "alice"), time);
  for (const std::string& session : {"s1", "s2"}) fs::create_directories(JoinPath(folder, "Quvex/" + session));
  std::ofstream(JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), alice) + ".txt"));
  std::ofstream(JoinPath(folder, "Quvex/s2/" + KeyFileName(Secret(), bob) + ".txt"));
  auto s = Created("<root sessionid='s1' username='alice'/>");
  s->KeyClock = clock;
  const std::unique_ptr<pugi::xml_document> entry = project->Entry();
  struct Case {
    std::string name, session, user, key;
    bool accepted;
  };
  const Case cases[] = {
      {"alice's own", "s1", "alice", alice, true},
      {"bob's own after alice's", "s2", "bob", bob, true},
      {"alice's key for bob", "s2", "bob", alice, false},
      {"alice's own after a refusal", "s1", "alice", alice, true},
      {"a session id naming no folder", "../s1", "alice", climbing, false},
      {"a session id with a slash", "s1/", "alice", slashed, false},
      {"alice's own after those", "s1", "alice", alice, true},
      {"bob's key for alice in his session", "s2", "alice", bob, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->dbm->gf.SessionId = c.session;
    s->dbm->gf.username = c.user;
    s->appsessionkey = c.key;
    EXPECT_EQ(Failure([&] { s->ValidateAppSessionKey(*entry); }), c.accepted ? "" : kRefused);
    if (c.accepted) {
      EXPECT_EQ(s->sesid_filename,
                JoinPath(folder, "Quvex/" + c.session + "/" + KeyFileName(Secret(), c.key) + ".txt"));
    }
  }
}

// Keys of two projects and a marker that goes and comes back, checked in
// turn on one thread: each check is of its own key, entry and marker as
// they are at that check.
TEST_P(SessionKeys, KeysOfTwoProjectsAndAMarkerThatChangesCheckedInTurn) {
  const std::string time = KeyTimeId(kNoon);
  const std::unique_ptr<pugi::xml_document> own = project->Entry();
  const std::string entryXml = project->EntryXml("proj");
  pugi::xml_document elsewhere;
  ASSERT_TRUE(elsewhere.load_string((entryXml.substr(0, entryXml.find("</dbcon>")) + ";database=other" +
                                     entryXml.substr(entryXml.find("</dbcon>")))
                                        .c_str()));
  auto keyOf = [&](const pugi::xml_document& entry) {
    return MakeKey(TKeyKind::Session, Secret(),
                   SessionKeyIdentity("s1", "alice", KeyProjectOf(entry.document_element())), time);
  };
  const std::string ownKey = keyOf(*own), otherKey = keyOf(elsewhere);
  auto marker = [&](const std::string& key) {
    return JoinPath(folder, "Quvex/s1/" + KeyFileName(Secret(), key) + ".txt");
  };
  fs::create_directories(JoinPath(folder, "Quvex/s1"));
  std::ofstream(marker(ownKey)).flush();
  std::ofstream(marker(otherKey)).flush();
  enum class Marker { Kept, Removed, MadeAgain };
  struct Case {
    std::string name;
    const pugi::xml_document* entry;
    std::string key;
    Marker marker;
    int minutes;  // after the keys' issue
    bool accepted;
  };
  const Case cases[] = {
      {"the own project's key", own.get(), ownKey, Marker::Kept, 30, true},
      {"the other project's key on its entry", &elsewhere, otherKey, Marker::Kept, 30, true},
      {"the own project's key on the other entry", &elsewhere, ownKey, Marker::Kept, 30, false},
      {"the other project's key on the own entry", own.get(), otherKey, Marker::Kept, 30, false},
      {"the own key, its marker gone, past its grace time", own.get(), ownKey, Marker::Removed, 30, false},
      {"the own key, its marker gone, within its grace time", own.get(), ownKey, Marker::Kept, 5, true},
      {"the own key, its marker made again", own.get(), ownKey, Marker::MadeAgain, 30, true},
      {"the other project's key after those", &elsewhere, otherKey, Marker::Kept, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.marker == Marker::Removed) fs::remove(marker(c.key));
    if (c.marker == Marker::MadeAgain) std::ofstream(marker(c.key)).flush();
    auto s = Created("<root sessionid='s1' username='alice' appsessionkey='" + c.key + "'/>");
    const TDateTime at = kNoon + c.minutes / 1440.0;
    s->KeyClock = [at] { return at; };
    EXPECT_EQ(Failure([&] { s->ValidateAppSessionKey(*c.entry); }), c.accepted ? "" : kRefused);
    if (c.accepted) {
      EXPECT_EQ(s->sesid_filename, marker(c.key));
    }
  }
}

QV_ON_EVERY_ENGINE(SessionKeys);

TEST(SessionKeyCodec, TimesAndUserKeys) {
  EXPECT_EQ(KeyTimeId(EncodeDateTime(2024, 2, 29, 23, 59, 58, 900)), "20240229235958");
  EXPECT_EQ(*KeyTime("20240229235958"), EncodeDateTime(2024, 2, 29, 23, 59, 58));
  for (const char* bad : {"20240230000000", "2024022923595", "2024022923595x", ""})
    EXPECT_FALSE(KeyTime(bad).has_value()) << bad;
  EXPECT_EQ(KeyAgeMinutes(kNoon, kNoon + 59.999 / 86400), 0);
  EXPECT_EQ(KeyAgeMinutes(kNoon, kNoon + 60.0 / 86400), 1);
  // A key written by hand: 3 characters, codes of "Ivy" plus the offset "12"
  // (padded to "120"), the offset, four zeros.
  EXPECT_EQ(UserOfAuthKey("0003012201680169" "12" "0000"), "Ivy");
  EXPECT_EQ(MakeUserAuthKey("Ivy", "12"), "0003012201680169" "12" "0000");
  // Trailing zeros of the offset change nothing and are not written; an
  // offset longer than the name cannot be.
  EXPECT_EQ(MakeUserAuthKey("Ivy", "120"), "0003012201680169" "12" "0000");
  EXPECT_EQ(MakeUserAuthKey("Ivy", "1234"), "");
  for (const std::string name : {"alice", "O'Brien", "\xC3\xA9lise", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"}) {
    for (const char* offset : {"", "7", "3141"}) {
      const std::string key = MakeUserAuthKey(name, offset);
      EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
      EXPECT_EQ(UserOfAuthKey(key), name) << key;
    }
  }
  // A character above code 9999 has no four-digit code.
  EXPECT_EQ(MakeUserAuthKey("\xE5\xB1\xB1"), "");
  // Empty, not all digits, shorter than its count says, a zero count, a
  // code that decodes to no character, or anything after the key: other
  // last digits, more offset digits than characters, an offset's trailing
  // zero.
  for (const char* bad : {"", "41a", "0003012201680169 12", "00030122017001", "00000000",
                          "000100480000", "0001004", " 0001012200000",
                          "0003012201680169" "12" "9999", "0003012201680169" "12" "0000" "99",
                          "0003012201680169" "12" "0000" "0000", "0003012201680169" "120" "0000",
                          "0003012201680169" "1234" "0000"})
    EXPECT_EQ(UserOfAuthKey(bad), "") << bad;
}

// The identity a key carries is compared part by part: it must agree with
// the text made of the same parts, and with nothing else.
TEST(SessionKeyCodec, AnIdentityMatchesOnlyTheTextOfItsParts) {
  const std::string tenChars = "abcdefghij";
  struct Parts {
    std::string session, user, project;
  };
  const Parts parts[] = {
      {"s1", "alice", "P"}, {"s1a", "lice", "P"}, {"s", "1alice", "P"}, {"", "", ""}, {"s1", "", "P"},
      {tenChars, "a", "P"}, {"a", tenChars, ""}, {"s1", "alice", "P:"}, {"1:", "a", "P"},
  };
  std::vector<std::string> texts;
  for (const Parts& p : parts) texts.push_back(SessionKeyIdentity(p.session, p.user, p.project));
  for (const std::string& more : {std::string(), std::string("2:s11:a1:P"), std::string("10:abcdefghij1:a1:")})
    texts.push_back(more);
  for (const std::string& text : {SessionKeyIdentity("s1", "alice", "P") + "x",
                                  SessionKeyIdentity("s1", "alice", "P").substr(1),
                                  SessionKeyIdentity("s1", "alice", "P").substr(0, 10)})
    texts.push_back(text);
  for (const Parts& p : parts)
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(IsSessionKeyIdentity(text, p.session, p.user, p.project),
                text == SessionKeyIdentity(p.session, p.user, p.project));
    }
}

}  // namespace
}  // namespace qv::testing
