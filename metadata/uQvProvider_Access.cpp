// TQvProvider: the structures and pages a user's roles may see, and the
// access document of one structure merged over the user's roles.
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// Text of the exception thrown when the page queries below come back with nothing for the user.
const char kNoRoles[] = "User Roles not defined for this user";

// The structure type letter of a definition table (exact name).
char StructureKindLetter(const std::string& sname) {
  // Any other name falls through to 'p', so "qvpages" and "prints" share that letter. The letter
  // is compared with the STYPE column of QVUSERACCESS.
  if (sname == "tstructs") return 't';
  if (sname == "iviews") return 'i';
  if (sname == "lviews") return 'l';
  return 'p';
}

std::string LetterText(char letter) { return std::string("'") + letter + "'"; }

// The member dataset x is reused for one statement after another, so it is closed before its text
// changes, and the parameters of the previous statement are cleared before the new ones go in.
// Values read from a row must be copied before the next Open on the same dataset.
void Open(TXDS& ds, const std::string& sql, const qv::sql::Params& params = {}) {
  ds.close();
  ds.SetSqlText(sql);
  ds.ClearParams();
  ds.AssignParams(params);
  ds.open();
}

// One element per row of `sql`, named by its name, text its caption.
TXmlDoc NamesWithCaptions(TXDS& ds, const std::string& sql) {
  // A query without rows yields a bare root element, not a null document. The query must return
  // the columns name and caption; other columns are ignored.
  TXmlDoc doc = ParseXmlText("<root></root>");
  Open(ds, sql);
  for (; !ds.eof(); ds.next()) {
    AppendElement(doc->document_element(), ds.fieldbyname("name").AsString())
        .text()
        .set(ds.fieldbyname("caption").AsString().c_str());
  }
  ds.close();
  return doc;
}

// Appends `item` and a comma to `list` unless the list holds it already.
void AddOnce(std::string& list, const std::string& item) {
  // This is a plain substring search, so callers pass quoted names: with 'abc' in the list, 'ab'
  // including its quotes is not found and gets added, whereas a bare ab would be taken as present.
  if (list.find(item) == std::string::npos) list += item + ",";
}

// The user's roles for an SQL "in" list: a user without roles matches no
// row (an empty list would be no SQL at all).
std::string InRoles(const TGeneralFunctions& g) { return g.inuserroles.empty() ? "NULL" : g.inuserroles; }

// AddOnce and the loops below leave a comma after each item, which an SQL "in" list must not end
// with. An empty list stays empty, so callers test for that afterwards.
void DropLastComma(std::string& list) {
  if (!list.empty() && list.back() == ',') list.pop_back();
}

// Whole role names: a role such as "nodefault" is no "default". An empty
// item ("r1,,default") does not end the list.
bool HoldsRole(const TGeneralFunctions& g, const std::string& name) {
  // Blanks around an item are ignored but case is not: "r1, default" holds "default", while
  // "r1,Default" does not.
  for (const std::string& role : SplitAt(g.userroles, ','))
    if (Trim(role) == name) return true;
  return false;
}

}  // namespace

// Holders of this role skip the QVUSERACCESS filter in the listing methods below.
// CheckStructureAccess does not consult it.
bool TQvProvider::HasDefaultRole() const { return HoldsRole(gf(), "default"); }

// Returns quietly when the user holds the required role and throws otherwise, so it has to run
// before the change it guards. A blank DefinitionRole falls back to "default".
void TQvProvider::CheckDefinitionRole() const {
  std::string role = Trim(gf().DefinitionRole);
  if (role.empty()) role = "default";
  if (!HoldsRole(gf(), role)) throw QvException("Definitions may be changed only by a user with the role " + role);
}

// Pages have their own query because they carry a hierarchy and more attributes. For other tables
// sname goes into the SQL as the table name, so it must name a table with the columns name,
// caption and blobno.
TXmlDoc TQvProvider::GetAllStructures(const std::string& sname) {
  if (sname == "qvpages") return GetPageOrderXML();
  const TGeneralFunctions& g = gf();
  const char letter = StructureKindLetter(sname);
  std::string sql = "select name,caption from " + sname;
  if (HasDefaultRole()) {
    sql += " where blobno=1";
  } else if (LowerCase(sname) == "prints") {
    // For prints the grant is looked up by six characters of sname, starting at the second:
    // "abcdefgh" is matched as "bcdefg". Only the name of the substring function differs between
    // the databases.
    sql += DbType() == "ms sql"
               ? " where blobno=1 and substring(sname,2,6) in (SELECT SNAME FROM QVUSERACCESS WHERE STYPE = "
               : " where blobno=1 and substr(sname,2,6) in (SELECT SNAME FROM QVUSERACCESS WHERE STYPE = ";
    sql += LetterText(letter) + " AND RNAME IN (" + InRoles(g) + "))";
  } else {
    sql += " where blobno=1 and name in (SELECT SNAME FROM QVUSERACCESS WHERE STYPE = " +
           LetterText(letter) + " AND RNAME IN (" + InRoles(g) + "))";
  }
  // Sorting on the lower-cased caption keeps upper and lower case together whatever the collation.
  sql += " order by " + g.SQLLower + "(caption)";

  return NamesWithCaptions(*x, sql);
}

// For a user without the default role this takes two queries: the first finds the granted pages,
// the second reads them again together with their parents. The parents are needed so that a
// granted page is not listed under a parent that is absent from the result. Only one step up is
// taken: if C lies under B and B under A, a grant on C alone yields C and B, not A.
TXmlDoc TQvProvider::GetPageOrderXML() {
  const TGeneralFunctions& g = gf();
  const std::string columns = "select name,caption,type,visible,img,parent from qvpages where blobno=1";
  const std::string order = " order by levelno , ordno";
  std::string sql;
  if (HasDefaultRole()) {
    sql = columns + order;
  } else {
    Open(*x, columns + " and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" +
                 InRoles(g) + ") and stype = " + LetterText('p') + " )" + order);
    if (x->isempty()) {
      x->close();
      throw QvException(kNoRoles);
    }
    // The granted pages and their direct parents.
    std::string list;
    for (; !x->eof(); x->next()) {
      AddOnce(list, Quoted(x->fieldbyname("name").AsString()));
      AddOnce(list, Quoted(x->fieldbyname("parent").AsString()));
    }
    DropLastComma(list);
    if (list.empty()) {
      x->close();
      throw QvException(kNoRoles);
    }
    // Querying again puts the added parents into their proper place by levelno and ordno, and
    // applies blobno=1 to them as well.
    sql = columns + " and name in ( " + list + " )" + order;
  }

  TXmlDoc doc = ParseXmlText("<root></root>");
  Open(*x, sql);
  for (; !x->eof(); x->next()) {
    pugi::xml_node page =
        AppendElement(doc->document_element(), x->fieldbyname("name").AsString());
    const std::string type = x->fieldbyname("type").AsString();
    // The page type is translated for the reader of the XML: h becomes "true", s "pop", c "child",
    // and everything else, including an empty type, "false".
    const char* group = type == "h" ? "true" : type == "s" ? "pop" : type == "c" ? "child" : "false";
    page.append_attribute("group") = group;
    for (const char* column : {"img", "visible", "parent"})
      page.append_attribute(column) = x->fieldbyname(column).AsString().c_str();
    page.text().set(x->fieldbyname("caption").AsString().c_str());
  }
  x->close();
  return doc;
}

TXmlDoc TQvProvider::GetAllWorkFlowTStructs() {
  const TGeneralFunctions& g = gf();
  const std::string sql =
      HasDefaultRole()
          ? "select name,caption,workflow from tstructs where blobno=1 and " + g.SQLLower +
                "(workflow) = 't' order by " + g.SQLLower + "(caption)"
          : "select name,caption from tstructs where blobno=1 and " + g.SQLLower +
                "(workflow)='t' and name in (SELECT SNAME FROM QVUSERACCESS WHERE STYPE = " +
                LetterText('t') + " AND RNAME IN (" + InRoles(g) + ")) order by " +
                g.SQLLower + "(caption)";
  return NamesWithCaptions(*x, sql);
}

// Works in three steps: collect the pages that follow head, take the form names out of their
// pagetype, then list those forms that have workflow switched on. Each step turns its rows into a
// quoted list for the next query, since all of them share the dataset x.
TXmlDoc TQvProvider::GetModuleWiseTStruct(const std::string& head) {
  const TGeneralFunctions& g = gf();
  const bool all = HasDefaultRole();
  const qv::sql::Params headParam{TextParam("head", head)};
  std::string sql = "select name,parent,levelno from qvpages where ordno > (select ordno from qvpages where name = :head) and blobno=1";
  if (!all) {
    sql += " and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" + InRoles(g) +
           ") and stype = " + LetterText('p') + " )";
  }
  sql += " order by ordno ,levelno ";
  Open(*x, sql, headParam);
  // An unknown head ends here too, even for the default role: the subquery then gives NULL, and no
  // ordno compares greater than NULL.
  if (x->isempty()) {
    x->close();
    throw QvException(kNoRoles);
  }
  std::string pages;
  for (; !x->eof();) {
    const std::string name = Quoted(x->fieldbyname("name").AsString());
    const std::string parent = x->fieldbyname("parent").AsString();
    // A direct child of head is added alone, as head itself is not wanted. A deeper page also
    // brings in its parent, which the role filter may have left out.
    if (parent == head) {
      pages += name + ",";
    } else {
      AddOnce(pages, name);
      AddOnce(pages, Quoted(parent));
    }
    x->next();
    // The next row at level 0 ends the module. With rows of levels 1, 2, 0, 1 after head, the
    // first two are collected and the rest ignored.
    if (x->eof() || x->fieldbyname("levelno").AsString() == "0") break;
  }
  DropLastComma(pages);
  if (pages.empty()) {
    x->close();
    throw QvException(kNoRoles);
  }

  Open(*x, "select name from qvpages where blobno=1 and name in ( " + pages +
               " ) order by ordno ,levelno ");
  std::string distinctPages;
  for (; !x->eof(); x->next()) AddOnce(distinctPages, Quoted(x->fieldbyname("name").AsString()));
  DropLastComma(distinctPages);

  std::string forms;
  if (!distinctPages.empty()) {
    Open(*x, std::string("select pagetype from qvpages where ") +
                 (DbType() == "ms sql" ? "substring(" : "substr(") +
                 "pagetype,1,1) = 't'  and name in (" + distinctPages + ")");
    for (; !x->eof(); x->next()) {
      // The query returns only page types beginning with 't', so there is at least one character
      // to cut off: "tinv01" gives the form name "inv01".
      const std::string transid = x->fieldbyname("pagetype").AsString().substr(1);
      if (forms.find(transid) == std::string::npos) forms += Quoted(transid) + ",";
    }
    DropLastComma(forms);
  }

  TXmlDoc doc = ParseXmlText("<root></root>");
  // Without forms the last query would contain an empty "in" list, which is not valid SQL, so the
  // bare root is returned instead.
  if (forms.empty()) {
    x->close();
    return doc;
  }
  Open(*x, all ? "select name,caption from tstructs where blobno=1 and " + g.SQLLower +
                     "(workflow) = 't' and name in ( " + forms + ") order by " + g.SQLLower +
                     "(caption)"
               : "select name,caption from tstructs where blobno=1 and " + g.SQLLower +
                     "(workflow)='t' and name in (SELECT SNAME FROM QVUSERACCESS WHERE STYPE = " +
                     LetterText('t') + " AND RNAME IN (" + InRoles(g) + ")) and name in (" +
                     forms + ")order by " + g.SQLLower + "(caption)");
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name").AsString();
    // The name is repeated in the text, for example "Invoice(inv01)", so forms with equal captions
    // can be told apart.
    AppendElement(doc->document_element(), name)
        .text()
        .set((x->fieldbyname("caption").AsString() + "(" + name + ")").c_str());
  }
  x->close();
  return doc;
}

// Returns null when no role of the user is granted the structure, and a document otherwise. A bare
// root therefore means granted with no access details stored, and callers must keep the two cases
// apart.
TXmlDoc TQvProvider::CheckStructureAccess(const std::string& sname, const std::string& name) {
  TGeneralFunctions& g = gf();
  // The quoted list is built from userroles on first need and kept in the shared gf() object, so
  // later calls, including those of the listing methods, find it filled.
  if (g.inuserroles.empty()) {
    for (int i = 1;; ++i) {
      const std::string role = TGeneralFunctions::GetNthString(g.userroles, i);
      if (role.empty()) break;
      if (!g.inuserroles.empty()) g.inuserroles += ",";
      g.inuserroles += Quoted(role);
    }
  }
  const char letter = StructureKindLetter(sname);
  const std::string lowerName = LowerCase(name);
  Open(*x,
       "select name from " + sname +
           " where blobno=1 and name in (SELECT SNAME FROM QVUSERACCESS WHERE RNAME IN (" +
           InRoles(g) + ") and " + g.SQLLower + "(sname)=:sname and stype = " +
           LetterText(letter) + " )",
       {TextParam("sname", lowerName)});
  const bool granted = !x->isempty();
  x->close();
  if (!granted) return nullptr;

  TXmlDoc result = ParseXmlText("<root></root>");
  pugi::xml_node resultRoot = result->document_element();
  std::unique_ptr<TXDS> roleRows = dbm->GetXDS();
  roleRows->SetBuffered(true);
  // The same condition and the same three parameters serve both the row test and ReadMemo, so a
  // change to one parameter name must be made in the condition and in keys alike.
  const std::string condition = g.SQLLower + "(rname)= :rname and " + g.SQLLower +
                                "(sname)= :sname and stype = :stype";
  for (int e = 1;; ++e) {
    const std::string role = TGeneralFunctions::GetNthString(g.userroles, e);
    if (role.empty()) break;
    const qv::sql::Params keys{TextParam("rname", LowerCase(role)),
                               TextParam("sname", lowerName),
                               TextParam("stype", std::string(1, letter))};
    if (letter != 'p') {
      Open(*roleRows, "select Props from qvuseraccess where " + condition, keys);
      const bool hasRow = !roleRows->isempty();
      roleRows->close();
      if (!hasRow) continue;
    }
    std::ostringstream stream;
    dbm->ReadMemo("props", "qvuseraccess", condition, stream, keys);
    const std::string text = Trim(stream.str());
    g.DoDebug.Msg("Reading data from stream");
    g.DoDebug.Msg(text);
    // A role with no stored details takes no part in the merge; it neither adds nor removes
    // anything.
    if (text.empty() || text == "<root></root>") continue;
    TXmlDoc roleDoc = ParseXmlText(text);
    pugi::xml_node roleRoot = roleDoc->document_element();
    g.DoDebug.Msg("Result XML :" + XmlText(resultRoot));

    // The slot is numbered by the role's position, not by the count of documents: if the first of
    // two roles has nothing stored, the result begins with t2.
    const std::string slot = "t" + std::to_string(e);
    if (!resultRoot.first_child()) {
      g.DoDebug.Msg("accxml :" + XmlText(roleRoot));
      resultRoot.append_child(slot.c_str()).append_copy(roleRoot);
    } else if (letter == 'i' || letter == 'l') {
      // View documents are only gathered here, one slot per role; MergeViewAccess combines them
      // after the loop. Other kinds keep the single slot of the first role, and later roles are
      // merged into it.
      resultRoot.append_child(slot.c_str()).append_copy(roleRoot);
    } else {
      // An element survives only when every role lists it; a role's
      // disabled mark wins.
      pugi::xml_node first = resultRoot.first_child().first_child();
      if (!first) continue;
      if (std::string(roleRoot.attribute("r").value()) == "n") SetAttribute(first, "r", "n");
      pugi::xml_node mergedItems = first.first_child();
      pugi::xml_node roleItems = roleRoot.first_child();
      if (!mergedItems || !roleItems) continue;
      // Runs from the last item to the first and fetches the neighbour beforehand, because a
      // removed node can no longer lead to its siblings. If the merged items are A, B, C and the
      // role lists A and C, with C marked "d", then B is removed and C becomes "d".
      for (pugi::xml_node item = mergedItems.last_child(); item;) {
        pugi::xml_node previous = item.previous_sibling();
        pugi::xml_node same = roleItems.child(item.name());
        if (!same) {
          mergedItems.remove_child(item);
        } else if (std::string(same.attribute("a").value()) == "d") {
          SetAttribute(item, "a", "d");
        }
        item = previous;
      }
    }
  }
  roleRows.reset();
  // The merged document holds copies of the nodes, so the gathered one can be released by this
  // assignment.
  if (letter == 'i' || letter == 'l') result = MergeViewAccess(result.get());
  g.DoDebug.Msg("CheckStructureAccess completed2");
  return result;
}

// Expects one slot per role, each wrapping that role's root, and returns the restrictions directly
// under a new root without the slots. A null document gives a bare root.
TXmlDoc TQvProvider::MergeViewAccess(const pugi::xml_document* doc) {
  TXmlDoc merged = ParseXmlText("<root></root>");
  pugi::xml_node target = merged->document_element();
  if (!doc) return merged;
  bool firstRole = true;
  for (pugi::xml_node slot : doc->document_element().children()) {
    pugi::xml_node roleRoot = slot.first_child();
    if (firstRole) {
      // The first role's groups are copied whole and form the base that later roles add to.
      for (pugi::xml_node child : roleRoot.children()) target.append_copy(child);
      firstRole = false;
      continue;
    }
    for (pugi::xml_node group : roleRoot.children()) {
      pugi::xml_node restriction = group.first_child();
      if (!restriction) continue;
      pugi::xml_node into = target.first_child();
      if (!into) {
        // The first role restricted nothing of this kind: take the group whole.
        target.append_copy(group);
        continue;
      }
      pugi::xml_node same = into.child(restriction.name());
      if (!same) {
        into.append_copy(restriction);
      } else if (std::string(restriction.attribute("a").value()) == "h") {
        // Only "h" overrides a mark that is already there, and nothing takes it back: "d" followed
        // by "h" becomes "h", while "h" followed by "d" stays "h".
        SetAttribute(same, "a", "h");
      }
    }
  }
  return merged;
}

}  // namespace qv
