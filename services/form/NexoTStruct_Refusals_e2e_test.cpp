// What refused and failing calls of the form service leave and answer, end
// to end through qvhost on every test engine: no file or folder for a
// caller whose key is refused, request-named files only under plain names,
// unused key files aged out; answers a client can parse, without database
// texts or the server's folders; call-log and error-log rows kept.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/form/FormOpsFixture.h"
#include "session/uKeyMarkers.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class RefusalsE2E : public FormOpsTest {
 protected:
  // Every file and folder below the services' folder, relative to it, but
  // the server's own files.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      if (name.find('/') == std::string::npos && entry.is_regular_file()) continue;  // settings, secret
      names.insert(name);
    }
    return names;
  }
  std::string FormLoadAs(const std::string& rootAttributes) {
    return Call("DoFormLoad", {{"xml", "<root " + rootAttributes +
                                           " qvpapp=\"proj\" transid=\"fsord\" recordid=\"\"><docno>A-1</docno></root>"},
                               {"sxml", ""}});
  }
};

TEST_P(RefusalsE2E, ARefusedKeyLeavesNoFileAndRequestNamesStayPlain) {
  const std::set<std::string> before = Tree();
  const std::string good = Key("fs1", "admin");
  struct Case {
    std::string what, attributes;
  };
  const Case refused[] = {
      {"no key, traced", "sessionid=\"fs1\" username=\"admin\" trace=\"true\""},
      {"forged key, traced", "sessionid=\"fs1\" username=\"admin\" trace=\"true\" appsessionkey=\"a.b.c.d\""},
      {"another session's key", "sessionid=\"fs1\" username=\"admin\" trace=\"true\" appsessionkey=\"" +
                                    Key("fs2", "clerk") + "\""},
      {"markup in the session", "sessionid=\"a&lt;b'c\" username=\"admin\" trace=\"true\" appsessionkey=\"" + good + "\""},
      {"escape in the session", "sessionid=\"x&#x1b;[31m\" username=\"admin\" appsessionkey=\"" + good + "\""},
      {"direction mark in the session", "sessionid=\"ab\xE2\x80\xAEtxt.exe\" username=\"admin\" appsessionkey=\"x\""},
  };
  for (const Case& c : refused) {
    const std::string answer = FormLoadAs(c.attributes);
    EXPECT_NE(answer.find("Session Authentication"), std::string::npos) << c.what << ": " << answer;
    EXPECT_EQ(Tree(), before) << c.what;
  }
  // The refusal log is written only where the operator made its folder, and
  // only under a session id that is a plain name.
  fs::create_directories(folder + "/log");
  for (const Case& c : refused) FormLoadAs(c.attributes);
  std::set<std::string> logs;
  for (const auto& entry : fs::directory_iterator(folder + "/log")) logs.insert(entry.path().filename().string());
  EXPECT_EQ(logs, std::set<std::string>{"SesKeyInfo_fs1.txt"});
  // An accepted call traces into the user's folder.
  const std::string served = FormLoadAs("sessionid=\"fs1\" username=\"admin\" trace=\"true\" appsessionkey=\"" + good + "\"");
  EXPECT_EQ(FieldValue(served, "qvp_recid1"), "101") << served;
  ASSERT_TRUE(fs::is_directory(folder + "/Quvex/admin"));
  EXPECT_FALSE(fs::is_empty(folder + "/Quvex/admin"));
}

// Refused callers choose the size and the number of their calls: the log
// keeps the request's first 4 KB, and the setting bounds the files a minute,
// of which one caller (the callers who present no key of this server count
// as one) writes at most a quarter.
TEST_P(RefusalsE2E, TheRefusalLogIsCutAndBoundedPerMinute) {
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><keylogfilesperminute>8</keylogfilesperminute></root>";
  fs::create_directories(folder + "/log");
  const std::string pad(7 << 20, 'x');
  // A flood without keys, each call under a session id of its own.
  for (int i = 0; i < 6; ++i) {
    const std::string answer =
        FormLoadAs("sessionid=\"s" + std::to_string(i) + "\" username=\"admin\" pad=\"" + pad + "\"");
    EXPECT_NE(answer.find("Session Authentication"), std::string::npos) << answer.substr(0, 200);
  }
  // Then the keys of seven sessions, past their grace time without their
  // marker files: six find the minute's files not used up.
  for (int i = 0; i < 7; ++i) {
    const std::string session = "g" + std::to_string(i);
    const std::string old = MakeSessionKey(kKeySecret, session, "admin", project->Entry()->document_element(),
                                    KeyTimeId(Now() - 30.0 / 1440));
    const std::string answer =
        FormLoadAs("sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" + old + "\"");
    EXPECT_NE(answer.find("Session Authentication"), std::string::npos) << answer.substr(0, 200);
  }
  std::set<std::string> logs;
  for (const auto& entry : fs::directory_iterator(folder + "/log")) {
    const std::string name = entry.path().filename().string();
    logs.insert(name);
    EXPECT_LT(entry.file_size(), 5000u) << name;
    if (!name.starts_with("SesKeyInfo_s")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line) && !line.starts_with("Input XML : ")) {
    }
    EXPECT_TRUE(line.starts_with("Input XML : <root sessionid=\"")) << line.substr(0, 100);
    EXPECT_NE(line.find("xxx... (734"), std::string::npos) << line.substr(4000);
    EXPECT_TRUE(line.ends_with(" bytes)\r")) << line.substr(4000);
  }
  const std::set<std::string> expected = {"SesKeyInfo_s0.txt", "SesKeyInfo_s1.txt", "SesKeyInfo_g0.txt",
                                          "SesKeyInfo_g1.txt", "SesKeyInfo_g2.txt", "SesKeyInfo_g3.txt",
                                          "SesKeyInfo_g4.txt", "SesKeyInfo_g5.txt"};
  EXPECT_EQ(logs, expected);
}

// Refusal logs age out as unpresented keys' markers do: the host's sweeper
// removes those older than keyfilehours; the log folder's other files stay.
TEST_P(RefusalsE2E, RefusalLogsAreAgedOut) {
  const std::string log = folder + "/log/";
  fs::create_directories(log);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const char* name : {"SesKeyInfo_old1.txt", "SesKeyInfo_old2.txt", "operator.txt"}) {
    std::ofstream(log + name) << "x";
    fs::last_write_time(log + name, old);
  }
  std::ofstream(log + "SesKeyInfo_young.txt") << "x";
  EXPECT_NE(FormLoadAs("sessionid=\"fs9\" username=\"admin\"").find("Session Authentication"), std::string::npos);
  const auto left = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(log)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> expected = {"SesKeyInfo_fs9.txt", "SesKeyInfo_young.txt", "operator.txt"};
  for (int i = 0; i < 100 && left() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(left(), expected);
}

TEST_P(RefusalsE2E, KeyFilesNoCallerPresentedAreAgedOut) {
  const std::string session = folder + "/Quvex/fs1/";
  fs::create_directories(session);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  const std::vector<std::string> stale = {"0123456789ABCDEF0123456789ABCDEF.txt", "FEDCBA9876543210FEDCBA9876543210.txt"};
  for (const std::string& name : stale) {
    std::ofstream(session + name).flush();
    fs::last_write_time(session + name, old);
  }
  // The session's own files are no key files, however old.
  std::ofstream(session + "orders.csv") << "docno\n";
  fs::last_write_time(session + "orders.csv", old);
  std::ofstream(session + "00000000000000000000000000000000.txt").flush();  // a fresh one
  const std::string answer = FormLoadAs("sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs1", "admin") + "\"");
  ASSERT_TRUE(answer.starts_with("{\"appsessionkey\"")) << answer;
  // The host's sweeper removes them soon after, not the call itself.
  const auto left = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(session)) names.insert(entry.path().filename().string());
    return names;
  };
  for (int i = 0; i < 100 && left().size() != 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const std::string& name : stale) EXPECT_EQ(left().count(name), 0u) << name;
  EXPECT_EQ(left().count("orders.csv"), 1u);
  EXPECT_EQ(left().count("00000000000000000000000000000000.txt"), 1u);
  EXPECT_EQ(left().size(), 3u);  // and the new key's file
}

// A client that presents an older key on every call instead of the one it
// was answered: the session's folder keeps the newest markers only, and the
// last answered key still passes with its marker.
TEST_P(RefusalsE2E, KeyMarkersOfOneSessionStayBounded) {
  const std::string session = folder + "/Quvex/fs1/";
  const std::string key = Key("fs1", "admin");
  std::string answered;
  for (size_t i = 0; i < kMaxKeyMarkers + 16; ++i) {
    const std::string answer = FormLoadAs("sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key + "\"");
    ASSERT_TRUE(answer.starts_with("{\"appsessionkey\"")) << answer;
    answered = answer.substr(0, answer.find("#$#"));
  }
  const auto markers = std::distance(fs::directory_iterator(session), fs::directory_iterator());
  EXPECT_GT(markers, 0);
  EXPECT_LE(markers, static_cast<long>(kMaxKeyMarkers));
  const std::string last = answered.substr(answered.find("\"value\":\"") + 9);
  const std::string next = FormLoadAs("sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" +
                                      last.substr(0, last.find('"')) + "\"");
  EXPECT_TRUE(next.starts_with("{\"appsessionkey\"")) << next;
  EXPECT_EQ(std::distance(fs::directory_iterator(session), fs::directory_iterator()), markers);
}

// Within a minute of its issue the key answered to a session is answered
// again, to the client that presents it and to one that presents an older
// key, and its marker stays as it is: no file is renamed or made per call.
TEST_P(RefusalsE2E, TheKeyOfTheLastMinuteIsAnsweredAgainWithItsMarkerUntouched) {
  const std::string session = folder + "/Quvex/fs1/";
  const auto keyOf = [](const std::string& answer) {
    const std::string head = answer.substr(0, answer.find("#$#"));
    const size_t at = head.find("\"value\":\"");
    return at == std::string::npos ? std::string() : head.substr(at + 9, head.find('"', at + 9) - at - 9);
  };
  const auto markers = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(session)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::string issued = keyOf(FormLoadAs("sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + Key("fs1", "admin") + "\""));
  ASSERT_FALSE(issued.empty());
  const std::set<std::string> kept = markers();
  const std::string older = Key("fs1", "admin");
  for (const std::string& presented : {issued, older, issued}) {
    const std::string answer = FormLoadAs("sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + presented + "\"");
    ASSERT_TRUE(answer.starts_with("{\"appsessionkey\"")) << answer;
    EXPECT_EQ(keyOf(answer), issued);
    EXPECT_EQ(markers(), kept);
  }
}

TEST_P(RefusalsE2E, AStoredControlCharacterIsAnsweredAsItsJsonEscape) {
  Exec(std::string("update fdhdr set remarks = ") + (GetParam() == "postgre" ? "'a' || chr(1) || 'b' || chr(27)"
                                                                              : "concat('a', char(1 using utf8mb4), 'b', char(27 using utf8mb4))") +
       " where docno = 'A-1'");
  const std::string envelope = host::testing::SoapRequest(
      "DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>")}, {"sxml", ""}},
      kFormNamespace);
  const host::testing::HttpAnswer a =
      host::testing::SoapPost(host->Port(), "DoFormLoad", envelope, "/NexoTStruct", "NexoTStruct", kFormNamespace);
  ASSERT_EQ(a.status, 200) << a.body;
  // XML cannot carry these characters at all, not even as references.
  for (unsigned char c : a.body) EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n' || c == '\r') << int(c);
  EXPECT_EQ(a.body.find("&#1;"), std::string::npos);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(a.body.c_str()));
  EXPECT_EQ(FieldValue(host::testing::SoapResult(a.body), "remarks"), "a\x01" "b\x1b");
}

TEST_P(RefusalsE2E, FailuresAreAnsweredWithoutDatabaseTextsOrServerFolders) {
  StoreForm("fdord", "formdata/fdord.xml");
  const std::string session = folder + "/Quvex/fs1/";
  fs::create_directories(session);
  std::ofstream(session + "in.txt") << "mine";
  const auto attach = [&](const std::string& operation, const std::string& attributes) {
    return Body(Call(operation, {{"S", Request(attributes)}, {"sxml", ""}}));
  };
  ASSERT_EQ(attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"in.txt\""),
            R"({"message":[{"msg":"done"}]})");
  fs::remove(session + "in.txt");
  fs::create_directories(session + "in.txt");  // the file cannot be written back
  std::ofstream(session + "kept.txt") << "kept";
  // A column the form names and its table has lost: the export's query fails on the database.
  Exec("ALTER TABLE fditems RENAME COLUMN qty TO qtygone");
  struct Case {
    std::string what, operation, request, answer;
  };
  const Case cases[] = {
      {"invalid UTF-8", "DoFormLoad", Request("transid=\"fsord\" recordid=\"\"", "<docno>A\xff\xfe</docno>"),
       R"({"error":[{"msg":"The request is not valid UTF-8"}]})"},
      // References to what is no character stand for bytes that are no UTF-8.
      {"a reference beyond U+10FFFF", "DoFormLoad", Request("transid=\"fsord\" recordid=\"\"", "<docno>A&#x110000;</docno>"),
       R"({"error":[{"msg":"The request is not valid UTF-8"}]})"},
      {"a decimal reference beyond U+10FFFF", "DoFormLoad",
       Request("transid=\"fsord\" recordid=\"\" note=\"&#1114112;\""), R"({"error":[{"msg":"The request is not valid UTF-8"}]})"},
      {"a surrogate's reference", "DoFormLoad", Request("transid=\"fsord\" recordid=\"\"", "<docno>&#xD800;</docno>"),
       R"({"error":[{"msg":"The request is not valid UTF-8"}]})"},
      {"a failed write", "ViewAtachments", Request("transid=\"fdord\" recordid=\"101\" filename=\"in.txt\""),
       R"({"error":[{"msg":"The attachment in.txt could not be opened"}]})"},
      {"a missing table", "ViewAtachments", Request("transid=\"fsord\" recordid=\"101\" filename=\"x.txt\""),
       R"({"error":[{"msg":"The attachment x.txt could not be opened"}]})"},
      {"a refused view", "ViewAtachments", Request("transid=\"fdord\" recordid=\"101\" filename=\"../in.txt\""),
       R"({"error":[{"msg":"Invalid file name '../in.txt': a file name may not hold a folder or a parent step."}]})"},
      {"a refused removal", "RemoveAtachments",
       Request("transid=\"fdord\" recordid=\"101\" filename=\"in.txt,../in.txt\""),
       R"({"error":[{"msg":"Invalid file name '../in.txt': a file name may not hold a folder or a parent step."}]})"},
      {"a removal of a form without attachments", "RemoveAtachments",
       Request("transid=\"fsord\" recordid=\"101\" filename=\"in.txt\""),
       R"({"error":[{"msg":"The file in.txt is not attached to record 101"}]})"},
      {"a query the database refuses", "ExportData",
       Request("transid=\"fdord\" type=\"csv\" filename=\"x.csv\"", "<map>docno,qty</map>"),
       "<result><filename>x.csv</filename><filepath>Quvex/fs1/</filepath><expcount></expcount>"
       "<experr>ExportData failed on the database</experr></result>"},
      {"a missing file", "SetAtachments", Request("transid=\"fdord\" recordid=\"101\" filename=\"gone.pdf\""),
       R"({"error":[{"msg":"File :gone.pdf does not exists."}]})"},
      {"a failed store", "SetAtachments", Request("transid=\"fsord\" recordid=\"101\" filename=\"kept.txt\""),
       R"({"error":[{"msg":"The attachments could not be stored"}]})"},
  };
  for (const Case& c : cases) {
    const std::string answer = Body(Call(c.operation, {{c.operation == "DoFormLoad" ? "xml" : "S", c.request}, {"sxml", ""}}));
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(answer.find(folder), std::string::npos) << c.what;
  }
  // References to characters, the last of Unicode among them, are read.
  const std::string read = Body(Call("DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\"",
                                                                    "<docno>&#xE9;&#x10FFFF;</docno>")},
                                                    {"sxml", ""}}));
  EXPECT_TRUE(read.starts_with("{\"data\":")) << read;
  EXPECT_EQ(Value("select count(*) from fdordattach where recordid = '101'"), "1");  // nothing removed
  // The operator's log has what the client is not shown.
  const std::string log = host->Output();
  EXPECT_NE(log.find("Cannot write " + session + "in.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("fsordattach"), std::string::npos) << log;
  EXPECT_NE(log.find("SetAtachments: "), std::string::npos) << log;
}

// A load whose grid table the database refuses is answered as one whose
// header table it refuses: the operation's failure, the database's words
// (the column they name) in the host's failed-call line only.
TEST_P(RefusalsE2E, ALoadTheDatabaseRefusesAnswersTheOperationsFailureForEveryTable) {
  StoreForm("fdord", "formdata/fdord.xml");
  const bool pg = GetParam() == "postgre";
  const auto rename = [&](const std::string& table, const std::string& from, const std::string& to,
                          const std::string& type) {
    Exec(pg ? "alter table " + table + " rename column " + from + " to " + to
            : "alter table " + table + " change " + from + " " + to + " " + type);
  };
  struct Case {
    std::string table, column, type;
  } const tables[] = {{"fditems", "qty", "numeric(10,2)"}, {"fdhdr", "remarks", "varchar(200)"}};
  struct Operation {
    std::string name, param, operation;
  } const operations[] = {{"DoFormLoad", "xml", "Form Load"}, {"LoadData", "s", "Load Data"}};
  for (const Case& c : tables) {
    rename(c.table, c.column, c.column + "_gone", c.type);
    for (const Operation& o : operations) {
      SCOPED_TRACE(c.table + " " + o.name);
      const std::string before = host->Output();
      const std::string answer =
          Body(Call(o.name, {{o.param, Request("transid=\"fdord\" recordid=\"101\"", "<docno>A-1</docno>")},
                             {"sxml", ""}}));
      EXPECT_EQ(answer, R"({"error":[{"msg":")" + o.operation + R"( failed on the database"}]})");
      const std::string added = host->Output().substr(before.size());
      const size_t at = added.find(" failed call: service=NexoTStruct operation=\"" + o.operation + "\"");
      ASSERT_NE(at, std::string::npos) << added;
      EXPECT_NE(added.substr(at, added.find('\n', at) - at).find(c.column), std::string::npos) << added;
    }
    rename(c.table, c.column + "_gone", c.column, c.type);
  }
}

TEST_P(RefusalsE2E, RefusedAndFailedCallsKeepTheirLogRows) {
  // A record id that is no number is no reason to lose the call's row.
  const int before = std::stoi(CallLogSettled());
  const std::vector<std::string> ids = {"1 or 1=1", "abc", "12345678901234567890", "101"};
  for (const std::string& id : ids)
    Call("LoadData", {{"s", Request("transid=\"fsord\" recordid=\"" + id + "\"")}, {"sxml", ""}});
  const std::string all = std::to_string(before + static_cast<int>(ids.size()));
  EXPECT_EQ(LoggedValue("select count(*) from quvexlog", all), all);
  EXPECT_EQ(Value("select count(*) from quvexlog where recordid = 101"), "1");
  // Errors of one user within one second are all kept.
  Exec("delete from qverrorlog");
  constexpr int kErrors = 12;
  for (int i = 0; i < kErrors; ++i)
    Call("LoadData", {{"s", Request("transid=\"nosuch\" recordid=\"101\"")}, {"sxml", ""}});
  EXPECT_EQ(Value("select count(*) from qverrorlog where actname = 'LoadData'"), std::to_string(kErrors));
}

QV_ON_EVERY_ENGINE(RefusalsE2E);

}  // namespace
}  // namespace qv::testing
