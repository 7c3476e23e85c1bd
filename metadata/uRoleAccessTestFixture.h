// A scratch project with a role's access rows, a menu, and the stored
// definitions of a form (frames, a grid frame, fields, buttons, a list view)
// and of a report, for the role access and access detail tests.
#pragma once

#include <string>

#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {

class RoleAccessTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/roles");
    dbm->gf.userroles = "default";
    Store("tstructs", "sorder", "Sales order",
          "<root><sorder cat=\"tstruct\"><a20>TRUE</a20></sorder>"
          "<dc1 cat=\"dc\"><a2>Header</a2><a6>true</a6></dc1>"
          "<custname cat=\"field\"><a2>Customer</a2><xml_datatype>Character</xml_datatype></custname>"
          "<amount cat=\"field\"><a2>Amount</a2><xml_datatype>numeric</xml_datatype></amount>"
          "<dc2 cat=\"dc\"><a2>Lines</a2><a6>True</a6></dc2>"
          "<item cat=\"field\"><a2>Item</a2><xml_datatype>Character</xml_datatype></item>"
          "<comps><save cat=\"btn\" caption=\"Save\" hint=\"Store\"/><print cat=\"btn\" hint=\"Print it\"/>"
          "<bare cat=\"btn\"/><note cat=\"label\" caption=\"Note\"/></comps></root>");
    Store("tstructs", "plain", "Plain form", "<root><plain cat=\"tstruct\"/></root>");
    Store("iviews", "sales", "Sales report", "<root><comps><run cat=\"btn\" caption=\"Run\"/></comps></root>");
    auto list = ParseXmlText("<root><comps><lnew cat=\"btn\" caption=\"New\"/><ldel cat=\"btn\" hint=\"Delete\"/></comps></root>");
    provider->SetStructure("lviews", "sorder", "", "all", *list, false);
  }
  void Store(const char* table, const char* name, const char* caption, const std::string& xml) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure(table, name, caption, *doc, false);
  }
  // The detail tree of the form (or report) as the front end starts it.
  pugi::xml_document& Details(bool form) {
    tree = ParseXmlText(form ? "<d><dcs/><fields/><tcfld/><buttons/><listviewbuttons/><tcexpr/></d>" : "<d><buttons/></d>");
    if (form)
      provider->LoadTstructDetails(tree->document_element(), "sorder");
    else
      provider->LoadIviewDetails(tree->document_element(), "sales");
    return *tree;
  }
  std::string Access(const std::string& where) {
    return Rows("select rname, sname, stype, actflag from qvuseraccess where " + where +
                " order by rname, sname, stype");
  }
  TXmlDoc tree;
};

}  // namespace qv::testing
