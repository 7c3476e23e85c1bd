// TCreateStructure: the form's menu page in qvpages: its folder from the
// designer's menu position, its creation or new caption, its order, level
// and icon. Captions and menu paths come from a client's design, so every
// value is bound.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uAutoPageCreate.h"

namespace qv {

namespace {

// The last "\"-separated component of a menu path.
std::string LastComponent(const std::string& path) {
  // "\sales\masters" gives "masters"; a path without a backslash comes back whole, and one ending
  // in a backslash gives "".
  const size_t at = path.rfind('\\');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Accepts an optional sign followed by digits: " -12 " gives "-12", while "", "+" and "1.5" give
// "0". The number stays text, so a long one cannot overflow.
std::string WholeNumberOrZero(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return "0";
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i == t.size()) return "0";
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return "0";
  return t;
}

}  // namespace

// Needs FName, menupos and menulist set beforehand. Besides the folder it fills OrdNum and,
// through GetPageOrder's reference, LvlNum. A menupos matching no branch leaves FolderName as it
// was.
void TCreateStructure::SetPageFolder() {
  OrdNum = GetPageOrder(FName, LvlNum);
  const std::string& L = gf().SQLLower;
  if (menupos == "default") {
    FolderName = "Default";
  } else if (menupos == "add under") {
    if (menulist.find('\\') != std::string::npos) {
      OpenBound(*MXDS, "select name from qvpages where " + L + "(caption)=:caption",
                {LowerCase(LastComponent(menulist))});
      // The chosen entry itself becomes the parent. When no page has that caption, FolderName is
      // left alone, without the fallback the insert branch has.
      if (!MXDS->isempty()) FolderName = MXDS->fieldbyname("name").AsString();
      MXDS->close();
    } else {
      FolderName = "Default";
    }
  } else if (menupos == "insert after" || menupos == "insert before") {
    // The search starts at 1 so that a leading backslash does not count: "\invoice" is a top-level
    // entry and gives "Default", while "\sales\invoice" has a second backslash and is looked up.
    if (menulist.size() > 1 && menulist.find('\\', 1) != std::string::npos) {
      OpenBound(*MXDS, "select parent from qvpages where " + L + "(caption)=:caption",
                {LowerCase(LastComponent(menulist))});
      // The new page becomes a sibling, so it takes the neighbour's parent, not its name.
      if (!MXDS->isempty()) FolderName = MXDS->fieldbyname("parent").AsString();
      MXDS->close();
      // Reached with an empty name when the neighbour is itself top-level or was not found.
      if (FolderName.empty()) FolderName = "Default";
    } else {
      FolderName = "Default";
    }
  }
}

// Returns the order and hands back the level through `levelno`; both are "0" when the page does
// not exist. It opens its own dataset, so MXDS is left undisturbed.
std::string TCreateStructure::GetPageOrder(const std::string& name, std::string& levelno) {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  OpenBound(*ds, "select ordno,levelno from qvpages where " + gf().SQLLower + "(name) = :name",
            {LowerCase("pagets" + name)});
  std::string order = "0";
  levelno = "0";
  if (!ds->isempty()) {
    order = WholeNumberOrZero(ds->fieldbyname("ordno").AsString());
    levelno = WholeNumberOrZero(ds->fieldbyname("levelno").AsString());
  }
  ds->close();
  return order;
}

// Compares the name as passed, without lower-casing it in the query, and gives "" when there is no
// such page.
std::string TCreateStructure::GetPageIcon(const std::string& pagename) {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  OpenBound(*ds, "select icon from qvpages where name = :name", {pagename});
  const std::string icon = ds->isempty() ? std::string() : ds->fieldbyname("icon").AsString();
  ds->close();
  return icon;
}

// A failed query throws instead of reading as "no page", which would lead a caller to create one.
// MXDS is shared with SetPageFolder, so it is closed on both paths.
bool TCreateStructure::PageExists(const std::string& name) {
  try {
    OpenBound(*MXDS, "select name from qvpages where " + gf().SQLLower + "(name) = :name",
              {"pagets" + LowerCase(name)});
    const bool exists = !MXDS->isempty();
    MXDS->close();
    return exists;
  } catch (...) {
    MXDS->close();
    errstr = CutMessage(NamedFailure(CurrentFailureText(), "The page check"));
    throw QvException(errstr, CurrentFailureDetail());
  }
}

void TCreateStructure::UpdatePageCaption() {
  Qvp->ExecSQL("update qvpages set caption = :caption where " + gf().SQLLower + "(name) = :name",
               std::vector<std::string>{FCaption, "pagets" + LowerCase(FName)}, "cc", false);
}

// Access is removed under two names, for a form "PageTs" + name and "ts_" + name, for an iview
// "PageIv" and "iv_".
void TCreateStructure::RemovePageAccess(const std::string& stype, const std::string& name) {
  TAutoPageCreate page;
  page.Qvp = Qvp;
  page.dtopint = dtopint;
  page.stype = stype;
  page.bSkipUserAccessDelOnWriteDef = bSkipUserAccessDelOnWriteDef;
  // Read before CreatePage saves the page, because UpdatePageOrder later writes tsIcon back into
  // the row.
  tsIcon = GetPageIcon("PageTs" + name);
  const bool report = stype == "iview";
  page.pname = (report ? "PageIv" : "PageTs") + name;
  page.RemoveUserAccess();
  page.pname = (report ? "iv_" : "ts_") + name;
  page.RemoveUserAccess();
}

void TCreateStructure::CreatePage() {
  RemovePageAccess("tstruct", FName);
  TAutoPageCreate page;
  page.Qvp = Qvp;
  page.stype = "tstruct";
  page.name = FName;
  page.caption = FCaption;
  page.dtopint = dtopint;
  PageCaption = FCaption;
  // "Default", an empty folder and any folder named like it give a top-level page.
  if (LowerCase(FolderName).find("default") == std::string::npos) page.ParentName = FolderName;
  page.bSkipUserAccessDelOnWriteDef = bSkipUserAccessDelOnWriteDef;
  page.SavePageXML();
  // A top-level page is finished at this point; one under a folder also goes through the importer.
  if (!page.ParentName.empty()) {
    pugi::xml_node r = page.GetPageXML().document_element();
    // Overwrites an attribute that is already there, so none appears twice.
    auto set = [&](const char* attr, const std::string& value) {
      pugi::xml_attribute a = r.attribute(attr);
      if (!a) a = r.append_attribute(attr);
      a.set_value(value.c_str());
    };
    set("name", "PageTs" + FName);
    set("caption", FCaption);
    set("ptype", "p");
    set("pgtype", "t" + FName);
    // A deep copy, since `page` and its document end with this method.
    auto copy = std::make_shared<pugi::xml_document>();
    copy->reset(page.GetPageXML());
    if (!FImportDiff) CreateImporters();
    FImportDiff->ImportAutoPage(FName, copy);
  }
}

// An order found earlier is kept only for the "default" position. Otherwise, or when it is "0"
// because the page did not exist yet, order and level are read again from the page row.
void TCreateStructure::UpdatePageOrder() {
  if (OrdNum == "0" || OrdNum.empty() || menupos != "default") OrdNum = GetPageOrder(FName, LvlNum);
  // The type letters "nncc" stand one per value, in the order of the vector.
  Qvp->ExecSQL("update qvpages set ordno = :ordno, levelno = :levelno, icon = :icon where " + gf().SQLLower +
                   "(name) = :name",
               std::vector<std::string>{OrdNum, LvlNum, tsIcon, "pagets" + LowerCase(FName)}, "nncc", false);
}

}  // namespace qv
