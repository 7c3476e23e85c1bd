/*
 * Runs the dispatcher against real files and links in a temporary folder. SetUp builds a services'
 * folder inside a larger base folder, which gives the tests a true outside to reach for. Get sends
 * one request through DispatchRequest and reduces the outcome to a type and a content, with "-"
 * for a request passed on. The tests cover the served types and rules, the ways out of the root,
 * and what the before-dispatch handler may change.
 */
#include "platform/web/FileDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/web/WebApplication.h"

namespace fs = std::filesystem;

namespace qv::web {
namespace {

// A services' folder with a file of each kind, a templates folder, a file
// outside the root and links that lead out of it or into the templates.
class FileDispatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders;
    // the removal below clears what an earlier process with the same id left.
    base = fs::temp_directory_path() / ("qvfiledisp" + std::to_string(::getpid()));
    fs::remove_all(base);
    root = base / "services";
    fs::create_directories(root / "js");
    fs::create_directories(root / "templates");
    fs::create_directories(root / "img");
    Write(root / "site.css", "body{}");
    Write(root / "js/app.js", "var a;");
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after four characters. The upper-case extension checks that letter case does not matter.
    Write(root / "img/logo.PNG", std::string("\x89PNG\0\r\n", 7));
    Write(root / "page.html", "<html/>");
    Write(root / "photo.jpe", "jpeg");
    Write(root / "anim.gif", "GIF89a");
    Write(root / "empty.css", "");
    Write(root / "notes.txt", "text");
    Write(root / "templates/ReverseString.html", "<#classname>");
    Write(base / "secret.css", "outside");
    // Three kinds of link: a file link to the outside, a folder link to the outside, and one that
    // stays inside the root but leads into the excluded templates.
    fs::create_symlink(base / "secret.css", root / "leak.css");
    fs::create_directory_symlink(base, root / "up");
    fs::create_directory_symlink(root / "templates", root / "js/t");
    // The dispatcher's root is the relative ".", which resolves under this folder, so it has to be
    // set before a request is made.
    Application().SetServicesDir(root.string());
    dispatcher.fileExtensions = {{"text/css", "css"},     {"text/javascript", "js"},        {"image/x-png", "png"},
                                 {"text/html", "htm;html"}, {"image/jpeg", "jpg;jpeg;jpe"}, {"image/gif", "gif"}};
    // The order matters: the exclusion stands last and so overrides "*" for the templates.
    dispatcher.webDirectories = {{WebDirectory::Include, "*"}, {WebDirectory::Exclude, "\\templates\\*"}};
  }
  void TearDown() override {
    Application().SetServicesDir("");
    // With an error code the removal does not throw on a file system error, so cleaning up cannot
    // fail a test that passed.
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // Content type and content of a GET, or "-" when the dispatcher passed.
  std::pair<std::string, std::string> Get(const std::string& path) {
    WebRequest request;
    request.method = "GET";
    request.pathInfo = path;
    WebResponse response;
    if (!dispatcher.DispatchRequest(request, response)) return {"-", "-"};
    // A served request must also be marked sent, whether the dispatcher or the handler answered
    // it.
    EXPECT_TRUE(response.Sent()) << path;
    return {response.contentType, response.content};
  }

  fs::path base, root;
  FileDispatcher dispatcher;
};

// The refused cases end at different steps: "/notes.txt" has no content type, "/missing.css"
// passes FileFor but does not exist, and "/./templates/..." loses its "." and then meets the
// exclusion.
TEST_F(FileDispatcherTest, ServesTheListedTypesOutsideTheTemplates) {
  const struct {
    const char* path;
    const char* type;
    std::string content;
  } cases[] = {
      {"/site.css", "text/css", "body{}"},
      {"/js/app.js", "text/javascript", "var a;"},
      {"/img/logo.PNG", "image/x-png", std::string("\x89PNG\0\r\n", 7)},
      {"/page.html", "text/html", "<html/>"},
      {"/photo.jpe", "image/jpeg", "jpeg"},
      {"/anim.gif", "image/gif", "GIF89a"},
      {"/empty.css", "text/css", ""},
      {"/JS/../js/app.js", "-", "-"},  // no ".." at all
      {"/notes.txt", "-", "-"},        // no type for it
      {"/missing.css", "-", "-"},
      {"/js", "-", "-"},
      {"/", "-", "-"},
      {"/templates/ReverseString.html", "-", "-"},
      {"/Templates/ReverseString.html", "-", "-"},
      {"/./templates/ReverseString.html", "-", "-"},
      {"//templates/ReverseString.html", "-", "-"},
      {"/templates\\ReverseString.html", "-", "-"},
  };
  for (const auto& c : cases) {
    auto [type, content] = Get(c.path);
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(content, c.content) << c.path;
  }
}

// FileFor is checked as well as the answer, so a refusal must come from the path checks and not
// merely from a file that is missing. "/js/t/ReverseString.html" passes the rules as written and
// is refused only once its link resolves into the templates.
TEST_F(FileDispatcherTest, RefusesEveryWayOutOfTheRoot) {
  for (const char* path : {"/../secret.css", "/js/../../secret.css", "/..\\secret.css", "//etc/hosts.css",
                           "/leak.css", "/up/secret.css", "/js/t/ReverseString.html"}) {
    EXPECT_EQ(Get(path).first, "-") << path;
    EXPECT_EQ(dispatcher.FileFor(path), "") << path;
  }
  // The 14 characters include the zero byte; without the length the path would end there and name
  // the servable "/site.css".
  EXPECT_EQ(Get(std::string("/site.css\0.txt", 14)).first, "-");
}

TEST_F(FileDispatcherTest, BeforeDispatchSeesTheFileAndMayAnswerOrWriteIt) {
  std::string seen;
  dispatcher.beforeDispatch = [&](std::string& fileName, WebRequest&, WebResponse& response, bool& handled) {
    seen = fileName;
    // The file does not exist when the handler is called; writing it here is what lets ServeFile
    // find it.
    if (fileName.ends_with("made.js")) Write(fileName, "made");
    // Another file in its place, which the rules must let it serve too.
    if (fileName.ends_with("alias.css")) fileName = (root / "site.css").string();
    // Both this name and the next one exist, so only the second InsideRoot check refuses them: the
    // first lies outside the root, the second in the excluded folder.
    if (fileName.ends_with("away.css")) fileName = (base / "secret.css").string();
    if (fileName.ends_with("hidden.css")) fileName = (root / "templates/ReverseString.html").string();
    if (fileName.ends_with("own.css")) {
      response.content = "own answer";
      response.SendResponse();
      // Without this the dispatcher would go on to look for own.css, which does not exist, and
      // pass the request on.
      handled = true;
    }
  };
  EXPECT_EQ(Get("/js/made.js"), std::make_pair(std::string("text/javascript"), std::string("made")));
  EXPECT_EQ(fs::path(seen), root / "js/made.js");
  EXPECT_EQ(Get("/own.css").second, "own answer");
  EXPECT_EQ(Get("/alias.css"), std::make_pair(std::string("text/css"), std::string("body{}")));
  EXPECT_EQ(Get("/away.css").first, "-");
  EXPECT_EQ(Get("/hidden.css").first, "-");
  // Refused paths never reach the handler.
  seen.clear();
  Get("/../secret.css");
  Get("/templates/x.html");
  // Still empty, because FileFor refused both paths before the handler could be called.
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace qv::web
