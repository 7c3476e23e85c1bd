// TBOM: building, revising and preparing bill-of-materials trees.
#include "expression/uBOM.h"

#include <algorithm>

#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uBatchUpdate.h"
#include "expression/uBizCalcLock.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Numbers bind as numbers (ids and order numbers are numeric columns), any
// other text as text.
// Names the statement does not use are passed over.
void Bind(TXDS& q, const char* name, const std::string& value) {
  // The comparison is exact against the lowercased name, so a name counts as used only if
  // GetParamNames lists it in lower case.
  const std::string wanted = LowerCase(name);
  const auto& names = q.GetParamNames();
  if (std::find(names.begin(), names.end(), wanted) == names.end()) return;
  double number = 0;
  if (TryTextToFloat(value, number)) q.parambyname(name).SetAsNumber(Trim(value));
  else q.parambyname(name).SetAsString(value);
}

bool IsTrue(const std::string& text) {
  const std::string v = LowerCase(Trim(text));
  return v == "1" || v == "t" || v == "true" || v == "y" || v == "yes";
}

}  // namespace

TBOM::TBOM() = default;
TBOM::~TBOM() = default;

void TBOM::Trace(const std::string& line) const { dbm->gf.DoDebug.Msg(line); }

// Buffered, because callers ask for RecordCount, go back to the first row and change the same
// tables while still stepping through the result.
std::unique_ptr<TXDS> TBOM::NewQuery(const std::string& sql) {
  auto q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  return q;
}

void TBOM::Exec(TXDS& q, const std::string& sql,
                std::initializer_list<std::pair<const char*, std::string>> params) {
  q.close();
  q.SetSqlText(sql);
  for (const auto& [name, value] : params) Bind(q, name, value);
  q.execsql();
}

void TBOM::ExplodeBOM() {
  // Taken before CreateBOM is read and held to the end of the scope, so it covers reading the
  // requests, rewriting bomtree and the use of bomtemp.
  TBizCalcLock lock(*dbm, "qv_bomtree");
  auto doc = GetBOMXML ? GetBOMXML() : qvp->GetBOMXML();
  // The node only points into doc, so doc has to outlive the loop. Without a document the node is
  // empty, its child lookups give empty nodes too, and BuildBOM or ReviseBOM returns early.
  const pugi::xml_node xml = doc ? doc->document_element() : pugi::xml_node();
  Trace(">>Executing Explode BOM");
  auto q1 = NewQuery("Select * from CreateBOM");
  auto q2 = NewQuery("delete from createbom where itemid=:id");
  q1->open();
  for (q1->first(); !q1->eof(); q1->next()) {
    const std::string itemId = q1->fieldbyname("itemid").AsString();
    if (LowerCase(Trim(q1->fieldbyname("bomaction").AsString())) == "new") BuildBOM(itemId, xml);
    else ReviseBOM(itemId, xml);
    // Runs even when the build returned early, so a request without a definition is not met again
    // by the next run.
    Exec(*q2, "delete from createbom where itemid=:id", {{"id", itemId}});
  }
}

// Walks the structure depth first without recursion. QList holds one open component query per
// level and parents the id each was opened for, so the two grow and shrink together. Rows are
// inserted a level at a time under provisional numbers, while ords collects those numbers in tree
// order for the final renumbering. The early returns come before the delete, so a missing
// definition leaves the item's old tree in place.
void TBOM::BuildBOM(const std::string& ItemId, pugi::xml_node xml) {
  const pugi::xml_node xbom = xml.child("xbom");
  if (!xbom) return Trace("Unable to find the xbom node in XML");
  if (!xbom.child("createbom")) return Trace("Unable to find the createbom node in xbom Node");
  const std::string S = ChildText(xbom, "createbom");
  Trace("id - " + ItemId);
  work = NewQuery("");
  Exec(*work, "delete from bomtree where bomid=:id", {{"id", ItemId}});

  std::string parent = ItemId;
  int N = 0;
  size_t P = 0;
  // The two zeros are end markers and the order numbers go between them; P is the index in ords of
  // the row the walk stands on.
  ords = {"0", "0"};
  bool cyc = false;
  const auto traceParams = [&](size_t level) {
    Trace("prmparentid - " + parent);
    Trace("prmorderno - " + std::to_string(N));
    Trace("prmbomid - " + ItemId);
    Trace("prmlevelno - " + std::to_string(level));
  };
  const auto openLevel = [&](size_t level) {
    auto q = NewQuery(S);
    Bind(*q, "prmparentid", parent);
    Bind(*q, "prmorderno", std::to_string(N));
    Bind(*q, "prmbomid", ItemId);
    Bind(*q, "prmlevelno", std::to_string(level));
    q->open();
    QList.push_back(std::move(q));
  };
  traceParams(1);
  openLevel(1);
  parents = {ItemId};
  for (;;) {
    TXDS* Q = QList.back().get();
    const size_t L = QList.size() - 1;
    if (!Q->isempty()) {
      traceParams(L + 1);
      // The same select runs again as the source of the insert, so parent and N must still be
      // those the open query was bound with; N moves on only afterwards.
      Exec(*work, "Insert into bomtree " + S,
           {{"prmparentid", parent}, {"prmorderno", std::to_string(N)}, {"prmbomid", ItemId},
            {"prmlevelno", std::to_string(L + 1)}});
      N += static_cast<int>(Q->RecordCount());
      ++P;
      // A level's numbers go in directly behind its parent's. For 100 with components 1 and 2, and
      // 1 with 11 and 12, ords goes from 0,1,2,0 to 0,1,3,4,2,0, which is already the depth-first
      // order.
      size_t at = P;
      for (Q->first(); !Q->eof(); Q->next())
        ords.insert(ords.begin() + static_cast<long>(at++), Q->fieldbyname("orderno").AsString());
      Q->first();
      // The first row is followed whatever its hasbom says; if it has no components, the query
      // opened for it is empty and the other branch climbs back.
      parent = Q->fieldbyname("childid").AsString();
    } else {
      bool descend = false;
      while (!descend) {
        // Closes the finished level and steps the one above to its next row. At the end of that
        // level the loop climbs further, and an empty QList ends the walk.
        QList.pop_back();
        parents.pop_back();
        if (QList.empty()) break;
        Q = QList.back().get();
        Q->next();
        if (Q->eof()) continue;
        ++P;
        // Leaving the level here relies on the query listing rows with hasbom first. In a level of
        // 4 left at its second row (RecNo 1), P moves on by 4 - 1 - 1 = 2, to the last row.
        if (!IsTrue(Q->fieldbyname("hasbom").AsString())) {
          // The rest of this level is left without descending; its rows keep
          // their places in ords, so the position moves past them.
          P += Q->RecordCount() - 1 - Q->Result()->RecNo();
          continue;
        }
        parent = Q->fieldbyname("childid").AsString();
        descend = true;
      }
      if (!descend) break;
    }
    // parents holds the open path only, so a component used in two branches passes, while one that
    // contains itself stops the walk. Its row is already in bomtree by then.
    if (std::find(parents.begin(), parents.end(), parent) != parents.end()) {
      Trace("Cyclic reference encountered in BOMTree. Parent Id " + parent);
      cyc = true;
      break;
    }
    traceParams(QList.size());
    openLevel(QList.size());
    parents.push_back(parent);
  }
  if (!cyc) {
    // Line i takes the number -i (the numbers the levels' query gave are
    // distinct: it numbers on from the last).
    std::vector<std::string> oldNumbers, newNumbers;
    for (size_t i = 1; i + 1 < ords.size(); ++i) {
      oldNumbers.push_back(ords[i]);
      newNumbers.push_back(std::to_string(-static_cast<long>(i)));
    }
    Trace("renumbering " + std::to_string(oldNumbers.size()) + " lines of bomid " + ItemId);
    BatchedUpdate(*work, "bomtree", "orderno", oldNumbers, {"orderno"}, {newNumbers}, "bomid = :bomid",
                  [&](TXDS& q) { Bind(q, "bomid", ItemId); });
    Exec(*work, "update bomtree set orderno = abs(orderno) where orderno < 0", {});
  }
  QList.clear();
  ords.clear();
  parents.clear();
}

// Adds components to an existing tree. The rows of revisemod go in first; then, for each of the C
// new components, bomtemp gathers its line and its own tree, which are spliced into the item's
// tree. Last, the trees that use the item are updated.
void TBOM::ReviseBOM(const std::string& ItemId, pugi::xml_node xml) {
  const pugi::xml_node xbom = xml.child("xbom");
  if (!xbom) return Trace("xbom tag is not found in xml doc");
  if (!xbom.child("revisemod")) return Trace("<revisemod> tag is not found in <xbom> node");
  if (!xbom.child("revisecount")) return Trace("<revisecount> tag is not found in <xbom> tag");
  if (!xbom.child("revisenew")) return Trace("<revisenew> tag is not found in <xbom> tag");
  auto st = NewQuery("");
  Exec(*st, "Insert into bomtree " + ChildText(xbom, "revisemod"), {{"parentid", ItemId}});
  Exec(*st, "update bomtree set orderno=abs(orderno) where orderno<0 and bomid=:itemid",
       {{"itemid", ItemId}});
  auto counter = NewQuery(ChildText(xbom, "revisecount"));
  Bind(*counter, "parentid", ItemId);
  counter->open();
  const int C = static_cast<int>(counter->RecordCount());
  // The places opened up by earlier rounds, added to the order numbers revisenew gives. With f =
  // 3, sum = 0 and a component tree of 2 lines, the component stays at 3, its lines get 4 and 5, o
  // is 3, old lines from 3 on move to 6 on, and sum becomes 3.
  int sum = 0;
  for (int i = 1; i <= C; ++i) {
    Exec(*st, "delete from bomtemp", {});
    Exec(*st, "insert into bomtemp " + ChildText(xbom, "revisenew"),
         {{"parentid", ItemId}, {"rno", std::to_string(i)}});
    auto q1 = NewQuery("select * from bomtemp");
    q1->open();
    if (q1->isempty()) continue;
    const int f = static_cast<int>(q1->fieldbyname("orderno").AsInteger());
    const std::string k = q1->fieldbyname("childid").AsString();
    Exec(*st, "update bomtemp set orderno = orderno + :uorderno", {{"uorderno", std::to_string(sum)}});
    Exec(*st, "insert into bomtemp select * from bomtree where bomid = :prmbomid", {{"prmbomid", k}});
    const int o = RenumberTemp(k, sum + f);
    // The component's lines are told apart from its own line by bomid, so their level has to be
    // raised before the next statement moves them to the item.
    Exec(*st, "update bomtemp set levelno = levelno+1 where bomid = :childid", {{"childid", k}});
    Exec(*st, "update bomtemp set bomid = :bomid where bomid = :childid",
         {{"bomid", ItemId}, {"childid", k}});
    // The gap is opened before bomtemp is copied in, or the new lines would be shifted too.
    Exec(*st,
         "update bomtree set orderno = orderno + :uorderno where bomid = :bomid and orderno >= "
         ":porderno",
         {{"uorderno", std::to_string(o)}, {"bomid", ItemId}, {"porderno", std::to_string(sum + f)}});
    Exec(*st, "insert into bomtree select * from bomtemp", {});
    sum += o;
  }
  auto users = NewQuery("Select ParentId as ChangeBOM from ApplyRevisions where bomid = :itemid");
  Bind(*users, "itemid", ItemId);
  users->open();
  // Rows of ApplyRevisions name the trees to update; with none, each tree that has a line for the
  // item is taken.
  if (users->isempty()) {
    users = NewQuery("Select BOMID as ChangeBOM from BOMTree where ChildId = :itemid");
    Bind(*users, "itemid", ItemId);
    users->open();
  }
  for (users->first(); !users->eof(); users->next())
    ApplyRevision(users->fieldbyname("changebom").AsString(), ItemId, 0);
}

// Gives the lines of one bomid in bomtemp the numbers from start + 1 on. The result is the row
// count plus 1 for the component's own line; versions sharing a number are counted separately, so
// it can exceed the numbers used.
int TBOM::RenumberTemp(const std::string& bomid, int start) {
  auto rows = NewQuery("select * from bomtemp where BOMId = :prmbomid order by orderno");
  Bind(*rows, "prmbomid", bomid);
  rows->open();
  auto st = NewQuery("");
  int n = start + 1;
  const size_t count = rows->RecordCount();
  for (rows->first(); !rows->eof();) {
    const std::string parent = rows->fieldbyname("parentid").AsString();
    const std::string child = rows->fieldbyname("childid").AsString();
    Exec(*st,
         "update bomtemp set orderno = :prmuord where bomid = :prmbomid and parentid = "
         ":prmparentid and childid = :prmchildid and orderno = :prmord",
         {{"prmuord", std::to_string(n)}, {"prmbomid", bomid}, {"prmparentid", parent},
          {"prmchildid", child}, {"prmord", rows->fieldbyname("orderno").AsString()}});
    rows->next();
    // Another dated version of the same line keeps the same number.
    if (rows->eof() || rows->fieldbyname("parentid").AsString() != parent ||
        rows->fieldbyname("childid").AsString() != child)
      ++n;
  }
  return static_cast<int>(count) + 1;
}

void TBOM::ApplyRevision(const std::string& ChangeBOM, const std::string& ItemId, int RCount) {
  auto st = NewQuery("");
  Exec(*st, "delete from bomtemp", {});
  auto lines = NewQuery("Select * from BOMTree where BOMId = :BOMId and ChildId = :ItemId");
  Bind(*lines, "BOMId", ChangeBOM);
  Bind(*lines, "ItemId", ItemId);
  lines->open();
  for (lines->first(); !lines->eof(); lines->next()) {
    const int s = static_cast<int>(lines->fieldbyname("orderno").AsInteger());
    const int v = static_cast<int>(lines->fieldbyname("levelno").AsInteger());
    Exec(*st, "Insert into bomtemp select * from bomtree where BOMId = :Itemid", {{"Itemid", ItemId}});
    auto end = NewQuery(
        "Select Min(OrderNo) As MaxOrd from BOMTree where BOMId = :BomId and OrderNo > :StartOrder "
        "and LevelNo <= :LevelNo");
    Bind(*end, "BomId", ChangeBOM);
    Bind(*end, "StartOrder", std::to_string(s + 1));
    Bind(*end, "LevelNo", std::to_string(v));
    end->open();
    int e = static_cast<int>(end->isempty() ? 0 : end->Fields(0).AsInteger()) - 1;
    if (e < 0) e = 32000;
    Exec(*st,
         "Delete from BOMTree where BOMId = :Bomid and OrderNo >= :StartOrder and OrderNo <= "
         ":EndOrder",
         {{"Bomid", ChangeBOM}, {"StartOrder", std::to_string(s + 1)}, {"EndOrder", std::to_string(e)}});
    Exec(*st, "Update BOMTree Set OrderNo = OrderNo + :RCount where BOMId = :BOMId and OrderNo > :EndOrder",
         {{"RCount", std::to_string(RCount)}, {"BOMId", ChangeBOM}, {"EndOrder", std::to_string(e)}});
    // The item's numbers and levels count from its own root, so the line's are added: a component
    // at 2, level 1, under a line at 5, level 2, becomes 7 at level 3.
    Exec(*st,
         "Update BOMTemp set OrderNo = :StartOrder + OrderNo, BOMId = :BOMId, LevelNo = LevelNo + "
         ":ParentLevel",
         {{"StartOrder", std::to_string(s)}, {"BOMId", ChangeBOM}, {"ParentLevel", std::to_string(v)}});
    Exec(*st, "insert into bomtree select * from bomtemp", {});
    Exec(*st, "delete from bomtemp", {});
  }
}

void TBOM::PrepareBOM(const std::string& TableName, const std::string& Itemid,
                      TDateTime EffectiveDate) {
  // Leading blanks and letter case do not matter, and a text shorter than six characters, such as
  // the id 300, simply goes the single-item way.
  if (LowerCase(Trim(Itemid).substr(0, 6)) != "select")
    return PrepareItemBOM(TableName, Itemid, EffectiveDate);
  const std::string sql = OnReplaceTempTable ? OnReplaceTempTable(Itemid) : Itemid;
  auto items = NewQuery(sql);
  items->open();
  for (items->first(); !items->eof(); items->next())
    PrepareItemBOM(TableName, items->Fields(0).AsString(), EffectiveDate);
}

}  // namespace qv
