// The form service's operations on a saved record besides loading it, end
// to end through qvhost on every test engine: the attachments as real files
// in the session's folder, the must-load values of an HTML page, the
// memory-load variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class NexoTStructRecordsE2E : public FormHostTest {
 protected:
  bool Postgres() const { return GetParam() == "postgre"; }
  // The session fs1's folder, where files travel between client and server.
  fs::path SessionFolder() const { return fs::path(folder) / "Quvex" / "fs1"; }
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(SessionFolder());
    std::ofstream(SessionFolder() / name, std::ios::binary) << bytes;
  }
  std::string Got(const std::string& name) const {
    std::ifstream in(SessionFolder() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Attach(const std::string& operation, const std::string& attributes, const std::string& session = "fs1") {
    return Call(operation, {{"S", Request(attributes, "", session)}, {"sxml", ""}});
  }
  // The msg of a message node, the cmdval of a command node or the msg of
  // an error, from a JSON answer that must parse.
  static std::string Text(const std::string& answer) {
    const Json j = Json::parse(Body(answer), nullptr, false);
    if (!j.is_object()) return "<no JSON: " + answer + ">";
    if (j.contains("message")) return j["message"][0].value("msg", "");
    if (j.contains("command")) return j["command"][0].value("cmd", "") + ":" + j["command"][0].value("cmdval", "");
    if (j.contains("error")) return "error:" + j["error"][0].value("msg", "");
    return "<other: " + answer + ">";
  }
  std::string Count(const std::string& table, const std::string& recordid = "101") {
    return Value("select count(*) from " + table + " where recordid = '" + recordid + "'");
  }
};

TEST_P(NexoTStructRecordsE2E, AttachmentsMakeARoundTripOfRealFiles) {
  StoreForm("fdord", "formdata/fdord.xml");
  const std::string pdf("%PDF\0\xff\x01 binary\r\n", 16);
  Put("a.pdf", pdf);
  Put("b.txt", "some text");
  const std::string set = Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"a.pdf,b.txt\"");
  EXPECT_EQ(Body(set), R"({"message":[{"msg":"done"}]})") << set;
  EXPECT_EQ(set.find("timetaken"), std::string::npos);
  EXPECT_EQ(Count("fdordattach"), "2");
  // Stored again under its name: replaced, still one row.
  Put("a.pdf", pdf + "v2");
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"a.pdf,,b.txt\"")), "done");
  EXPECT_EQ(Count("fdordattach"), "2");
  fs::remove(SessionFolder() / "a.pdf");
  // The name is found in any case and written back byte for byte.
  EXPECT_EQ(Text(Attach("ViewAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"A.PDF\"")), "openfile:A.PDF");
  EXPECT_EQ(Got("A.PDF"), pdf + "v2");
  // A file the record has not is no file to open.
  EXPECT_EQ(Text(Attach("ViewAtachments", "transid=\"fdord\" recordid=\"102\" filename=\"a.pdf\"")),
            "error:The attachment a.pdf could not be opened");
  // A name the record does not hold is refused, naming it, and nothing of
  // the list goes; the names it holds go in any case.
  struct Removal {
    std::string attributes, answer, left;
  } const removals[] = {
      {"recordid=\"101\" filename=\"A.PDF,nosuch.pdf\"", "error:The file nosuch.pdf is not attached to record 101", "2"},
      {"recordid=\"102\" filename=\"a.pdf\"", "error:The file a.pdf is not attached to record 102", "2"},
      {"recordid=\"101\" filename=\"A.PDF\"", "done", "1"},
      {"recordid=\"101\" filename=\"a.pdf\"", "error:The file a.pdf is not attached to record 101", "1"},
      {"recordid=\"101\" filename=\"\"", "done", "1"},
  };
  for (const Removal& r : removals) {
    EXPECT_EQ(Text(Attach("RemoveAtachments", "transid=\"fdord\" " + r.attributes)), r.answer) << r.attributes;
    EXPECT_EQ(Count("fdordattach"), r.left) << r.attributes;
  }

  // A missing file stops the list and fails the call; the files before it
  // stay stored.
  const std::string missing = Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"103\" filename=\"b.txt,gone.pdf,a.pdf\""));
  EXPECT_EQ(missing, "error:File :gone.pdf does not exists.");
  EXPECT_EQ(Count("fdordattach", "103"), "1");
}

TEST_P(NexoTStructRecordsE2E, AttachmentNamesStayInsideTheSessionsFolder) {
  StoreForm("fdord", "formdata/fdord.xml");
  std::ofstream(fs::path(folder) / "outside.txt") << "not yours";
  Put("in.txt", "mine");
  for (const std::string name : {"../../outside.txt", "sub/in.txt", "C:in.txt", "..\\in.txt"}) {
    const std::string set = Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"" + name + "\""));
    EXPECT_NE(set.find("Invalid file name"), std::string::npos) << name << " " << set;
    const std::string view = Text(Attach("ViewAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"" + name + "\""));
    EXPECT_NE(view.find("Invalid file name"), std::string::npos) << name << " " << view;
  }
  EXPECT_EQ(Count("fdordattach"), "0");
  // A script path outside the services' folder moves nothing.
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"in.txt\" scriptpath=\"/tmp\"")), "done");
  // Form ids become table names only when they are names.
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fd;drop\" recordid=\"101\" filename=\"in.txt\"")).rfind("error:", 0), 0u);
}

TEST_P(NexoTStructRecordsE2E, AttachmentsGoByTheUsersAccessToTheForm) {
  StoreForm("fdord", "formdata/fdord.xml");
  Put("in.txt", "mine");
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"in.txt\"")), "done");
  const std::string refused = "error:User does not have access to this structure...";
  for (const char* op : {"SetAtachments", "ViewAtachments", "RemoveAtachments"})
    EXPECT_EQ(Text(Attach(op, "transid=\"fdord\" recordid=\"101\" filename=\"in.txt\"", "fs3")), refused) << op;
  // A clerk who may only view: view yes, set and remove no.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"docno\" d=\"c\" op=\"ne\" a=\"v\">never</c1></tc></root>', 1)");
  const std::string clerk = "transid=\"fdord\" recordid=\"101\" filename=\"in.txt\"";
  EXPECT_EQ(Text(Attach("SetAtachments", clerk, "fs2")), "error:Access denied for saving this transaction");
  EXPECT_EQ(Text(Attach("RemoveAtachments", clerk, "fs2")), "error:Access denied for saving this transaction");
  EXPECT_EQ(Text(Attach("ViewAtachments", clerk, "fs2")), "openfile:in.txt");
  EXPECT_EQ(Count("fdordattach"), "1");
  // An image table is viewed for its own form, and only as one of its fields.
  EXPECT_EQ(Text(Attach("ViewAtachments", "transid=\"fdorddc2_image\" recordid=\"101\" filename=\"x.png\"")),
            "error:Invalid attachment table fdorddc2_image");
  EXPECT_EQ(Text(Attach("ViewAtachments", "transid=\"fsorddc1_image\" recordid=\"101\" filename=\"x.png\"", "fs3")),
            refused);
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fdorddc1_image\" recordid=\"101\" filename=\"in.txt\"")),
            "error:Invalid attachment table fdorddc1_image");
}

TEST_P(NexoTStructRecordsE2E, TheAttachmentTablesSchemaIsTheStoredDefinitions) {
  if (!Postgres()) GTEST_SKIP() << "schemas are PostgreSQL's";
  // A schema of the test's own, beside the project's.
  const std::string fin = project->schema + "_fin";
  Exec("drop schema if exists " + fin + " cascade");
  Exec("create schema " + fin);
  Exec("create table " + fin + ".fdhdr as select * from fdhdr");
  Exec("create table " + fin + ".fdordattach (recordid varchar(30), recid varchar(217), filename varchar(200), "
       "template bytea, blobno numeric(3))");
  StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) { xml.replace(xml.find("<a18>"), 0, "<a24>" + fin + "</a24>"); });
  Put("f.txt", "in fin");
  EXPECT_EQ(Text(Attach("SetAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"f.txt\"")), "done");
  EXPECT_EQ(Count(fin + ".fdordattach"), "1");
  EXPECT_EQ(Count("fdordattach"), "0");
  fs::remove(SessionFolder() / "f.txt");
  EXPECT_EQ(Text(Attach("ViewAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"f.txt\"")), "openfile:f.txt");
  EXPECT_EQ(Got("f.txt"), "in fin");
  EXPECT_EQ(Text(Attach("RemoveAtachments", "transid=\"fdord\" recordid=\"101\" filename=\"f.txt\"")), "done");
  EXPECT_EQ(Count(fin + ".fdordattach"), "0");
  Exec("drop schema " + fin + " cascade");
}

TEST_P(NexoTStructRecordsE2E, AttachmentOperationsCheckTheirAttributes) {
  const std::pair<std::string, std::string> cases[] = {
      {"SetAtachments", "Sessionid not specified in SetAtachments"},
      {"ViewAtachments", "qvpapp tag not specified in call to ViewAttachments Webservice"},
      {"RemoveAtachments", "filename tag not specified in call to RemoveAtachments webservice"},
  };
  EXPECT_EQ(Call("SetAtachments", {{"S", "<root qvpapp=\"proj\"/>"}, {"sxml", ""}}),
            R"({"error":[{"msg":")" + cases[0].second + R"("}]})");
  EXPECT_EQ(Call("ViewAtachments", {{"S", "<root sessionid=\"fs1\"/>"}, {"sxml", ""}}),
            R"({"error":[{"msg":")" + cases[1].second + R"("}]})");
  EXPECT_EQ(Call("RemoveAtachments",
                 {{"S", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\" recordid=\"1\"/>"}, {"sxml", ""}}),
            R"({"error":[{"msg":")" + cases[2].second + R"("}]})");
}

TEST_P(NexoTStructRecordsE2E, AnHtmlPageGetsTheMustLoadValuesOfTheRecord) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.find("<dc2 cat"),
               "<qvp_mustloadfields cat=\"field\"><a1>qvp_mustloadfields</a1><a2>Must load</a2><a3>Character</a3>"
               "<a4>10</a4><a5>0</a5><a6>calculate</a6><a7/><a9>True</a9><a12>False</a12>"
               "<a13>docno,remarks,nosuch,item,docno</a13><a15>True</a15></qvp_mustloadfields>");
  });
  Exec(std::string("update fdhdr set remarks = ") +
       (Postgres() ? "'one' || chr(13) || chr(10) || 'say \"hi\"'" : "concat('one', char(13), char(10), 'say \"hi\"')") +
       " where fdhdrid = 101");
  const auto html = [&](const std::string& attributes, const std::string& session = "fs1") {
    return Call("LoadDataFromHTML", {{"s", Request("transid=\"fdord\" " + attributes, "", session)}, {"sxml", ""}});
  };
  const std::string page = html("recordid=\"101\"");
  EXPECT_EQ(page.find("timetaken"), std::string::npos) << page;
  EXPECT_EQ(GridValues(page, "docno"), "1:A-1") << page;
  EXPECT_EQ(GridValues(page, "remarks"), "1:one<br><br>say ^^dqhi^^dq") << page;
  EXPECT_EQ(GridValues(page, "item"), "1:bolt|2:nut ^^dqM8^^dq") << page;
  EXPECT_EQ(GridValues(page, "qvp_recid1"), "1:101") << page;
  EXPECT_EQ(GridValues(html("recordid=\"101\" dataval=\"FALSE\""), "docno"), "1:A-1");
  EXPECT_EQ(GridValues(html("recordid=\"101\" dataval=\"0\""), "docno"), "1:A-1");
  for (const char* id : {"0", "", "-3"}) EXPECT_EQ(Body(html("recordid=\"" + std::string(id) + "\"")), "done") << id;
  EXPECT_EQ(Text(html("recordid=\"101\" dataval=\"yes\"")), "error:'yes' is not a valid boolean value");
  // A failure once the form is built leaves its message in the error log.
  EXPECT_EQ(Text(html("recordid=\"101 or 1=1\"")), "error:'101 or 1=1' is not a valid floating point value");
  EXPECT_EQ(Value("select errormsg from qverrorlog where errormsg like '%floating%'"),
            "'101 or 1=1' is not a valid floating point value");
  EXPECT_EQ(Value("select actname from qverrorlog where errormsg like '%floating%'"), "LoadData");
  EXPECT_EQ(Text(html("recordid=\"101\"", "fs3")), "error:User does not have access to this structure...");
  // The clerk's letter hides the orders over 1000: A-1's page answers
  // nothing of it, as LoadData does; B'2's its values.
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>', 1)");
  EXPECT_EQ(Body(html("recordid=\"101\"", "fs2")), "done");
  EXPECT_EQ(GridValues(html("recordid=\"102\"", "fs2"), "docno"), "1:B'2");
}

TEST_P(NexoTStructRecordsE2E, AFormWithoutMustLoadFieldsAnswersItsRowIds) {
  StoreForm("fdord", "formdata/fdord.xml");
  const std::string page =
      Call("LoadDataFromHTML", {{"s", Request("transid=\"fdord\" recordid=\"101\"")}, {"sxml", ""}});
  EXPECT_EQ(GridValues(page, "qvp_recid1"), "0:101") << page;
  EXPECT_EQ(GridValues(page, "qvp_recid2").find("1:"), 0u) << page;
  EXPECT_EQ(GridValues(page, "item"), "") << page;
  EXPECT_EQ(Call("LoadDataFromHTML", {{"s", "<root sessionid=\"fs1\" transid=\"fdord\" recordid=\"1\"/>"}, {"sxml", ""}}),
            R"({"error":[{"msg":"qvpapp tag not specified in to LoadDataFromHTML webservice"}]})");
}

TEST_P(NexoTStructRecordsE2E, MemoryLoadVariablesAreTheFormsFunctionsResults) {
  project->Load("../formsvc/memvars");
  StoreForm("fdord", "formdata/fdord.xml");
  const auto vars = [&](const std::string& attributes, const std::string& children, const std::string& session = "fs1") {
    return Call("GetQvMemLoadVars", {{"xml", Request(attributes, children, session)}});
  };
  const std::string first = "[{\"lenn\":\"7\",\"regionc\":\"West\"}]";
  // The global variable reaches the function through the session's
  // application variables; "<br>" is a line break, a quote is data.
  const std::string answer =
      vars("transid=\"fdord\"", "<globalvars><region>West</region></globalvars><data><docno>O'B&lt;br&gt;en</docno></data>");
  const std::string body = answer.substr(answer.find("#$#") + 3);
  ASSERT_TRUE(body.starts_with("{\"timetaken\":[{\"total\":\"")) << answer;
  EXPECT_EQ(body.substr(body.find("*#*")), "*#*" + first + "*#*" + first + "*#*[{\"limitn\":\"5\"}]") << answer;
  EXPECT_EQ(body.find("*$*"), std::string::npos);
  // Under varlist, its first child holds the values; a form without
  // functions answers the timing alone.
  const std::string listed = vars("transid=\"fsord\"", "<varlist><row><docno>abc</docno></row></varlist>");
  EXPECT_NE(listed.find("*#*[{\"lenn\":\"3\",\"regionc\":\"\"}]"), std::string::npos) << listed;
  const std::string none = vars("transid=\"fdorder\"", "");
  EXPECT_NE(none.find("\"error\""), std::string::npos) << none;
  StoreForm("fdplain", "formdata/fdord.xml");
  const std::string plain = vars("transid=\"fdplain\"", "");
  EXPECT_EQ(plain.find("*#*"), std::string::npos) << plain;
  EXPECT_NE(plain.find("#$#{\"timetaken\""), std::string::npos) << plain;
  // Errors: before the project opens alone, after it with the timing.
  EXPECT_EQ(Call("GetQvMemLoadVars", {{"xml", ""}}),
            R"({"error":[{"msg":"Input Data not available to execute GetQvMemLoadVars web service..."}]})");
  EXPECT_EQ(Call("GetQvMemLoadVars", {{"xml", "<root sessionid=\"fs1\" qvpapp=\"proj\"/>"}}),
            R"({"error":[{"msg":"transid not specified in call to webservice GetQvMemLoadVars"}]})");
  const std::string stranger = vars("transid=\"fdord\"", "", "fs3");
  EXPECT_TRUE(stranger.starts_with("{\"timetaken\"")) << stranger;
  EXPECT_NE(stranger.find("*#*{\"error\":[{\"msg\":\"User does not have access to this structure...\"}]}"),
            std::string::npos) << stranger;
}

QV_ON_EVERY_ENGINE(NexoTStructRecordsE2E);

}  // namespace
}  // namespace qv::testing
