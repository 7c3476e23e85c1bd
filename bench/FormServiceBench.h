// What the form-service benchmarks share: a scratch project on the
// PostgreSQL test server loaded from the given schema scripts, a services
// folder (removed at the end) with its connection entry "proj" and the
// session-key secret, a service-mode manager and provider of admin, and the
// session attributes of fs1 with a fresh key.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "foundation/uDateTime.h"
#include "foundation/uKeyParts.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
#include "testsupport/TestEnv.h"

namespace qv::bench {

struct FormServiceProject {
  FormServiceProject(const std::string& folderName, std::string keySecret, std::initializer_list<const char*> bases)
      : secret(std::move(keySecret)) {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    for (const char* base : bases) project->Load(base);
    folder = (std::filesystem::temp_directory_path() / qv::testing::UniqueName(folderName)).string();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << secret << "</sessionkeysecret></root>";
    SetServicesFolder(folder);
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.username = "admin";
    dbm->gf.userroles = "default";
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  ~FormServiceProject() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  FormServiceProject(const FormServiceProject&) = delete;
  FormServiceProject& operator=(const FormServiceProject&) = delete;

  // The session attributes of fs1 with a fresh key.
  std::string Session() const {
    const std::string key = MakeSessionKey(secret, "fs1", "admin", project->Entry()->document_element(), KeyTimeId(Now()));
    return "sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key + "\" qvpapp=\"proj\"";
  }

  std::string secret;
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::string folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

}  // namespace qv::bench
