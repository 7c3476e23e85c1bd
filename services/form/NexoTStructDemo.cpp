// The demo request of scripts/run: a DoFormLoad envelope for form TRANSID of
// PROJECT, as a client of session SESSION and user USER sends it, with a
// session key freshly issued under the services folder's secret (valid for
// the key check's grace time) and the key elements KEYS. With SaveData as
// OPERATION, a SaveData envelope instead: KEYS is the record's data element;
// with LoadData, a LoadData envelope: KEYS is the record's id.
// With RemoteDoAction and ACTION, the action service's envelope running
// action ACTION of form TRANSID: KEYS is the request's varlist. With
// WriteDefinition, the action service's envelope writing the definition
// KEYS (its XML text) of form TRANSID, or of a report with the kind "i" in
// place of ACTION; with DeleteDefinition (KEYS empty) the one deleting it.
// Each operation gets its request under the part name its interface gives
// it ("xml" for DoFormLoad and SaveData, "s" for LoadData, "S" for the
// action service's).
//   NexoTStructDemo SERVICES_DIR PROJECT SESSION USER TRANSID KEYS [OPERATION [ACTION|KIND]] > envelope.xml
#include <iostream>
#include <string>

#include <pugixml.hpp>

#include "base/uXmlEscape.h"
#include "foundation/uDateTime.h"
#include "foundation/uKeyParts.h"
#include "session/uKeyIdentity.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"

int main(int argc, char** argv) {
  if (argc < 7 || argc > 9) {
    std::cerr << "usage: NexoTStructDemo SERVICES_DIR PROJECT SESSION USER TRANSID KEYS [OPERATION [ACTION|KIND]]\n"
                 "  OPERATION: DoFormLoad (the default), SaveData, LoadData (KEYS: the record id),\n"
                 "  RemoteDoAction ACTION,\n"
                 "  WriteDefinition [t|i] (KEYS: the definition's XML text), DeleteDefinition [t|i]\n";
    return 2;
  }
  try {
    const std::string folder = argv[1], project = argv[2], session = argv[3], user = argv[4];
    pugi::xml_document apps;
    if (!apps.load_file((folder + "/qvapps.xml").c_str())) throw std::runtime_error("no qvapps.xml");
    const pugi::xml_node entry = apps.document_element().child(project.c_str());
    qv::SetServicesFolder(folder);
    const std::unique_ptr<pugi::xml_document> props = qv::ReadServerProps();
    const std::string secret = qv::ServerKeySecret(folder, qv::ServerPropsSetting(*props, "sessionkeysecret"));
    const std::string key = qv::MakeSessionKey(secret, session, user, entry, qv::KeyTimeId(qv::Now()));
    const std::string operation = argc >= 8 ? argv[7] : "DoFormLoad";
    const bool action = operation == "RemoteDoAction";
    const bool definition = operation == "WriteDefinition" || operation == "DeleteDefinition";
    const std::string kind = definition && argc == 9 ? argv[8] : "t";
    const bool loadData = operation == "LoadData";
    if (operation != "DoFormLoad" && operation != "SaveData" && !loadData && !(action && argc == 9) &&
        !(definition && (kind == "t" || kind == "i")))
      throw std::runtime_error("OPERATION is DoFormLoad, SaveData, LoadData, RemoteDoAction ACTION, "
                               "WriteDefinition [t|i] or DeleteDefinition [t|i]");
    std::string load = operation == "DoFormLoad" ? std::string(" transid=\"") + argv[5] + "\" recordid=\"\"" : "";
    if (action) load = std::string(" stype=\"tstructs\" sname=\"") + argv[5] + "\" actname=\"" + argv[8] + "\"";
    if (definition) load = std::string(" transid=\"") + argv[5] + "\" stype=\"" + kind + "\"";
    if (loadData) load = std::string(" transid=\"") + argv[5] + "\" recordid=\"" + qv::XmlEscaped(argv[6]) + "\"";
    const bool actionService = action || definition;
    const std::string ns = actionService ? "urn:uNexoAction-NexoAction" : "urn:uNexoTStruct-NexoTStruct";
    const std::string param = actionService ? "S" : loadData ? "s" : "xml";
    // A definition goes in the second part, a record id in an attribute;
    // the request holds no children.
    const std::string children = operation == "WriteDefinition" || loadData ? "" : argv[6];
    const std::string request = "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + key +
                                "\" qvpapp=\"" + project + "\"" + load + ">" + children + "</root>";
    const std::string second = operation == "DeleteDefinition" ? ""
                               : "<sxml xsi:type=\"xsd:string\">" +
                                     (operation == "WriteDefinition" ? qv::XmlEscaped(argv[6]) : std::string()) +
                                     "</sxml>";
    std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                 "<soap:Body><q1:"
              << operation << " xmlns:q1=\"" << ns << "\"><" << param << " xsi:type=\"xsd:string\">"
              << qv::XmlEscaped(request) << "</" << param << ">" << second << "</q1:" << operation
              << "></soap:Body></soap:Envelope>\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
