// Stores definitions of XML files in a project: the demo loader of scripts/run.
//   NexoIViewRestDemo SERVICES_DIR PROJECT [TABLE:]FILE.xml...
// Each file is stored under its file name in TABLE: iviews (reports, the
// default), lviews (lists, for every user) or tstructs (forms).
#include <filesystem>
#include <iostream>
#include <set>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: NexoIViewRestDemo SERVICES_DIR PROJECT [iviews:|lviews:|tstructs:]FILE.xml...\n";
    return 2;
  }
  try {
    auto entries = std::make_unique<pugi::xml_document>();
    if (!entries->load_file((std::string(argv[1]) + "/qvapps.xml").c_str())) throw std::runtime_error("no qvapps.xml");
    auto entry = std::make_unique<pugi::xml_document>();
    entry->append_copy(entries->document_element().child(argv[2]));
    qv::TDBManager dbm;
    dbm.conXML = std::move(entry);
    dbm.ConnectToDatabase(argv[2]);
    // Local definition copies belong in the services' folder, not the caller's.
    dbm.gf.StartPath = std::string(argv[1]) + "/";
    qv::TQvProvider provider(&dbm);
    const std::set<std::string> tables = {"iviews", "lviews", "tstructs"};
    for (int i = 3; i < argc; ++i) {
      std::string file = argv[i];
      std::string table = "iviews";
      if (size_t colon = file.find(':'); colon != std::string::npos && tables.contains(file.substr(0, colon))) {
        table = file.substr(0, colon);
        file = file.substr(colon + 1);
      }
      pugi::xml_document doc;
      if (!doc.load_file(file.c_str())) throw std::runtime_error("cannot read " + file);
      const std::string name = std::filesystem::path(file).stem().string();
      if (table == "lviews") {
        provider.SetStructure(table, name, name, "all", doc, false);
      } else {
        provider.SetStructure(table, name, name, doc, false);
      }
      std::cout << "stored " << table << " " << name << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
