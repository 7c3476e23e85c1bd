// TCreateStructure: the master-detail map nodes of a form from vw_mdmap, one
// node per map appended to the document's root.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

// The designer stores the master form as "<caption> (<transid>)": the text
// after the first "(" without its last character (the closing bracket). The
// last character is dropped whole, never half a UTF-8 sequence.
std::string MasterTransid(const std::string& value) {
  const size_t open = value.find('(');
  std::string id = open == std::string::npos ? value : value.substr(open + 1);
  while (!id.empty() && (static_cast<unsigned char>(id.back()) & 0xC0) == 0x80) id.pop_back();
  if (!id.empty()) id.pop_back();
  return id;
}

}  // namespace

void TCreateStructure::AddMDMapNodes() {
  Trace("AddMDMapNodes starts");
  std::string map;
  TXDS& ds = *DXDS;
  try {
    OpenBound(ds, "select * from vw_mdmap where " + gf().SQLLower + "(stransid)=:stransid", {LowerCase(FName)});
    // The form service's older node keeps the catalogue's MasterFieldDec.
    const bool writesDecimals = !FormService();
    for (ds.first(); !ds.eof(); ds.next()) {
      map = Column(ds, "name");
      CheckElementName("MDMap", map);
      pugi::xml_node md = enode.append_child(map.c_str());
      CopyTemplateChildren("mdmap", md);
      md.append_attribute("cat") = "mdmap";
      const std::string extended = Column(ds, "extended");
      SetChild(md, "a1", map);
      SetChild(md, "a2", Column(ds, "caption"));
      SetChild(md, "a16", TrueFalse(extended));
      SetChild(md, "a3", MasterTransid(Column(ds, "mastertransaction")));
      SetChild(md, "a4", Column(ds, "masterfield"));
      SetChild(md, "a5", Column(ds, "detailfield"));
      SetChild(md, "a6", Column(ds, "mastersearchfield"));
      SetChild(md, "a7", Column(ds, "detailsearchfield"));
      SetChild(md, "a8", Column(ds, "mastertable"));
      SetChild(md, "a9", Column(ds, "updatetype"));
      SetChild(md, "a11", Column(ds, "controlfield"));
      if (writesDecimals) SetChild(md, "a14", Column(ds, "masterfielddec"));
      SetChild(md, "a12", TrueFalse(Column(ds, "append")));
      SetChild(md, "a13", TrueFalse(Column(ds, "initondel")));
      SetChild(md, "a17", TrueFalse(Column(ds, "onapprove")));
      SetChild(md, "a18", TrueFalse(Column(ds, "onreject")));
      SetChild(md, "a59", Trim(Column(ds, "purpose")));
      if (LowerCase(extended) == "true") SetChild(md, "a15", Column(ds, "maptext"));
    }
    ds.close();
  } catch (...) {
    ds.close();
    errstr = CutMessage(NamedFailure(CurrentFailureText(), "MDMap(" + map + ")"));
    throw QvException("MDMap(" + map + ") - " + errstr, CurrentFailureDetail());
  }
  Trace("AddMDMapNodes ends");
}

}  // namespace qv
