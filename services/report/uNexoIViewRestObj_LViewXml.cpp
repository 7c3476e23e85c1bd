// BuildLViewXML: the whole list view of a form as the XML data document the
// Excel export reads.
#include <filesystem>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {

void TNexoIViewObj::BuildLViewXML(const std::string& filename, const std::string& listname) {
  TGeneralFunctions& gf = dbm->gf;
  Trace("Creating GetLView");
  // Page 0: the export takes every row of the list.
  gf.pagination_pageno = 0;
  pugi::xml_node request = XMLDoc->document_element();
  std::string filterSort[6];
  const char* const names[6] = {"fcolnm", "fcolval1", "fcolval2", "fcolopr", "scol", "sorder"};
  for (size_t i = 0; i < 6; ++i) filterSort[i] = request.attribute(names[i]).value();

  auto query = std::make_unique<TDunmereQuery>(QvProvider);
  SetUpListEngine(*query, listname);
  pugi::xml_node defRoot = query->xml->document_element();
  pugi::xml_node comps = defRoot.child("comps");
  pugi::xml_node actions = defRoot.child("actions");
  Trace("Creating GetLView1");
  PrepareListRun(*query, filterSort, "Creating GetLView2");
  query->ExecuteQuery();

  auto doc = LoadXMLText(XmlText(query->DataDoc()));
  pugi::xml_node menu = CreateRuntimeMenu(comps, actions, *query->xml);
  ApplyLanguageCaptions(doc->document_element().prepend_copy(menu));
  MakeFolder(std::filesystem::path(filename).parent_path().string(), gf.exepath);
  if (!SaveXmlFileAtomically(*doc, filename))
    throw QvException("The list view data cannot be written to " + NameInFolder(filename, gf.exepath));
  query.reset();
  Trace("GetLView webservice completed");
}

}  // namespace qv
