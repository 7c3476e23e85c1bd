/*
 * Builds the SQL text of a record search in one pass through GetSQL, and runs only the lookup of
 * the stored search definition itself. Requested names are resolved first, then a stored
 * definition may replace that column list, and the search field joins last so that neither step
 * can drop it. The steps share ViewFields and fld, so their order matters. The caller sets sdef,
 * Qvp and Parser before the call.
 */
#include "services/form/uSearchVal.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uFrameSQL.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

TSearchVal::TSearchVal() = default;
TSearchVal::~TSearchVal() = default;

// Clears fld before looking, so a failed lookup leaves null rather than the previous match; the
// first matching field wins.
TFld* TSearchVal::FindViewField(const std::string& name) {
  fld = nullptr;
  if (name.empty()) return nullptr;
  for (const auto& f : sdef->flds)
    if (SameText(f->Caption, name) || SameText(f->FieldName, name)) {
      fld = f.get();
      break;
    }
  return fld;
}

void TSearchVal::ReadSearchDef() {
  TGeneralFunctions& g = Qvp->dbm->gf;
  std::unique_ptr<TXDS> q = Qvp->dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText("Select * from searchdef where transid=:t and (username=:u or username = :uall or userlevel < 3) "
                "order by userlevel desc");
  q->AssignParam(0, sdef->Transid, "c");
  q->AssignParam(1, g.username, "c");
  q->AssignParam(2, "all", "c");
  q->open();
  if (!q->isempty()) {
    // Rows come highest userlevel first, so only the top one counts.
    q->first();
    const std::string props = q->fieldbyname("props").AsString();
    Slist.SetText(props);
    if (g.DoDebug.Msg) g.DoDebug.Msg("SList Test : " + props);
    if (!props.empty()) {
      ViewFields.Clear();
      // Column and width lines alternate from index 3: seven lines give the pairs 3/4 and 5/6,
      // while six leave index 5 without a width and raise.
      for (size_t i = 3; i < Slist.Count(); i += 2) {
        if (i + 1 >= Slist.Count())
          throw QvException("The search definition of " + sdef->Transid + " has a column without a width");
        ViewFields.Add(Slist[i]);
        Colwids.Add(Slist[i + 1]);
      }
    }
  }
  q->close();
}

std::string TSearchVal::GetSQL() {
  searchCondition.clear();
  if (sdef->XML()) {
    const pugi::xml_node a19 = sdef->XML()->document_element().first_child().child("a19");
    for (pugi::xml_node c : a19.children()) searchCondition += c.type() == pugi::node_element ? c.text().get() : c.value();
  }
  ViewFields.Clear();
  // The first empty item ends the list; unmatched names are skipped but still reset fld.
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(sflds, i);
    if (item.empty()) break;
    if (FindViewField(item)) ViewFields.Add(item);
  }
  SearchField = srchfld;
  ReadSearchDef();
  if (!SearchField.empty()) {
    bool listed = false;
    for (const std::string& v : ViewFields.Items()) listed = listed || SameText(v, SearchField);
    if (!listed) ViewFields.Add(SearchField);
    // The value is the request's: data wherever it goes; a column that
    // matched no field searches text.
    const char type = fld && !fld->DataType.empty() ? fld->DataType[0] : 'c';
    Parser->RegisterOutsideVar(SearchField, type, sval);
  }
  TFrameSQL frame(sdef, &ViewFields, SearchField, sval);
  frame.SearchCondition = searchCondition;
  frame.TransCondition = TransCondition;
  frame.Parser = Parser;
  frame.isaws = true;
  // fld still holds the result of the last requested item, since ReadSearchDef leaves it alone.
  if (fld && fld->SearchSQL && !Trim(fld->SearchSQL->Text()).empty()) return frame.FillCompanyParams(fld->SearchSQL->Text());
  return frame.FrameSQL();
}

}  // namespace qv
