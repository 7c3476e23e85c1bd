// TWorkflowRuntime: which workflow applies, its props, the reset of a step,
// the level a user (or his delegator) acts on and the pending roles of
// mandatory levels.
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

namespace {

// A role is among a list when it is one of its comma items, exactly.
bool Among(const std::string& role, const std::string& list) {
  // The added commas make both ends of an item count: "Head" is found in "Clerk,Head" but not in
  // "Heads,Clerk". Letter case and blanks count too.
  return ("," + list + ",").find("," + role + ",") != std::string::npos;
}

// Removes a second layer of escaping. pugixml has already decoded the text once, so a sign that
// was escaped twice in the stored script still arrives here as an entity.
std::string XmlUnescaped(std::string s) {
  const std::pair<const char*, const char*> map[] = {
      {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}, {"&apos;", "'"}, {"&quot;", "\""}};
  for (const auto& [from, to] : map) {
    std::string out;
    size_t pos = 0, hit;
    while ((hit = s.find(from, pos)) != std::string::npos) {
      out.append(s, pos, hit - pos).append(to);
      pos = hit + std::string(from).size();
    }
    s = out + s.substr(pos);
  }
  return s;
}

}  // namespace

// A document without a root element counts as not loaded, which is the state that DropProps and a
// failed load leave behind.
bool TWorkflowRuntime::PropsLoaded() const { return !wfXML.document_element().empty(); }

void TWorkflowRuntime::DropProps() { wfXML.reset(); }

// The first attachment that applies wins, in the order the query returns them. A row with a wkid
// and no condition applies at once, one with a condition only when it evaluates to T, and a row
// without a wkid lets a script name the workflow. When none applies, Wwkid and the props stay as
// they were.
bool TWorkflowRuntime::FindWorkflow(const std::string& transid) {
  // The cast needs the alias, because the rows are read below by the name wf_condition on every
  // engine.
  const std::string cond = DbType() == "ms sql" ? "cast(wf_condition as text) as wf_condition"
                                                : std::string("wf_condition");
  auto q = Open("select wkid," + cond + " from QvAttachWorkflow where " + Lower() +
                "(transid) = " + Q(LowerCase(transid)));
  // The props always follow the chosen workflow.
  auto choose = [&](const std::string& wkid) {
    if (wkid != Wwkid) DropProps();
    Wwkid = wkid;
    return true;
  };
  for (q->first(); !q->eof(); q->next()) {
    const std::string wkid = Trim(q->fieldbyname("wkid").AsString());
    const std::string condition = Trim(q->fieldbyname("wf_condition").AsString());
    if (!wkid.empty() && condition.empty()) return choose(wkid);
    if (!wkid.empty()) {
      if (Parser && Parser->Evaluate(condition) && UpperCase(Trim(Parser->Value)) == "T")
        return choose(wkid);
      continue;
    }
    std::stringstream memo;
    qvp_->dbm->ReadMemo("wf_condition", "QvAttachWorkflow",
                        Lower() + "(transid) = :transid", LowerCase(transid), "c", memo);
    std::string text = memo.str();
    // An empty root keeps the parse valid and has no child, so the row is passed over below.
    if (Trim(text).empty()) text = "<root></root>";
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    // The script lines are the children of the root's first child, not of the root itself.
    const pugi::xml_node lines = doc.document_element().first_child();
    if (!lines || !Parser) continue;
    TStringList script;
    for (pugi::xml_node l = lines.first_child(); l; l = l.next_sibling())
      script.Add(XmlUnescaped(l.child_value()));
    // Cleared before each script, so that a caption set for an earlier row is not taken for this
    // one's.
    Parser->RegisterVar("qvpworkflow", 'c', "");
    // The parser works on a pointer to the local script, so the former set has to be put back
    // before script goes out of scope.
    TStringList* before = Parser->ExprSet;
    Parser->ExprSet = &script;
    Parser->EvalExprSet(0);
    Parser->ExprSet = before;
    const std::string caption = Trim(Parser->GetVarValue("qvpworkflow"));
    if (caption.empty()) continue;
    // The script yields a caption while Wwkid holds a name. A caption that matches no workflow
    // moves on to the next row.
    const std::string name = GetWorkflowName(caption);
    if (!name.empty()) return choose(name);
  }
  return false;
}

std::string TWorkflowRuntime::GetWorkflowName(const std::string& caption) {
  auto q = Open("select name from qvworkflow where " + Lower() + "(caption) = " +
                Q(LowerCase(caption)));
  return q->isempty() ? std::string() : Trim(q->Fields(0).AsString());
}

// Succeeds only when the memo is not blank, parses and has a root element; the mail settings are
// read only then. Any failure empties wfXML, so PropsLoaded is false and a later caller tries the
// load again.
bool TWorkflowRuntime::LoadWorkflowProps(const std::string& wkid) {
  std::stringstream memo;
  qvp_->dbm->ReadMemo("props", "QvWorkFlow", "name = :name", wkid, "c", memo);
  const std::string text = memo.str();
  if (!Trim(text).empty() && wfXML.load_string(text.c_str()) && PropsLoaded()) {
    ReadMailSettings(wkid);
    return true;
  }
  wfXML.reset();
  Trace("Data is not available for workflow " + wkid);
  return false;
}

// Clears what one step gathered, in the registered variables and the fields alike. Wwkid and the
// loaded props are kept, so the next step of the same workflow need not read them again.
void TWorkflowRuntime::ResetRunState() {
  Reg("ToSaveTrans", 'c', "False");
  Reg("WF_Applevel", 'n', "0");
  Reg("WF_Status", 'c', "");
  Reg("WF_MaxLevel", 'n', "0");
  autoSteps_.clear();
  AutoLevel.clear();
  AutoComments.clear();
  AutoInt.clear();
  WRoles.clear();
  AppStatus.clear();
  ToBeSaved = false;
  LastNo = 0;
  OrphanEntry = AutoForwarded = LevelSkipped = false;
  AutoforwardedLevel = -1;
}

// Finds the first level after L whose roles include one of the groups, or L itself while only part
// of its roles is pending. With L 1, Level1 roles "A,B" and pending "B", a user in B gets 1; with
// pending "A,B" Level1 is passed over. It answers 0 when no level fits, and sets WappInt, bMndtry
// and WRoles on the way.
int TWorkflowRuntime::FindUserLevel(int L, const std::string& pending, const std::string& wkid,
                                    bool forBar, const std::string& groups) {
  WappInt = 0;
  bMndtry = false;
  int result = 0;
  const pugi::xml_node root = wfXML.document_element();
  if (root) {
    const int maxlvl = TextToInt(Trim(root.attribute("maxlevel").value()));
    int p = 0;
    for (pugi::xml_node level = root.first_child(); level; level = level.next_sibling()) {
      // Only elements advance p, so comments or text between the levels do not shift the positions
      // compared with L.
      if (level.type() != pugi::node_element) continue;
      ++p;
      const std::string roleAttr = level.attribute("role").value();
      bool holds = false;
      for (const std::string& r : SplitAt(roleAttr, ','))
        if (!r.empty() && Among(r, groups)) holds = true;
      if (!holds || !(p > L || (p == L && !pending.empty() && pending != roleAttr))) continue;
      const std::string name = level.name();
      int number = 0;
      // The number comes from the sixth and seventh characters of the element name: "Level12"
      // gives 12 and "Level3" gives 3.
      TryTextToInt(Trim(name.size() > 5 ? name.substr(5, 2) : std::string()), number);
      result = number;
      bMndtry = SameText(Trim(level.child_value("mndtry")), "y");
      if (bMndtry) {
        // GetCustomRoles looks at identifylist, so the list of this level has to be loaded first.
        LoadIdentifyList(level);
        if (!pending.empty())
          WRoles = pending;
        else
          WRoles = identifylist.IndexOf("custom") >= 0 ? GetCustomRoles(roleAttr) : roleAttr;
        // With the user's own roles taken out, an empty WRoles below means that nobody else has to
        // act on this level.
        RemoveUserRoles();
      }
      const pugi::xml_node a = level.child("actions");
      if (a) {
        const bool approve = std::string(a.attribute("approve").value()) == "y";
        const bool review = std::string(a.attribute("review").value()) == "y";
        // Approving gives 4 while something remains to be done and 1 when it finishes the
        // workflow. With maxlevel 3, approving Level2 gives 4; Level3 gives 4 while a mandatory
        // role is left and 1 once none is. Reviewing gives 2 in each case, and approve goes before
        // review.
        if (result < maxlvl) {
          if (approve) WappInt = 4; else if (review) WappInt = 2;
        } else if (!bMndtry || WRoles.empty()) {
          if (approve) WappInt = 1; else if (review) WappInt = 2;
        } else {
          if (approve) WappInt = 4; else if (review) WappInt = 2;
        }
      }
      break;
    }
    // A lookup for a delegator's groups never starts another one.
    if (result == 0 && groups == FUsergroup && !delegatorLookup_ &&
        ((!bMndtry && L < maxlvl) || (bMndtry && L <= maxlvl && !WRoles.empty())))
      result = GetDelegatorLevel(L, pending, wkid, forBar);
  }
  // When no level fits, the mandatory mark and the roles are taken from the first level.
  if (result == 0 && root.first_child() && !forBar) {
    const pugi::xml_node first = root.first_child();
    if (first.child("mndtry")) bMndtry = SameText(Trim(first.child_value("mndtry")), "y");
    WRoles = bMndtry ? std::string(first.attribute("role").value()) : std::string();
  } else if (forBar) {
    // The caller's pending roles go back into WRoles even when a level was found, replacing the
    // list the loop worked out.
    WRoles = pending;
  }
  return result;
}

// Tries the roles of each user who delegated to this one, one role at a time, through
// FindUserLevel. The highest level wins: delegators who reach 2 and 4 give 4.
int TWorkflowRuntime::GetDelegatorLevel(int L, const std::string& pending,
                                        const std::string& wkid, bool forBar) {
  int best = 0;
  delegatorLookup_ = true;
  // The flag is lowered by a destructor because FindUserLevel can throw, for instance when the
  // approver query is not set. A flag left up would block delegator lookups from then on.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delegatorLookup_};
  for (const std::string& user : SplitAt(GetDelegatedUsers(FUsername, "ToUser"), ',')) {
    if (user.empty()) continue;
    for (const std::string& role : SplitAt(RolesInForce(user), ',')) {
      if (role.empty()) continue;
      const int a = FindUserLevel(L, pending, wkid, forBar, role);
      if (a > 0 && a > best) {
        best = a;
        ProcessForDelegatedUser = true;
        break;
      }
    }
  }
  return best;
}

// Leaves in WRoles the full roles of level n when it is mandatory and nothing otherwise. Unlike
// FindUserLevel it does not take out the user's own roles.
bool TWorkflowRuntime::Checkmandatory(int n) {
  Trace("Checking mandatory for the level " + std::to_string(n));
  WRoles.clear();
  Trace("Finding level Level" + std::to_string(n) + " in Checkmandatory function");
  const pugi::xml_node level = LevelNode(n);
  if (!level || !level.child("mndtry")) return false;
  LoadIdentifyList(level);
  const bool mandatory = SameText(Trim(level.child_value("mndtry")), "y");
  if (mandatory) {
    const std::string roles = level.attribute("role").value();
    WRoles = identifylist.IndexOf("custom") >= 0 ? GetCustomRoles(roles) : roles;
  }
  Trace("Checking mandatory completed");
  return mandatory;
}

void TWorkflowRuntime::LoadIdentifyList(pugi::xml_node level) {
  identifylist.Clear();
  for (const std::string& key : SplitAt(level.child_value("identification"), ','))
    if (!Trim(key).empty()) identifylist.Add(Trim(key));
}

void TWorkflowRuntime::BindFromParser(TXDS& q) {
  // The loop variable has to stay a reference into the query's own name list, because the position
  // of a date parameter is computed below from its address.
  for (const std::string& name : q.GetParamNames()) {
    TXParam& p = q.parambyname(name);
    if (p.Bound()) continue;
    // The type is read right after the value, since LastVarType goes with the latest lookup; keep
    // the two lines together.
    const std::string value = Var(name);
    const std::string type = Parser ? LowerCase(Parser->LastVarType) : "";
    if (type == "n")
      p.SetAsNumber(Trim(value).empty() ? "0" : Trim(value));
    else if (type == "d")
      q.AssignParam(static_cast<int>(&name - &q.GetParamNames()[0]), value, "d");
    else
      p.SetAsString(value);
  }
}

// Gives the roles back unchanged unless the level is marked custom and the query variable exists.
// Otherwise the answer is the distinct user groups the query returns, in its order, and an empty
// string when it returns none.
std::string TWorkflowRuntime::GetCustomRoles(const std::string& roles) {
  CustomList = false;
  if (!gf().IsAppVar("m_workflow") || identifylist.IndexOf("custom") < 0) return roles;
  std::vector<std::string> items;
  for (const std::string& r : SplitAt(roles, ','))
    if (!r.empty()) items.push_back(r);
  const std::string quoted = QList(items);
  // The role list is put in as text, because one bound parameter cannot stand for several values.
  // Parameters still left after both replacements are bound from the parser.
  std::string sql = CustomQuery();
  size_t pos;
  while ((pos = sql.find(":to_role")) != std::string::npos) sql.replace(pos, 8, quoted);
  sql = ReplaceListParams(sql, quoted);
  auto q = NewXds();
  q->SetSqlText(sql);
  BindFromParser(*q);
  CustomList = true;
  q->open();
  std::string out;
  std::vector<std::string> seen;
  for (q->first(); !q->eof(); q->next()) {
    const std::string g = q->fieldbyname("usergroup").AsString();
    if (std::find(seen.begin(), seen.end(), g) != seen.end()) continue;
    seen.push_back(g);
    out += (out.empty() ? "" : ",") + g;
  }
  return out;
}

std::string TWorkflowRuntime::CustomQuery() {
  // SQL text must come from the definitions, never from a request's value.
  if (Parser && Parser->IsOutsideValue("m_workflow"))
    throw QvException("The approver query m_workflow may not come from the request");
  // A run without the project's variables (a batch job) has no query: the
  // level fails alike on every engine rather than run an empty statement
  // (an error on MySQL, no approvers and so a forwarded level elsewhere).
  std::string sql = Var("m_workflow");
  if (Trim(sql).empty())
    throw QvException("The approvers of this level come from the query m_workflow, which is not set");
  return sql;
}

// Every bracketed parameter gets the same list whatever its name: "in (:grp)" with values 'A','B'
// becomes "in ('A','B')". An empty list becomes one blank string, as empty brackets are not valid
// in an SQL list. An unclosed bracket ends the search.
std::string TWorkflowRuntime::ReplaceListParams(std::string sql, const std::string& values) {
  size_t start;
  while ((start = sql.find("(:")) != std::string::npos) {
    const size_t end = sql.find(')', start);
    if (end == std::string::npos) break;
    const std::string name = sql.substr(start + 2, end - start - 2);
    const std::string list = values.empty() ? "' '" : values;
    sql.replace(start, end - start + 1, "(" + list + ")");
    Trace(name + " = (" + list + ")");
  }
  return sql;
}

// Splits WRoles in two: with "A,B,C" and the user in B, WRoles becomes "A,C" and "B" is added to
// RemovedRoles. Once CheckUserRoles has filled DelegatedRoles, those are used in place of the
// user's own groups.
void TWorkflowRuntime::RemoveUserRoles() {
  const std::string mine = DelegatedRoles.empty() ? FUsergroup : DelegatedRoles;
  std::string kept;
  for (const std::string& r : SplitAt(WRoles, ',')) {
    if (r.empty()) continue;
    if (Among(r, mine))
      RemovedRoles += (RemovedRoles.empty() ? "" : ",") + r;
    else
      kept += (kept.empty() ? "" : ",") + r;
  }
  WRoles = kept;
}

// The user's own groups are tried first, and the delegators are looked up only when none of them
// matches. That lookup leaves DelegatedUsers and DelegatedRoles filled for later calls. The
// trailing comma it puts after each user's roles does no harm, since Among looks for whole items.
bool TWorkflowRuntime::CheckUserRoles() {
  if (WRoles.empty() || FUsergroup.empty()) return false;
  for (const std::string& r : SplitAt(WRoles, ','))
    if (!r.empty() && Among(r, FUsergroup)) return true;
  DelegatedUsers = GetDelegatedUsers(FUsername, "ToUser");
  DelegatedRoles.clear();
  for (const std::string& u : SplitAt(DelegatedUsers, ','))
    if (!u.empty()) DelegatedRoles += RolesInForce(u) + ",";
  for (const std::string& r : SplitAt(WRoles, ','))
    if (!r.empty() && Among(r, DelegatedRoles)) return true;
  return false;
}

// Compares without regard to letter case, unlike Among on its own. An empty items list counts as
// contained.
bool TWorkflowRuntime::RolesContained(const std::string& list, const std::string& items) {
  const std::string l = LowerCase(list);
  for (const std::string& i : SplitAt(LowerCase(items), ','))
    if (!i.empty() && !Among(i, l)) return false;
  return true;
}

bool TWorkflowRuntime::HasNotActed(const std::string& transid, const std::string& recordid) {
  // Before the first level there is nothing to look up, so the answer is true without a query.
  if (Wapplevel < 0 || (Wapplevel == 0 && WappInt == 0)) return true;
  const std::string rec = RecNum(recordid);
  const std::string lvl = std::to_string(Wapplevel);
  auto q = Open("select fromwhom,towhom from qvtasks where recordid=" + rec + " and (towhom = " +
                Q(FUsername) + " or fromwhom = " + Q(FUsername) + ") and status = 0 and sname = " +
                Q(transid) + " and app_level <=" + lvl +
                " and towhom not in (select towhom from qvtasks where recordid=" + rec +
                " and status =1 and app_level <=" + lvl + " and sname=" + Q(transid) + ")");
  return q->isempty();
}

}  // namespace qv
