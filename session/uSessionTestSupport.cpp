#include "session/uSessionTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uQvException.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::testing {

void SessionTest::SetUp() {
  QV_REQUIRE_SERVER(TestServerAvailable(GetParam()), GetParam());
  project = std::make_unique<ScratchProject>(GetParam());
  project->Load("../session/session");
  folder = (fs::temp_directory_path() / UniqueName("qvservices")).string();
  fs::create_directories(folder);
  SetServicesFolder(folder);
  WriteFile("qvapps.xml", "<connections>" + project->EntryXml("proj") + "</connections>");
  WriteFile("qvprops.xml", "<root/>");
}

void SessionTest::TearDown() {
  std::error_code ec;
  if (!folder.empty()) fs::remove_all(folder, ec);
}

std::unique_ptr<TNexoCommonObj> SessionTest::Created(const std::string& request,
                                                     const std::string& service) {
  auto session = std::make_unique<TNexoCommonObj>();
  session->XMLDoc = std::make_shared<pugi::xml_document>();
  EXPECT_TRUE(session->XMLDoc->load_string(request.c_str())) << request;
  session->servicename = service;
  session->ValidateSessionAppKey = checkAppKeys;
  session->tfile = session->XMLDoc->document_element().attribute("trace").value();
  session->CreateDbManager("proj");
  return session;
}

std::unique_ptr<TNexoCommonObj> SessionTest::Opened(const std::string& request,
                                                    const std::string& service) {
  auto session = Created(request, service);
  session->ConnectToDB("proj");
  return session;
}

void SessionTest::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(JoinPath(folder, name), std::ios::binary | std::ios::trunc) << text;
}

std::string SessionTest::ReadFile(const std::string& name) const {
  std::string text;
  ReadFileText(JoinPath(folder, name), text);
  return text;
}

void SessionTest::Exec(const std::string& sql) { project->Raw().Execute(sql); }

std::string SessionTest::Value(const std::string& sql) {
  auto rows = project->Raw().Query(sql);
  if (rows->RecordCount() == 0) return "<none>";
  rows->First();
  return rows->IsNull(0) ? "" : rows->Text(0);
}

std::string SessionTest::Failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const QvException& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return {};
}

}  // namespace qv::testing
