// TQvProvider: the menu documents of the user's roles built from qvpages.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Raised when the role filter finds no page at all, which also happens when roles are set but
// grant nothing.
const char kNoRoles[] = "User Roles not defined for this user";

// Decides two things in the menu below: how strictly webenable is tested and whether oldappurl is
// read and written.
bool IsReportService(const TGeneralFunctions& g) { return g.CallService == "NexoIViewRest"; }

// The menu readers' test of a page's web switch, "and" after it: the report
// service shows only pages switched on, the others every page not switched off.
std::string WebEnabledTest(const TGeneralFunctions& g) {
  // A null webenable counts as 't' and passes both tests. The two differ only for values other
  // than t and f, which the report service leaves out and the others show.
  const std::string& N = g.SqlNull;
  return IsReportService(g) ? "lower(" + N + "(webenable,'t')) ='t' and "
                            : "lower(" + N + "(webenable,'t')) <> 'f' and ";
}

// The join of the menu readers' pages (a) to their captions (b) in the
// session's language, given quoted in lower case.
std::string LanguageJoin(const TGeneralFunctions& g, const std::string& quotedLanguage) {
  // The outer join keeps pages without a translation; their compcaption is null and the selects
  // fall back to the page's own caption.
  return "left outer join qvlanguage b on " + g.SQLLower + "(b.dispname) = " + quotedLanguage +
         " and lower(a.name) = lower(b.compname) ";
}
// The most values one IN list of the role-filtered menu holds.
constexpr size_t kInListLimit = 999;

// A column the query did not select reads as empty text, which lets the same helpers serve queries
// with different column lists.
std::string Column(const TXDS& ds, const char* name) {
  const std::optional<TXField> field = ds.findfield(name);
  return field ? field->AsString() : std::string();
}

// The page-access categories of the session, lower-cased; empty for none.
std::vector<std::string> Categories(TGeneralFunctions& g) {
  std::vector<std::string> list;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(g.pageaccess, i);
    if (item.empty()) break;
    list.push_back(LowerCase(item));
  }
  g.DoDebug.Msg("Page Access Category : " + g.pageaccess);
  return list;
}

// False for a page whose category the session's categories leave out.
bool InCategories(const std::vector<std::string>& categories, const std::string& pageaccess,
                  const std::string& category) {
  // A page without a category is open to everyone, and a session without categories sees every
  // page. The session's list is already in lower case, so only the page's side is lowered here.
  const std::string lower = LowerCase(category);
  if (lower.empty() || pageaccess.empty()) return true;
  for (const std::string& c : categories)
    if (c == lower) return true;
  return false;
}

// The target of a page: a report, form or interactive-report address by the
// first letter of its pagetype, else its url.
std::string Target(const std::string& pagetype, const std::string& url, bool interactive) {
  // The first letter picks the address and the rest is the name: "isales" gives
  // iview.aspx?ivname=sales. "web" matches no letter and falls through to the url, as does "n..."
  // when interactive is false.
  if (!pagetype.empty()) {
    const std::string rest = pagetype.substr(1);
    if (pagetype[0] == 'i') return "iview.aspx?ivname=" + rest;
    if (pagetype[0] == 't') return "tstruct.aspx?transid=" + rest;
    if (interactive && pagetype[0] == 'n') return "iviewInteractive.aspx?ivname=" + rest;
  }
  return url;
}

// The level of a head; a text that is no whole number fails the call.
int WholeNumber(const std::string& text) {
  const std::string t = Trim(text);
  size_t used = 0;
  int value = 0;
  try {
    // stoi stops at the first character that is no digit, so "1a" would pass as 1; comparing used
    // with the length rejects it. Overflow lands in the catch and ends in the same exception.
    value = std::stoi(t, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (t.empty() || used != t.size()) throw QvException("'" + text + "' is not a whole number");
  return value;
}

void Attr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name) = value.c_str();
}

// The icon child of a menu element: the text itself, or split at its first
// "|" into text and addClass.
void AddIcon(pugi::xml_node element, const std::string& icon) {
  if (icon.empty()) return;
  pugi::xml_node iconNode = element.append_child("icon");
  // Only the first bar splits: "home|big|red" gives text "home" and addClass "big|red".
  const size_t bar = icon.find('|');
  if (bar == std::string::npos) {
    iconNode.text().set(icon.c_str());
  } else {
    iconNode.append_child("text").text().set(icon.substr(0, bar).c_str());
    iconNode.append_child("addClass").text().set(icon.substr(bar + 1).c_str());
  }
}

// The last element made at each level while a nested menu is walked.
class TLevelMemory {
 public:
  // Levels out of range, and levels inside it that were never set, both answer an empty node,
  // which callers test for.
  pugi::xml_node At(int level) const {
    return level >= 0 && static_cast<size_t>(level) < nodes_.size() ? nodes_[level] : pugi::xml_node();
  }
  void Set(int level, pugi::xml_node node) {
    // Growing by more than one fills the skipped levels with empty nodes.
    if (static_cast<size_t>(level) >= nodes_.size()) nodes_.resize(level + 1);
    nodes_[level] = node;
  }
  // Drops the deeper elements of a finished branch, so that a later row cannot be hung under them.
  void ForgetAbove(int level) {
    if (static_cast<size_t>(level + 1) < nodes_.size()) nodes_.resize(level + 1);
  }

 private:
  std::vector<pugi::xml_node> nodes_;
};

// Places the element of a row of level L in the nested tree: under the node
// of the level above, the root at level 0. Answers the element, or an empty
// node (with `missing` telling which case) when its parent is not there.
struct TTreeWalk {
  explicit TTreeWalk(pugi::xml_node r) : root(r) {}
  // Rows must come in menu order, because the parent is worked out from the level of the row
  // before. Level 0 elements are named "parent", all deeper ones "child".
  pugi::xml_node Place(int level, int* missing) {
    const char* name = level == 0 ? "parent" : "child";
    pugi::xml_node element;
    // A deeper row hangs under the last element placed, even when it skips a level: after level 1,
    // a row of level 3 becomes a child of the level 1 element, and level 2 stays unset in memory.
    if (level > current) {
      pugi::xml_node above = current == -1 ? root : memory.At(current);
      if (!above) {
        *missing = 1;
        return {};
      }
      element = above.append_child(name);
      current = level;
      parent = above;
    } else if (level < current) {
      memory.ForgetAbove(level);
      current = level;
      // Going back up, the parent is the last element one level above. With levels 0, 1, 3, 4, 3
      // the final row finds level 2 unset, so it has no parent and is reported as case 2.
      pugi::xml_node above = level == 0 ? root : memory.At(level - 1);
      if (!above) {
        *missing = 2;
        return {};
      }
      element = above.append_child(name);
      parent = above;
    } else {
      // A row of the same level is a sibling of the one before and shares its parent.
      element = parent.append_child(name);
    }
    memory.Set(level, element);
    // Only rows that were really placed count towards the depth.
    highest = std::max(highest, level);
    return element;
  }
  pugi::xml_node root, parent;
  TLevelMemory memory;
  // -1 until the first row, which therefore hangs under the root whatever its level.
  int current = -1;
  // Ends up as the root's max attribute; a menu without entries gives -1.
  int highest = -1;
};

// Adds each value once, in order of first appearance.
// Places the menu row ds stands on at its level and writes the attributes
// target, name (in the session's language when there is one), url, level,
// oname and olens; an empty node (traced) when its parent is not there.
pugi::xml_node PlaceMenuRow(TTreeWalk& walk, const TXDS& ds, TGeneralFunctions& g, bool language, int level) {
  // Only the language queries select compcaption, so it is read only for them.
  const std::string compcaption = language ? Column(ds, "compcaption") : std::string();
  const std::string pagetype = Column(ds, "pagetype");
  // props is an address for "web" pages only; for other page types url stays empty.
  const std::string url = pagetype == "web" ? Column(ds, "props") : std::string();
  int missing = 0;
  pugi::xml_node element = walk.Place(level, &missing);
  if (!element) {
    g.DoDebug.Msg("Parent not found " + std::to_string(missing));
    return {};
  }
  Attr(element, "target", Target(pagetype, url, true));
  // The query already replaces a null translation; this covers one that is an empty text.
  Attr(element, "name", !compcaption.empty() ? compcaption : Column(ds, "caption"));
  Attr(element, "url", url);
  Attr(element, "level", std::to_string(level));
  Attr(element, "oname", Column(ds, "name"));
  Attr(element, "olens", Column(ds, "olens"));
  return element;
}

// seen answers whether a value is already there, while values keeps the order of first appearance,
// so the IN lists built from it can be cut by index.
struct TNameList {
  void Add(const std::string& quoted) {
    if (seen.insert(quoted).second) values.push_back(quoted);
  }
  // Takes the half-open range from..to; to may lie beyond the end, so callers can ask for full
  // blocks without trimming the last.
  std::string Joined(size_t from, size_t to) const {
    std::string text;
    for (size_t i = from; i < to && i < values.size(); ++i) text += (i > from ? "," : "") + values[i];
    return text;
  }
  std::unordered_set<std::string> seen;
  std::vector<std::string> values;
};

// The granted pages of the open menu query ds and their direct parents, each
// quoted once for an IN list. No granted page raises kNoRoles.
TNameList GrantedPages(TXDS& ds, std::string_view dbType) {
  // Checked before reading, so the caller never builds an IN list from nothing. After the call ds
  // stands at its end.
  if (ds.isempty()) {
    ds.close();
    throw QvException(kNoRoles);
  }
  TNameList names;
  for (; !ds.eof(); ds.next()) {
    names.Add(QuotedSqlText(dbType, Column(ds, "name")));
    // A grant may name only a child page; without the parent's row, that child would have no
    // element of its own to hang under.
    names.Add(QuotedSqlText(dbType, Column(ds, "parent")));
  }
  return names;
}

}  // namespace

std::string TQvProvider::QuotedRoles() const {
  // Each role a literal of the engine, so that no role name changes the SQL.
  std::string list;
  for (const std::string& role : SplitAt(gf().userroles, ',')) {
    // Empty items, as from a doubled or trailing comma, would otherwise become a role of empty
    // name.
    if (role.empty()) continue;
    list += (list.empty() ? "" : ",") + Quoted(role);
  }
  // IN (NULL) is valid SQL that matches no row, whereas IN () would be a syntax error.
  return list.empty() ? "NULL" : list;
}

// Opens x on sql. If that fails, the columns that an older qvpages may lack are created and the
// query is opened once more. withOldAppUrl has to be true whenever sql names oldappurl, or that
// column would not be added.
void TQvProvider::OpenMenuQuery(const std::string& sql, bool withOldAppUrl) {
  TGeneralFunctions& g = gf();
  x->close();
  x->SetSqlText(sql);
  std::string error;
  // The savepoint keeps a surrounding transaction usable for the repair after the failed open.
  if (dbm->TryUnderSavepoint([&] { x->open(); }, &error)) return;
  g.DoDebug.Msg("Error : " + error);
  if (!FieldFound("webenable", "qvpages")) CreateField("qvpages", "webenable", "c", 1, 0);
  if (withOldAppUrl && !FieldFound("oldappurl", "qvpages")) CreateField("qvpages", "oldappurl", "c", 100, 0);
  x->close();
  // Not guarded: an error with another cause than the columns reaches the caller here.
  x->open();
}

// Builds the whole menu as a nested tree, or hands over to GetMultiLevelMenuInfo when a head level
// is given. Sessions with the default role read the pages at once; others first collect their
// granted pages and the parents, then fetch the rows by name.
TXmlDoc TQvProvider::MultiLevelMenuXML(const std::string& headname, const std::string& headlevel) {
  if (!headlevel.empty()) return GetMultiLevelMenuInfo(headname, headlevel);
  TGeneralFunctions& g = gf();
  // The report service keeps the older menu: only pages enabled for the web,
  // without the older application's addresses.
  const bool reportService = IsReportService(g);
  const std::string& N = g.SqlNull;
  const std::string web = WebEnabledTest(g);
  // Has to agree with the flag passed to OpenMenuQuery, which is true exactly when oldappurl is in
  // the column list.
  const std::string oldUrl = reportService ? "" : ",oldappurl";
  const bool language = !g.Applanguage.empty();
  const std::string languageJoin = LanguageJoin(g, Quoted(LowerCase(g.Applanguage)));
  std::string sql;
  if (HasDefaultRole()) {
    sql = language
              ? "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype, a.icon, "
                "(case when b.compcaption is null then a.caption else b.compcaption end) as compcaption,a.olens" +
                    std::string(reportService ? "" : ",a.oldappurl") + " from qvpages a " + languageJoin +
                    "where a.blobno=1 and " + web + " lower(" + N +
                    "(a.pagetype,'s')) <> 'stem' order by a.ordno ,a.levelno "
              : "select name,caption,type,visible,img,parent,levelno,props,pagetype,olens,icon" + oldUrl +
                    " from qvpages where blobno=1 and " + web + "lower(" + N +
                    "(pagetype,'s')) <> 'stem'  order by ordno ,levelno ";
  } else {
    OpenMenuQuery("select name,caption,type,visible,img,parent,levelno,props,pagetype,olens,icon" + oldUrl +
                      " from qvpages where blobno=1 and " + web + "lower(" + N +
                      "(pagetype,'s')) <> 'stem' and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" +
                      QuotedRoles() + ") and stype = 'p' ) order by ordno ,levelno ",
                  !reportService);
    // The granted pages and their direct parents, each once, in IN lists of
    // at most kInListLimit values.
    TNameList names = GrantedPages(*x, DbType());
    // x serves both queries, so the names are taken out of it before it is reused.
    x->close();
    const std::string select =
        language ? " select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.ordno,a.levelno,a.props,a.pagetype,"
                   "a.icon" + std::string(reportService ? "" : ",a.oldappurl") +
                       " , (case when b.compcaption is null then a.caption else b.compcaption end) as compcaption,"
                       "a.olens from qvpages a " + languageJoin + "where a.blobno=1 and " + web + "lower(" + N +
                       "(a.pagetype,'s')) <> 'stem' and name in "
                 : "select name,caption,type,visible,img,parent,ordno,levelno,pagetype,olens,icon" + oldUrl +
                       " from qvpages where blobno=1 and " + web + "lower(" + N +
                       "(pagetype,'s')) <> 'stem' and name in";
    std::string joined;
    // 1500 names make two selects, for the ranges 0 to 999 and 999 to 1998, the second cut at
    // 1500. The plain select leaves props out of the union and takes it from the outer join with
    // qvpages.
    for (size_t from = 0; from < names.values.size(); from += kInListLimit)
      joined += std::string(from ? (language ? " Union all " : " Union ") : "") + select + " ( " +
                names.Joined(from, from + kInListLimit) + " ) ";
    // The order stands outside the derived tables (an order inside one binds
    // no engine), and the page rows are joined alone, without the rows that
    // continue a page's properties.
    sql = language ? "select * from (" + joined + ") a  order by a.ordno ,a.levelno "
                   : "select * from (select b.name,b.caption,b.type,b.visible,b.img,b.parent,b.ordno,b.levelno,"
                     "b.props,b.pagetype,b.olens,b.icon" + std::string(reportService ? "" : ",b.oldappurl") +
                         " from ( " + joined + ") a  , qvpages b where a.name = b.name and b.blobno=1) c order by ordno, levelno ";
  }
  OpenMenuQuery(sql, !reportService);

  TXmlDoc doc = ParseXmlText("<root></root>");
  TTreeWalk walk(doc->document_element());
  // Levels of the hidden row and of the hidden head whose deeper rows are being passed over; -1
  // when there is none.
  int hidden = -1, hiddenHead = -1;
  for (; !x->eof(); x->next()) {
    const std::string name = Column(*x, "name");
    if (name == "inbox") continue;
    g.DoDebug.Msg("Name : " + name);
    const int level = g.strtointz(Column(*x, "levelno"));
    // A row at the hidden row's level or above lies outside its subtree and ends the skipping.
    if (level <= hidden) hidden = -1;
    if (Column(*x, "visible") == "F") {
      // Only the outermost hidden row is remembered. With one hidden at level 1, another at level
      // 2 changes nothing, and rows stay out until level 1 or 0 comes again.
      if (hidden == -1) hidden = level;
      if (Column(*x, "type") == "h") hiddenHead = level;
      continue;
    }
    if (hiddenHead >= 0) {
      // Rows below a hidden head are left out even if they are visible themselves.
      if (level > hiddenHead) continue;
      hiddenHead = -1;
    }
    if (hidden >= 0 && level > hidden) continue;
    pugi::xml_node element = PlaceMenuRow(walk, *x, g, language, level);
    // The row is dropped but the walk goes on; PlaceMenuRow has already traced the reason.
    if (!element) continue;
    Attr(element, "img", Column(*x, "img"));
    if (!reportService) Attr(element, "oldappurl", Column(*x, "oldappurl"));
    AddIcon(element, Column(*x, "icon"));
  }
  x->close();
  Attr(doc->document_element(), "max", std::to_string(walk.highest));
  return doc;
}

// Like MultiLevelMenuXML, but hidden pages are kept and carry their visible value as an attribute,
// so no subtree is skipped. oldappurl is not read.
TXmlDoc TQvProvider::MenuXMLForArrangeMenu(const std::string& headname, const std::string& headlevel) {
  if (!headlevel.empty()) return GetMultiLevelMenuInfo(headname, headlevel);
  TGeneralFunctions& g = gf();
  const std::string& N = g.SqlNull;
  // The webenable test follows the service the call runs in.
  const std::string web = WebEnabledTest(g);
  const bool language = !g.Applanguage.empty();
  const std::string languageJoin = LanguageJoin(g, Quoted(LowerCase(g.Applanguage)));
  // Ends inside the where clause, so what is appended must begin with "and" or with the order.
  const std::string columns = "select name,caption,type,visible,img,parent,levelno,props,pagetype,olens,icon from qvpages where blobno=1";
  std::string sql;
  if (HasDefaultRole()) {
    // Only the language form tests webenable and leaves out stem pages; the plain form takes each
    // page row.
    sql = language ? "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype, a.icon, "
                     "(case when b.compcaption is null then a.caption else b.compcaption end) as compcaption,a.olens "
                     "from qvpages a " + languageJoin + "where a.blobno=1 and " + web + " lower(" + N +
                         "(a.pagetype,'s')) <> 'stem' order by a.ordno ,a.levelno "
                   : columns + " order by ordno ,levelno ";
  } else {
    const std::string granted =
        "name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" + QuotedRoles() + ") and stype = 'p' ) order by ordno ,levelno ";
    OpenMenuQuery(language ? columns + " and " + web + "lower(" + N + "(pagetype,'s')) <> 'stem' and " + granted
                           : columns + " and " + granted,
                  false);
    // The granted entries and their direct parents, each once, in IN lists
    // of at most kInListLimit values.
    TNameList names = GrantedPages(*x, DbType());
    x->close();
    const std::string select =
        language ? " select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.ordno,a.levelno,a.props,a.pagetype,"
                   "a.icon , (case when b.compcaption is null then a.caption else b.compcaption end) as compcaption,"
                   "a.olens from qvpages a " + languageJoin + "where a.blobno=1 and " + web + "lower(" + N +
                       "(a.pagetype,'s')) <> 'stem' and name in "
                 : " select name,caption,type,visible,img,parent,ordno,levelno,props,pagetype,olens,icon from qvpages "
                   "where blobno=1 and name in";
    std::string joined;
    // TNameList holds each name once, so no page falls into two blocks and Union all brings no
    // page in twice on that account.
    for (size_t from = 0; from < names.values.size(); from += kInListLimit)
      joined += std::string(from ? " Union all " : "") + select + " ( " + names.Joined(from, from + kInListLimit) + " ) ";
    sql = "select * from (" + joined + ") a " + (language ? " order by a.ordno ,a.levelno " : " order by ordno, levelno ");
  }
  // False, because none of the statements built here names oldappurl.
  OpenMenuQuery(sql, false);

  TXmlDoc doc = ParseXmlText("<root></root>");
  // A row more than one level deeper than the one before hangs under the
  // last element placed.
  TTreeWalk walk(doc->document_element());
  for (; !x->eof(); x->next()) {
    const std::string name = Column(*x, "name");
    if (name == "inbox") continue;
    g.DoDebug.Msg("Name : " + name);
    // Levels are passed on as read, hidden rows included, so a visible child of a hidden head
    // still finds its parent.
    pugi::xml_node element = PlaceMenuRow(walk, *x, g, language, g.strtointz(Column(*x, "levelno")));
    if (!element) continue;
    Attr(element, "visible", Column(*x, "visible"));
    Attr(element, "img", Column(*x, "img"));
    AddIcon(element, Column(*x, "icon"));
  }
  x->close();
  Attr(doc->document_element(), "max", std::to_string(walk.highest));
  return doc;
}

// With an empty head it lists the top heads as flat elements; otherwise it lists what lies under
// head, whose level is given as text. Pages outside the session's categories and hidden pages are
// left out.
TXmlDoc TQvProvider::GetMultiLevelMenuInfo(const std::string& head, const std::string& level) {
  TGeneralFunctions& g = gf();
  const std::vector<std::string> categories = Categories(g);
  // Converted before any query runs, so a level that is no number fails without touching the
  // database.
  const int headLevel = WholeNumber(level);
  const std::string columns = "select name,caption,type,visible,img,parent,levelno,category,pagetype,props from qvpages";
  const std::string order = " order by ordno ,levelno ";
  const std::string granted =
      " and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" + QuotedRoles() + ") and stype = 'p' )";
  // Selects everything behind the head in menu order. Where its subtree ends is not in the SQL;
  // the loop finds that by the level.
  const std::string after = " where ordno > (select ordno from qvpages where name = " + Quoted(head) + ") and blobno=1";
  std::string sql;
  if (HasDefaultRole()) {
    sql = head.empty() ? columns + " where levelno = 0 and type = 'h' and blobno=1" + order : columns + after + order;
  } else {
    x->close();
    x->SetSqlText(head.empty() ? columns + " where levelno = 0 and type = 'h' and blobno=1" + granted + order
                               : columns + after + granted + order);
    x->open();
    if (x->isempty()) {
      x->close();
      throw QvException(kNoRoles);
    }
    TNameList names;
    for (; !x->eof(); x->next()) {
      names.Add(Quoted(Column(*x, "name")));
      // The head is not added as the parent of its own children: its row would come first and,
      // being at headLevel, end the loop below at once.
      if (head.empty() || Column(*x, "parent") != head) names.Add(Quoted(Column(*x, "parent")));
    }
    x->close();
    sql = columns + " where blobno=1 and name in ( " + names.Joined(0, names.values.size()) + " )" + order;
  }
  x->close();
  x->SetSqlText(sql);
  x->open();

  TXmlDoc doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  // anchor is the element that deeper rows are added to; last is the element made most recently,
  // from which the way back up is found.
  pugi::xml_node anchor, last;
  int previous = 1, highest = 0;
  for (; !x->eof(); x->next()) {
    const std::string name = Column(*x, "name");
    if (!InCategories(categories, g.pageaccess, Column(*x, "category"))) continue;
    if (Column(*x, "visible") == "F" || name == "inbox") continue;
    const int L = g.strtointz(Column(*x, "levelno"));
    const std::string pagetype = Column(*x, "pagetype");
    const std::string url = pagetype == "web" ? Column(*x, "props") : std::string();
    pugi::xml_node element;
    if (head.empty()) {
      element = root.append_child("parent");
    } else if (headLevel == 0 || headLevel == 1) {
      // In menu order, the first row that is not deeper than the head is already outside its
      // subtree.
      if (L <= headLevel) break;
      // Direct children of the head go under the root, and each becomes the anchor for the rows
      // that follow it.
      if (Column(*x, "parent") == head) {
        element = root.append_child("parent");
        anchor = element;
      } else if (L > headLevel + 1 && anchor) {
        // Climbs when the level drops. With A holding head B and B holding C, a following row at
        // B's level starts from C, whose grandparent A becomes the anchor, so the row lands beside
        // B.
        if (L < previous && last) anchor = last.parent().parent();
        if (anchor) {
          element = anchor.append_child(Column(*x, "type") == "h" ? "parent" : "child");
          // A head opens a new nesting level; any other page leaves the anchor where it is, so the
          // next row becomes its sibling.
          if (Column(*x, "type") == "h") anchor = element;
        }
      }
    }
    if (element) {
      // In the list of top heads the target is the page's name instead of an address.
      Attr(element, "target", head.empty() ? name : Target(pagetype, url, true));
      Attr(element, "name", Column(*x, "caption"));
      Attr(element, "img", Column(*x, "img"));
      last = element;
    }
    previous = L;
    // Counts each row that gets this far, including one for which no element was made.
    highest = std::max(highest, L);
  }
  x->close();
  Attr(root, "max", std::to_string(highest));
  return doc;
}

// Builds the nested menu with the session's categories applied. Unlike the other menus, which add
// only direct parents, the role filter here collects the ancestors of the granted pages at every
// depth.
TXmlDoc TQvProvider::MultiLevelFilterMenuXML() {
  TGeneralFunctions& g = gf();
  const std::vector<std::string> categories = Categories(g);
  const std::string columns =
      "select name,caption,type,visible,img,parent,levelno,pagetype,props,category from qvpages where blobno=1";
  const std::string notStem = " and lower(" + g.SqlNull + "(pagetype,'s')) <> 'stem'";
  const std::string order = " order by ordno ,levelno ";
  x->close();
  if (HasDefaultRole()) {
    x->SetSqlText(columns + order);
    x->open();
  } else {
    x->SetSqlText(columns + notStem + " and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" +
                  QuotedRoles() + ") and stype = 'p' )" + order);
    x->open();
    TNameList names = GrantedPages(*x, DbType());
    // The ancestors, level by level, until no query adds a name.
    for (size_t known = 0; known != names.values.size();) {
      known = names.values.size();
      x->close();
      x->SetSqlText(columns + notStem + " and name in ( " + names.Joined(0, known) + " )" + order);
      x->open();
      for (; !x->eof(); x->next()) {
        names.Add(Quoted(Column(*x, "name")));
        names.Add(Quoted(Column(*x, "parent")));
      }
      // The pass that adds nothing has already fetched every row needed, so its result is rewound
      // and walked below instead of being queried again.
      x->first();
    }
  }

  TXmlDoc doc = ParseXmlText("<root></root>");
  TTreeWalk walk(doc->document_element());
  int hiddenHead = -1;
  for (; !x->eof(); x->next()) {
    const std::string name = Column(*x, "name");
    if (!InCategories(categories, g.pageaccess, Column(*x, "category"))) continue;
    if (name == "inbox") continue;
    g.DoDebug.Msg("Name : " + name);
    const std::string pagetype = Column(*x, "pagetype");
    const std::string url = pagetype == "web" ? Column(*x, "props") : std::string();
    const int level = g.strtointz(Column(*x, "levelno"));
    if (Column(*x, "visible") == "F") {
      // A hidden head takes all deeper rows with it; another hidden page is left out by itself.
      if (Column(*x, "type") == "h") hiddenHead = level;
      continue;
    }
    if (hiddenHead >= 0) {
      if (level > hiddenHead) continue;
      hiddenHead = -1;
    }
    // Names the branch Place is about to take (deeper, shallower, same level), so it has to be
    // traced before Place changes current.
    g.DoDebug.Msg(level > walk.current ? "Step1" : level < walk.current ? "Step2" : "Step3");
    int missing = 0;
    pugi::xml_node element = walk.Place(level, &missing);
    if (!element) continue;
    // Without the interactive form, a page type starting with "n" gets its url as the target.
    Attr(element, "target", Target(pagetype, url, false));
    Attr(element, "name", Column(*x, "caption"));
    Attr(element, "url", url);
    Attr(element, "level", std::to_string(level));
    Attr(element, "oname", name);
  }
  x->close();
  Attr(doc->document_element(), "max", std::to_string(walk.highest));
  g.DoDebug.Msg("Step 4");
  return doc;
}

// Lists the top pages as elements named after the pages. When mname is given, a further group
// follows, chosen by level: "2" for the pages of that caption with their descendants, "3" for
// their direct children.
TXmlDoc TQvProvider::MenuHeadInfo(const std::string& appname, const std::string& mname, const std::string& level) {
  TGeneralFunctions& g = gf();
  const std::string columns = "select name,caption,type,visible,img,parent from qvpages where blobno=1";
  // Sorting by level first puts parents ahead of their children, which the single passes over
  // pages at the end rely on.
  const std::string order = " order by levelno , ordno";
  std::string sql;
  if (HasDefaultRole()) {
    sql = columns + order;
  } else {
    x->close();
    x->SetSqlText(columns + " and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" + QuotedRoles() +
                  ") and stype = 'p' )" + order);
    x->open();
    TNameList names;
    for (; !x->eof(); x->next()) {
      names.Add(Quoted(Column(*x, "name")));
      names.Add(Quoted(Column(*x, "parent")));
    }
    x->close();
    // Besides reporting the lack of grants, this keeps an empty IN list out of the statement.
    if (names.values.empty()) throw QvException(kNoRoles);
    sql = columns + " and name in ( " + names.Joined(0, names.values.size()) + " )" + order;
  }
  // The home page is looked for only inside the services' folder.
  std::string wname;
  // appname becomes part of a path, so it is used only when it is a plain file name; otherwise
  // wname stays empty.
  if (IsPlainFileName(appname)) {
    // With an error code the file test answers false instead of throwing, so an unreadable folder
    // just means no home page.
    std::error_code ec;
    if (std::filesystem::is_regular_file(JoinPath(JoinPath(JoinPath(g.StartPath, "Quvex"), appname), "home.html"), ec))
      wname = "home.html";
  }
  x->close();
  x->SetSqlText(sql);
  x->open();
  struct TPage {
    std::string name, caption, type, visible, img, parent;
  };
  // Kept in memory because the list is walked again for each head and once more for the level
  // group.
  std::vector<TPage> pages;
  for (; !x->eof(); x->next())
    pages.push_back({Column(*x, "name"), Column(*x, "caption"), Column(*x, "type"), Column(*x, "visible"),
                     Column(*x, "img"), Column(*x, "parent")});
  x->close();
  const auto group = [](const std::string& type) {
    return type == "h" ? "true" : type == "s" ? "pop" : type == "c" ? "child" : "false";
  };
  const auto add = [&](pugi::xml_node under, const TPage& p, const char* call, const std::string& home) {
    pugi::xml_node e = AppendElement(under, p.name);
    Attr(e, "group", group(p.type));
    Attr(e, "img", p.img);
    Attr(e, "visible", p.visible);
    Attr(e, "parent", p.parent);
    // A null call writes no attribute, while an empty text writes an empty one; the second-level
    // and third-level groups differ in this.
    if (call) Attr(e, "call", call);
    Attr(e, "wname", home);
    e.text().set(p.caption.c_str());
    return e;
  };
  TXmlDoc doc = ParseXmlText("<root></root>");
  pugi::xml_node root = doc->document_element();
  for (const TPage& p : pages) {
    if (!p.parent.empty() || (p.type != "h" && p.type != "p")) continue;
    // The "1" only reserves the attribute's place ahead of wname; its final value is set after the
    // children have been looked at.
    pugi::xml_node head = add(root, p, "1", wname);
    bool popChild = false;
    for (const TPage& c : pages) popChild = popChild || (c.parent == p.name && c.type == "s");
    // 2 when at least one direct child is of type "s", else 3.
    head.attribute("call") = popChild ? "2" : "3";
  }
  if (mname.empty()) return doc;
  // Parents are matched by whole names.
  std::unordered_set<std::string> collected;
  if (level == "2") {
    pugi::xml_node slevel = root.append_child("slevel");
    for (const TPage& p : pages) {
      // Takes pages with the wanted caption and those whose parent was taken before. As each one
      // taken is collected too, the whole subtree follows, at any depth.
      if (p.caption != mname && (p.parent.empty() || !collected.count(p.parent))) continue;
      collected.insert(p.name);
      add(slevel, p, nullptr, wname);
    }
  } else if (level == "3") {
    g.DoDebug.Msg("Level " + level);
    pugi::xml_node tlevel = root.append_child("tlevel");
    for (const TPage& p : pages) {
      // Only pages with the wanted caption are collected, not the children added for them, so the
      // group stops one level below the match.
      if (p.caption == mname) collected.insert(p.name);
      if (!p.parent.empty() && collected.count(p.parent)) add(tlevel, p, "", "");
    }
  }
  return doc;
}

}  // namespace qv
