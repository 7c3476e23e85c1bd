// Publishing a report definition (stored definition, access rows and menu
// page of a new report, the IVIEW* mirror, the hidden page) and the
// definition service's read and write of it.
#include <algorithm>
#include <memory>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uDefinitionNames.h"
#include "definitions/uDesignRows.h"
#include "definitions/uIViewTables.h"
#include "definitions/uReportPublishing.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uAutoPageCreate.h"

namespace qv {

namespace {

// Matches "f" and "false" in any letter case, without trimming. An empty or unknown value is not
// false, so it never hides a page.
bool IsFalseFlag(const std::string& flag) {
  const std::string lowered = LowerCase(flag);
  return lowered == "f" || lowered == "false";
}
// Not the opposite of IsFalseFlag: an empty text or "yes" fails both tests, and the callers then
// leave things as they are.
bool IsTrueFlag(const std::string& flag) {
  const std::string lowered = LowerCase(flag);
  return lowered == "t" || lowered == "true";
}

}  // namespace

// ---- Publishing

void TCreateIviewStructure::SaveIview(const std::string& defaultPage) {
  // Asked before SetStructure stores the report, since afterwards the name would be found and a
  // new report would get no access rows.
  const bool isNew = !CheckIviewExists(iviewname);
  // Changes the nodes under enode, which belong to ivxml, so it must run before that document is
  // stored.
  StoreDependencies();
  Qvpro->SetStructure("iviews", iviewname, iviewCap, *ivxml, false);
  // Starts from an empty text, so failures from an earlier save on the same object cannot make
  // this one throw.
  accessErrors_.clear();
  if (isNew) {
    SavetoUserAccess();
    CreatePageXML();
  }
  // Covers an existing report whose page is missing, which the branch for new reports does not
  // reach.
  if (!CheckPageExist("PageIv" + iviewname)) CreatePageXML();
  const bool formService = gf().CallService == "NexoTStruct";
  // The service name is compared whole: "CreateStruct" skips the mirror, while "CreateStruct_dwb"
  // with a prefix still writes it.
  const bool mirror = !TblPrefix.empty() && servicename != "CreateStruct" &&
                      !(formService && servicename == "WriteIviewDef");
  if (mirror) {
    // Both ways of filling the mirror work from enode, so it is handed over first. WriteIviewDef
    // updates the tables, the other services insert into them.
    TIViewTables tables(Qvpro);
    tables.enode = enode;
    if (servicename == "WriteIviewDef" && !formService) tables.UpdateIviewTablesAtRun();
    else tables.InsertIntoIViewTables();
  }
  // Just a false flag changes visibility; other values leave the column alone. Both sides are
  // lowered, so a page stored as "PageIvRep" is found through "pageivrep".
  if (IsFalseFlag(defaultPage))
    Qvpro->ExecSQL("update qvpages set visible = 'F' where " + gf().SQLLower + "(name) = " +
                       Quoted("pageiv" + LowerCase(iviewname)),
                   "", "", false);
  // Every role was tried; the ones that failed are the caller's to know.
  if (!accessErrors_.empty()) throw QvException(accessErrors_);
}

void TCreateIviewStructure::StoreDependencies() { StoreReportDependencies(Qvpro, enode); }

pugi::xml_node TCreateIviewStructure::FindParamNode(const std::string& name) const {
  return FindReportParamNode(enode, name);
}

// Appends the failures instead of throwing, so that SaveIview can finish the page and the mirror
// before it reports them.
void TCreateIviewStructure::SavetoUserAccess() { accessErrors_ += SaveReportUserAccess(Qvpro, iviewname); }

void TCreateIviewStructure::CreatePageXML() { CreateReportPage(Qvpro, iviewname, iviewCap, accessErrors_); }

bool TCreateIviewStructure::CheckIviewExists(const std::string& name) { return ReportExists(Qvpro, name); }

// Compares the name as given, without lowering it, so callers pass the spelling used for creating
// the page: "PageIv" followed by the report name.
bool TCreateIviewStructure::CheckPageExist(const std::string& page) {
  gf().DoDebug.Msg("CheckPageExist module starts");
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  OpenOn(*ds, "select name from qvpages where name=" + Quoted(page));
  const bool found = !ds->isempty();
  ds->close();
  gf().DoDebug.Msg("CheckPageExist module ends");
  return found;
}

// ---- Reading

void TCreateIviewStructure::LoadPageProps() {
  // Without a row in dwb_iviews the three fields keep their present values. Only the page flag is
  // lowered; the menu texts keep their case for the reader of the definition.
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  OpenOn(*ds, "select * from dwb_iviews where name= " + Quoted(iviewname));
  if (!ds->isempty()) {
    sCreateIvwDefaultPage = LowerCase(DesignText(*ds, "pagecreate"));
    ivwMenuPos = DesignText(*ds, "menuposition");
    ivwMenuPath = DesignText(*ds, "menulist");
  }
  ds->close();
}

// Returns the definition as XML text. A failure inside the try block ends in an empty result with
// the reason in errormsg, so callers have to look at errormsg rather than expect an exception.
std::string TCreateIviewStructure::ReadIviewDef(const std::string& sIviewName) {
  gf().DoDebug.Msg("ReadIviewDef method starts");
  std::string result;
  // Keeps the stored actions out of the text. WriteIviewDef adds them again from the stored
  // definition.
  bSkipActionNodePreparation = true;
  LoadPropertyTemplate();
  try {
    ivxml = std::make_unique<pugi::xml_document>();
    ivxml->load_string("<root pform=\"yes\"></root>");
    // enode is a handle into ivxml and is valid only as long as that document lives, so it is set
    // anew whenever ivxml is replaced.
    enode = ivxml->document_element();
    iviewname = sIviewName;
    vxds = Qvpro->dbm->GetXDS();
    dxds = Qvpro->dbm->GetXDS();
    vxds->SetBuffered(true);
    dxds->SetBuffered(true);
    // Without its main design row there is no report: the template's
    // defaults alone are no definition to hand out.
    OpenOn(*vxds, "select iname from " + TblPrefix + "iviewmain where iname = " + Quoted(iviewname));
    const bool designed = !vxds->isempty();
    vxds->close();
    if (!designed) throw QvException("Iview(" + iviewname + ") details not found.");
    LoadNodes();
    LoadPageProps();
    // These values live outside the design nodes, so they travel in an extra temp node.
    // WriteIviewDef takes the caption, the default page and the include-page flag back from it.
    pugi::xml_node temp = enode.append_child("temp");
    for (const auto& [name, value] : {std::pair{"iviewcaption", iviewCap}, std::pair{"menupos", ivwMenuPos},
                                      std::pair{"menupath", ivwMenuPath},
                                      std::pair{"defpage", sCreateIvwDefaultPage},
                                      std::pair{"includepage", sIncludePage}})
      temp.append_child(name).text().set(value.c_str());
    std::ostringstream out;
    ivxml->save(out, "", pugi::format_raw);
    result = out.str();
  } catch (const std::exception& e) {
    errormsg = e.what();
    result.clear();
  }
  // Reached after success and after a caught failure alike, so later builds with this object
  // prepare action nodes again.
  bSkipActionNodePreparation = false;
  // Either data set may still be null if the failure came before its creation, hence the test
  // before closing.
  for (auto* ds : {&vxds, &dxds})
    if (*ds) (*ds)->close(), ds->reset();
  gf().DoDebug.Msg("ReadIviewDef method ends.");
  return result;
}

// ---- Writing

void TCreateIviewStructure::GetStructProperties(const std::string& name, std::string& defaultPage) {
  gf().DoDebug.Msg("GetStructProperties starts...");
  try {
    std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
    OpenOn(*ds, "select * from dwb_iviews where " + gf().SQLLower + "(\"name\")=" + Quoted(LowerCase(name)));
    // Without a row, defaultPage keeps the value the caller put in, and the caption and menu
    // fields stay unchanged.
    if (!ds->isempty()) {
      iviewCap = DesignText(*ds, "caption");
      ivwMenuPos = LowerCase(DesignText(*ds, "menuposition"));
      ivwMenuPath = LowerCase(DesignText(*ds, "menulist"));
      defaultPage = DesignText(*ds, "pagecreate");
      // A flag left here would override the pagecreate value just read, because WriteIviewDef lets
      // a true include-page flag win.
      sIncludePage.clear();
    }
    ds->close();
  } catch (const std::exception& e) {
    gf().DoDebug.Msg(std::string("Error in GetStructProperties ") + e.what());
    throw QvException(e.what());
  }
  gf().DoDebug.Msg("GetStructProperties ends.");
}

// Parses and publishes a definition received as text. Failures are put into errormsg and not
// thrown, so callers must check it after the call.
void TCreateIviewStructure::WriteIviewDef(const std::string& sIviewName, const std::string& sDefaultPage,
                                          const std::string& sStructXML) {
  gf().DoDebug.Msg("WriteIviewDef method starts");
  if (Trim(sStructXML).empty()) {
    // No caller may answer success for nothing written.
    gf().DoDebug.Msg("Structure xml is empty.");
    errormsg = "Structure xml is empty.";
    return;
  }
  try {
    // Before any statement: the database would refuse it at the first write.
    RefuseDefinitionNotUtf8(sStructXML, "The report definition of " + sIviewName);
    // An empty answer means the name is accepted; otherwise the text is the reason, and nothing
    // has been written yet.
    if (const std::string refused = ReportNameRefusal(*Qvpro, sIviewName); !refused.empty())
      throw QvException(refused);
    vxds = Qvpro->dbm->GetXDS();
    vxds->SetBuffered(true);
    ivwMenuPos.clear();
    ivwMenuPath.clear();
    iviewname = sIviewName;
    try {
      // Has to be read before SaveIview overwrites the definition. stored_ is a member because
      // actnode points into that document, which must outlive AddActionNodes.
      stored_ = Qvpro->GetStructure("iviews", sIviewName, "", "");
      if (stored_ && stored_->document_element()) actnode = stored_->document_element().child("actions");
    } catch (const std::exception&) {
      // No readable stored definition: no actions to keep.
    }
    ivxml = std::make_unique<pugi::xml_document>();
    std::string error;
    if (!LoadXmlWithin(*ivxml, sStructXML, RequestXmlLimits(), error)) throw QvException(error);
    if (!ivxml->document_element()) throw QvException("The structure xml has no root element");
    enode = ivxml->document_element();
    // Text from ReadIviewDef carries no actions, so without this step writing it back would lose
    // the stored ones.
    AddActionNodes();
    std::string defaultPage = sDefaultPage;
    const bool formService = gf().CallService == "NexoTStruct";
    // When publishing outside the form service the design row decides. Otherwise the temp node
    // does, if there is one; without it the sDefaultPage argument stands.
    if (bIsPublishStructure && !formService) {
      GetStructProperties(sIviewName, defaultPage);
    } else if (pugi::xml_node temp = enode.child("temp")) {
      iviewCap = temp.child("iviewcaption").text().get();
      defaultPage = temp.child("defpage").text().get();
      sIncludePage = temp.child("includepage").text().get();
    }
    // With defpage "F" and includepage "TRUE", defaultPage becomes "TRUE", which is no false flag,
    // so the page is not hidden.
    if (IsTrueFlag(sIncludePage)) defaultPage = sIncludePage;
    SaveIview(defaultPage);
    // SaveIview creates a missing page but does not touch the caption of an existing one, so a
    // changed caption is carried over here.
    if (CheckPageExist("PageIv" + iviewname))
      Qvpro->ExecSQL("update qvpages set caption = " + Quoted(iviewCap) + " where " + gf().SQLLower +
                         "(name) = " + Quoted("pageiv" + LowerCase(iviewname)),
                     "", "", false);
  } catch (const std::exception& e) {
    errormsg = e.what();
  }
  if (vxds) vxds->close(), vxds.reset();
  gf().DoDebug.Msg("WriteIviewDef method ends.");
}

}  // namespace qv
