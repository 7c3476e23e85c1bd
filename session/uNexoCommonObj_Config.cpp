// TNexoCommonObj: the advanced settings of qvpstructconfig that apply to the
// session's user for one structure.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"

namespace qv {

pugi::xml_node TNexoCommonObj::GetQvp_AdvanceConfigs(const std::string& stype,
                                                     const std::string& sname) {
  TGeneralFunctions& g = gf();
  try {
    if (g.inuserroles.empty()) MakeInUserRoles();
    // A user without roles matches no role row; "in ()" would fail the whole query.
    const std::string roles = g.inuserroles.empty() ? "''" : g.inuserroles;
    const std::string columns =
        "A.CONTEXT,A.SFIELD,A.ICOLUMN,A.SBUTTON,A.HLINK,A.PROPS,A.PROPSVAL,A.PROPVALUE2,";
    const std::string nullfn = g.SqlNull;
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(
        "SELECT A.STYPE,A.STRUCTNAME," + columns +
        "'SINGLE' as APPLYON FROM qvpstructconfig a, qvuserlevelgroups b  WHERE A.USERROLES IN (" +
        roles +
        ") AND B.QVUSERNAME = :uname  AND lower(a.stype) = :structure_type AND A.STRUCTNAME not "
        "in('ALL Reports','ALL Forms')  UNION  SELECT A.STYPE,A.STRUCTNAME," +
        columns + "'SINGLE' as APPLYON FROM qvpstructconfig a  WHERE " + nullfn +
        "(USERROLES, 'ALL') = 'ALL' AND lower(a.stype) = :structure_type AND structname = :sname "
        "AND A.STRUCTNAME not in('ALL Reports','ALL Forms')  UNION  SELECT A.STYPE, :sname "
        "STRUCTNAME," +
        columns + "'ALL' as APPLYON FROM qvpstructconfig a, qvuserlevelgroups b  WHERE A.USERROLES IN (" +
        roles +
        ") AND B.QVUSERNAME = :uname AND lower(a.stype) = :structure_type AND A.STRUCTNAME "
        "in('ALL Reports','ALL Forms')  UNION  SELECT A.STYPE, :sname STRUCTNAME," +
        columns + "'ALL' as APPLYON FROM qvpstructconfig a  WHERE " + nullfn +
        "(USERROLES, 'ALL') = 'ALL' AND lower(a.stype) = :structure_type AND A.STRUCTNAME "
        "in('ALL Reports','ALL Forms') order by STYPE,STRUCTNAME,PROPS,APPLYON DESC");
    q->parambyname("uname").SetAsString(g.username);
    q->parambyname("structure_type").SetAsString(LowerCase(stype));
    q->parambyname("sname").SetAsString(sname);
    q->open();
    if (q->isempty()) return {};
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node root = doc->append_child("qvconfig");
    for (q->first(); !q->eof(); q->next()) {
      pugi::xml_node row = root.append_child("row");
      for (size_t i = 0; i < q->FieldCount(); ++i) {
        const TXField field = q->Fields(i);
        row.append_child(field.FieldName().c_str()).text().set(field.AsString().c_str());
      }
    }
    XMLDoc = doc;
    return XMLDoc->document_element();
  } catch (const std::exception& e) {
    Trace("Error in advance config :  " + std::string(e.what()));
    return {};
  }
}

}  // namespace qv
