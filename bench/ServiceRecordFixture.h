// What the print benchmarks share: a scratch project on the PostgreSQL test
// server, a service-mode manager whose services' folder is a fresh temporary
// folder (removed at the end), and one record of a form loaded into a store.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "database/uDBTestProject.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "transaction/uStoreData.h"

namespace qv::bench {

struct ServiceRecordFixture {
  // Once `project` holds its data: `folderName` (made unique per process)
  // becomes the services' folder, and the program folder too with
  // `alsoProgramFolder`; record `id` of the form in `formFile` (under the
  // test data) is loaded into `store`.
  void OpenRecord(const std::string& folderName, const std::string& formFile, double id, bool alsoProgramFolder) {
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    folder = std::filesystem::temp_directory_path() / (folderName + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    dbm->gf.StartPath = folder.string();
    if (alsoProgramFolder) dbm->gf.exepath = folder.string();
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::string xml;
    ReadFileText(qv::testing::TestDataDir() + "/" + formFile, xml);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(xml.c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->SetPrimaryTableName(sdef->PrimaryTable);
    store->LoadTrans(id);
  }
  ~ServiceRecordFixture() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::filesystem::path folder;
};

}  // namespace qv::bench
