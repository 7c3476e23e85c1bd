// The report service's files through qvhost: the file dispatcher's folder,
// types and exclusions, paths that try to leave its folder or reach what the
// services write for sessions, and the generated proxy script
// "serverfunctions.js".
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/HostProcess.h"
#include "services/report/ReportHostTest.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;
using qv::host::testing::HostProcess;
using qv::host::testing::Http;
using qv::host::testing::HttpAnswer;

namespace qv {
namespace {

class ReportWebFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / testing::UniqueName("qvreportfiles");
    folder = base / "services";
    web = folder / "web";
    fs::create_directories(folder / "templates");
    fs::create_directories(web / "img");
    fs::create_directories(web / "templates");
    Write(web / "site.css", "body{}");
    Write(web / "img/dot.gif", "GIF89a");
    Write(web / "notes.txt", "notes");
    Write(web / "templates/kept.html", "kept template");
    Write(folder / "templates/ReverseString.html", "<html>template <#classname></html>");
    Write(base / "secret.css", "secret");
    fs::create_symlink(base / "secret.css", web / "link.css");
    // What the services write for sessions and users, and files of the
    // services' folder outside the web folder.
    for (const char* file : {"Quvex/fs1/contract.html", "Quvex/fs1/grid.png", "Quvex/admin/page.htm",
                             "MobileLog/fs1/demo/run.html", "Errorslog/QuvexWeb/fs1/x.html", "old.css", "js/app.js"}) {
      fs::create_directories((folder / file).parent_path());
      Write(folder / file, std::string("private ") + file);
    }
    fs::create_symlink(folder / "Quvex/fs1/contract.html", web / "contract.html");
    host = StartReportHost(folder.string());
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  HttpAnswer Get(const std::string& path) { return Http(host->Port(), "GET", "/NexoIViewRest" + path); }
  // Every file and folder below `root`, relative, sorted.
  static std::string Tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      names.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + ";";
    return out;
  }

  fs::path base, folder, web;
  std::unique_ptr<HostProcess> host;
};

// The dispatcher serves its own folder to anyone, and nothing else of the
// services' folder: no session's or user's files, by any path or link.
TEST_F(ReportWebFilesTest, ServesItsOwnFolderButNotTemplatesSessionsFilesOrFilesOutside) {
  const struct {
    const char* path;
    const char* type;  // "" when the file must not be served
    const char* content;
  } cases[] = {
      {"/site.css", "text/css", "body{}"},
      {"/img/dot.gif", "image/gif", "GIF89a"},
      {"/notes.txt", "", "notes"},
      {"/templates/kept.html", "", "kept"},
      {"/TEMPLATES/kept.html", "", "kept"},
      {"/img/../templates/kept.html", "", "kept"},
      {"/../templates/ReverseString.html", "", "template"},
      {"/..%2fsecret.css", "", "secret"},
      {"/img/%2e%2e/%2e%2e/secret.css", "", "secret"},
      {"/link.css", "", "secret"},
      {"/Quvex/fs1/contract.html", "", "private"},
      {"/../Quvex/fs1/contract.html", "", "private"},
      {"/..%2fQuvex%2ffs1%2fcontract.html", "", "private"},
      {"/img/%2e%2e/%2e%2e/Quvex/fs1/grid.png", "", "private"},
      {"/contract.html", "", "private"},
      {"/Quvex/admin/page.htm", "", "private"},
      {"/MobileLog/fs1/demo/run.html", "", "private"},
      {"/Errorslog/QuvexWeb/fs1/x.html", "", "private"},
      {"/old.css", "", "private"},
      {"/js/app.js", "", "private"},
      {"/web/site.css", "", "body"},
  };
  for (const auto& c : cases) {
    HttpAnswer a = Get(c.path);
    if (*c.type) {
      EXPECT_EQ(a.status, 200) << c.path;
      EXPECT_EQ(a.body, c.content) << c.path;
      EXPECT_NE(a.headers["Content-Type"].find(c.type), std::string::npos) << c.path << " " << a.headers["Content-Type"];
    } else {
      EXPECT_NE(a.status, 200) << c.path;
      EXPECT_EQ(a.body.find(c.content), std::string::npos) << c.path << ": " << a.body;
    }
  }
}

// Any letter case of the script's name is the one script: it is made once,
// under its own name, and no other file or folder is made for anyone.
TEST_F(ReportWebFilesTest, EveryLetterCaseOfTheProxyScriptIsTheOneScript) {
  const std::string name = "js/serverfunctions.js";
  const HttpAnswer first = Get("/" + name);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string before = Tree(folder);
  for (int variant = 1; variant <= 64; ++variant) {
    std::string path = name;
    for (size_t i = 0, bit = 0; i < path.size(); ++i)
      if (std::isalpha(static_cast<unsigned char>(path[i])) && ((variant * 2654435761u) >> (bit++ % 32) & 1))
        path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    const HttpAnswer a = Get("/" + path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body, first.body) << path;
  }
  EXPECT_EQ(Tree(folder), before);
  EXPECT_NE(before.find("web/js/serverfunctions.js;"), std::string::npos) << before;
  // Elsewhere the name makes nothing either.
  EXPECT_NE(Get("/other/serverfunctions.js").status, 200);
  EXPECT_FALSE(fs::exists(web / "other"));
}

TEST_F(ReportWebFilesTest, ProxyScriptIsMadeWhenMissingOrOlderThanTheDeliverable) {
  const fs::path script = web / "js/serverfunctions.js";
  HttpAnswer made = Get("/js/serverfunctions.js");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_NE(made.headers["Content-Type"].find("text/javascript"), std::string::npos);
  EXPECT_EQ(made.body, Read(script));
  for (const char* part : {"function TNexoIViewREST(connection)", "TNexoIViewREST.prototype.EchoString",
                           "TNexoIViewREST.prototype.ReverseString", "\"/datasnap/rest/TNexoIViewREST/GetIView\"",
                           "\"/datasnap/rest/TNexoIViewREST/POSTAvailable\""}) {
    EXPECT_NE(made.body.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(made.body.find("DSMetadata"), std::string::npos);
  // The operations stand in the order the server class declares them.
  size_t previous = 0;
  for (const char* op : {"GetIView", "GetLView", "GetParams", "GetDependParamsValues", "POSTAvailable",
                         "GetReportParams", "GetReport"}) {
    const size_t at = made.body.find("\"/datasnap/rest/TNexoIViewREST/" + std::string(op) + "\"");
    ASSERT_NE(at, std::string::npos) << op;
    EXPECT_GT(at, previous) << op;
    previous = at;
  }

  // Newer than the deliverable: served as it is, whatever it holds.
  Write(script, "// kept");
  fs::last_write_time(script, fs::file_time_type::clock::now() + std::chrono::hours(24));
  EXPECT_EQ(Get("/js/serverfunctions.js").body, "// kept");
  // Older than the deliverable: made again.
  fs::last_write_time(script, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
  EXPECT_EQ(Get("/js/serverfunctions.js").body, made.body);
  EXPECT_EQ(Read(script), made.body);
}

TEST_F(ReportWebFilesTest, OtherPathsAreRedirectedAndFailuresShowNoServerFolder) {
  // Any path that is no service path goes to the service page.
  for (const char* path : {"/elsewhere", "/a/b?x=1"}) {
    HttpAnswer a = Get(path);
    EXPECT_EQ(a.status, 302) << path << " " << a.body;
    EXPECT_EQ(a.headers["Location"], "/NexoIViewRest/") << path;
    EXPECT_EQ(a.body, "") << path;
  }
  // The invoker page without its template: a failure that names the
  // template relative to the services' folder.
  HttpAnswer page = Get("/ServerFunctionInvoker");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.headers.count("Location"), 0u);
  EXPECT_EQ(page.body, "Cannot open page template Templates/ServerFunctionInvoker.html");
  EXPECT_EQ(page.body.find(base.string()), std::string::npos) << page.body;
}

TEST_F(ReportWebFilesTest, ParamChoicesHasNoServerMethod) {
  HttpAnswer a = Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetParamChoices",
                      R"(<root sessionid="s" qvpapp="proj" ivname="r" pname="p" value=""/>)");
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_NE(a.body.find("\"error\""), std::string::npos) << a.body;
}

}  // namespace
}  // namespace qv
