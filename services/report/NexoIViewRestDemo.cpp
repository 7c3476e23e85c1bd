// Stores report definitions of XML files in a project: the demo of scripts/run.
//   NexoIViewRestDemo SERVICES_DIR PROJECT FILE.xml...
#include <filesystem>
#include <iostream>

#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: NexoIViewRestDemo SERVICES_DIR PROJECT FILE.xml...\n";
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
    for (int i = 3; i < argc; ++i) {
      pugi::xml_document doc;
      if (!doc.load_file(argv[i])) throw std::runtime_error(std::string("cannot read ") + argv[i]);
      const std::string name = std::filesystem::path(argv[i]).stem().string();
      provider.SetStructure("iviews", name, name, doc, false);
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
