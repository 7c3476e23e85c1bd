// The report service's files through qvhost: the file dispatcher's types and
// exclusions, paths that try to leave the services' folder, and the generated
// proxy script "serverfunctions.js".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    fs::create_directories(folder / "templates");
    fs::create_directories(folder / "img");
    Write(folder / "site.css", "body{}");
    Write(folder / "img/dot.gif", "GIF89a");
    Write(folder / "notes.txt", "notes");
    Write(folder / "templates/ReverseString.html", "<html>template <#classname></html>");
    Write(base / "secret.css", "secret");
    fs::create_symlink(base / "secret.css", folder / "link.css");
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

  fs::path base, folder;
  std::unique_ptr<HostProcess> host;
};

TEST_F(ReportWebFilesTest, ServesListedTypesButNotTemplatesOrFilesOutside) {
  const struct {
    const char* path;
    const char* type;  // "" when the file must not be served
    const char* content;
  } cases[] = {
      {"/site.css", "text/css", "body{}"},
      {"/img/dot.gif", "image/gif", "GIF89a"},
      {"/notes.txt", "", "notes"},
      {"/templates/ReverseString.html", "", "template"},
      {"/TEMPLATES/ReverseString.html", "", "template"},
      {"/img/../templates/ReverseString.html", "", "template"},
      {"/..%2fsecret.css", "", "secret"},
      {"/img/%2e%2e/%2e%2e/secret.css", "", "secret"},
      {"/link.css", "", "secret"},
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

TEST_F(ReportWebFilesTest, ProxyScriptIsMadeWhenMissingOrOlderThanTheDeliverable) {
  const fs::path script = folder / "js/serverfunctions.js";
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
