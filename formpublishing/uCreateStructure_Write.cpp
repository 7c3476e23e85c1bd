// TCreateStructure: a form definition written back as text: its designer
// settings (the temp node, or the designer row in publish mode), the import,
// the rows of renamed frame tables carried into the new tables, the list
// view and the page's visibility.
#include <optional>
#include <set>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "formpublishing/uCreateStructure.h"
#include "foundation/uCommaText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uTableCarry.h"

namespace qv {

namespace {

// A missing child reads as an empty string, since pugixml hands back null nodes instead of
// failing; callers therefore can't tell an absent setting from an empty one.
std::string Child(pugi::xml_node node, const char* name) { return node.child(name).text().get(); }

// The lower-cased table names of a definition's frames.
std::set<std::string> FrameTables(pugi::xml_node root) {
  std::set<std::string> tables;
  for (pugi::xml_node node : root.children())
    if (std::string_view(node.attribute("cat").value()) == "dc") {
      // Trimmed and lower-cased so that both sides of a comparison meet: a frame whose a5 is
      // "Orders" gives orders. Frames sharing a table fall together in the set, and a frame
      // without a table name is left out.
      const std::string table = LowerCase(Trim(Child(node, "a5")));
      if (!table.empty()) tables.insert(table);
    }
  return tables;
}

// Refuses a definition that defines one field name twice: the form would
// keep one of them and drop the other without a word.
void RefuseDoubledFields(pugi::xml_node root, const std::string& transid) {
  std::set<std::string> names;
  for (pugi::xml_node node : root.children()) {
    if (std::string_view(node.attribute("cat").value()) != "field") continue;
    const std::string given = Trim(Child(node, "a1"));
    // A field without an a1 goes by its element name, so an unnamed element qty clashes with
    // another field whose a1 is "Qty".
    const std::string name = given.empty() ? std::string(node.name()) : given;
    if (!names.insert(LowerCase(name)).second)
      throw QvException("The form definition of " + transid + " defines the field " + name + " twice.");
  }
}

// One entry of the changed-frame list, as split and not yet trimmed or lower-cased. Only the flag
// yes, in any case, lets the old table be dropped; any other value just moves the rows.
struct TChangedFrame {
  std::string oldTable, newTable, flag;
};

// Entries are separated by commas and their parts by tildes: "orders~orders2~yes" gives orders,
// orders2 and yes. The parts are checked by the callers, not here.
std::vector<TChangedFrame> SplitChangedFrames(const std::string& list) {
  TStringList items;
  SetCommaText(items, list);
  std::vector<TChangedFrame> frames;
  for (const std::string& item : items.Items())
    frames.push_back({TGeneralFunctions::GetNthString(item, 1, '~'), TGeneralFunctions::GetNthString(item, 2, '~'),
                      TGeneralFunctions::GetNthString(item, 3, '~')});
  return frames;
}

}  // namespace

// Sets up the state the unit depends on, then runs WriteDefinitionUnit through AsOneUnit, which
// joins an open transaction or starts its own. An empty definition returns before any flag or
// field is touched.
void TCreateStructure::WriteTStructDef(const std::string& sTransid, const std::string& sStructXML) {
  Trace("WriteTStructDef starts");
  if (sStructXML.empty()) {
    Trace("Structure xml is empty.");
    return;
  }
  // Before any statement: the database would refuse it at the first write.
  RefuseDefinitionNotUtf8(sStructXML, "The form definition of " + sTransid);
  bImportOnlyXMLandCreateTransactionTables = true;
  bSkipUserAccessDelOnWriteDef = true;
  // The destructor clears both flags on every way out, so a write that throws doesn't leave the
  // object in import-only mode for its next use.
  struct FlagReset {
    TCreateStructure& cs;
    ~FlagReset() {
      cs.bImportOnlyXMLandCreateTransactionTables = false;
      cs.bSkipUserAccessDelOnWriteDef = false;
    }
  } reset{*this};
  // Cleared because the object may have served an earlier write: a definition without a temp node,
  // or a form without a designer row, would otherwise take over that write's list view, menu place
  // or layout.
  createlview = false;
  menupos.clear();
  menulist.clear();
  layout.clear();
  servicename = "WriteTStructDef";
  gf().ServiceName = servicename;
  // Has to be set before AsOneUnit, which takes the publishing lock and the form lock under this
  // name.
  FName = sTransid;
  AsOneUnit([&] { WriteDefinitionUnit(sTransid, sStructXML); });
  Trace("WriteTStructDef ends");
}

// Runs inside the transaction and locks of AsOneUnit. The order matters: the checks come before
// ImportStructure, the rows move only after it, and the list view and page follow last. Whatever
// fails is thrown on, so that the unit rolls back.
void TCreateStructure::WriteDefinitionUnit(const std::string& sTransid, const std::string& sStructXML) {
  std::string changed;
  try {
    storedDef_ = Qvp->GetStructure("tstructs", sTransid, "", "");
  } catch (...) {
    storedDef_.reset();  // nothing stored: no user actions to keep
  }
  // A node handle into storedDef_, not a copy: storedDef_ has to stay alive and unchanged while
  // actnode is in use.
  actnode = storedDef_ && storedDef_->document_element() ? storedDef_->document_element().child("actions")
                                                         : pugi::xml_node();
  try {
    fxml = std::make_unique<pugi::xml_document>();
    std::string error;
    if (!LoadXmlWithin(*fxml, sStructXML, RequestXmlLimits(), error))
      throw QvException("The form definition is no valid XML: " + error);
    enode = fxml->document_element();
    if (!enode) throw QvException("The form definition is no valid XML: it has no root element");
    RefuseDoubledFields(enode, sTransid);
    KeepUserActions();
    // Publish mode takes its settings and changed frames from the designer tables; otherwise they
    // come from the temp node the text carries. With neither mode nor temp node, the cleared
    // defaults stand and no frame counts as changed.
    if (bIsPublishStructure) {
      GetStructProperties(sTransid);
      SetPageFolder();
      changed = CheckDCTableChange();
    } else if (pugi::xml_node temp = enode.child("temp")) {
      menupos = Child(temp, "menupos");
      menulist = Child(temp, "menulist");
      // Case-sensitive as the designer writes it: "False" keeps the page.
      IsACoreTrans = Child(temp, "defpage") == "false";
      accpage = !IsACoreTrans;
      SetPageFolder();
      sIncludePage = Child(temp, "includepage");
      const std::string include = LowerCase(sIncludePage);
      if (include == "t" || include == "true") IsACoreTrans = false;
      // Follows the final IsACoreTrans: defpage "false" gives "n", but with includepage "T" it
      // gives "y". A missing defpage gives "y" as well, since only the exact text "false" makes
      // the form a core one.
      enode.append_attribute("defpage") = IsACoreTrans ? "n" : "y";
      createlview = LowerCase(Child(temp, "listview")) == "true";
      layout = Child(temp, "layout");
      FCaption = Child(temp, "fcaption");
      changed = Child(temp, "changeddc");
      // Removed once its last setting is read, as the node is gone afterwards, and before the
      // import, so that the settings don't become part of the stored definition.
      enode.remove_child(temp);
      CheckChangedFrames(changed);
    }
    inode = enode.child("iframes");
    if (!inode) throw QvException("The form definition of " + sTransid + " has no iframes node.");
    // The iframes node has the last word: layout "single" there beats "tabbed" from the temp node
    // or the designer row. Only when none of them names one does "default" apply.
    if (pugi::xml_attribute a = inode.attribute("layout")) layout = a.value();
    if (layout.empty()) layout = "default";
    writtenChanges_ = changed;
    ImportStructure();
    // After the import, because the rows go into the new frame tables; an import that fails never
    // gets as far as dropping an old one.
    if (!Trim(changed).empty()) DropDCTables(changed);
    if (!bIsPublishStructure) {
      DeleteListView(FName);
      if (createlview) CreateListView();
      UpdatePageOrder();
      if (accpage)
        ShowPage();
      else
        HidePage();
    }
  } catch (...) {
    Trace("Error in WriteTStructDef " + CurrentFailureText());
    throw;  // a database's refusal stays one, its detail with it
  }
}

// With orders and sordlines stored, and orders2 and sordlines written, orders~orders2 passes.
// sordlines~orders2 is refused because sordlines is still in use, and orders~elsewhere because no
// written frame has that table. Without a stored definition every entry is refused. One bad entry
// refuses the whole write, before the import.
void TCreateStructure::CheckChangedFrames(const std::string& list) {
  if (Trim(list).empty()) return;
  const std::set<std::string> stored =
      storedDef_ && storedDef_->document_element() ? FrameTables(storedDef_->document_element())
                                                   : std::set<std::string>{};
  const std::set<std::string> written = FrameTables(enode);
  for (const TChangedFrame& frame : SplitChangedFrames(list)) {
    const std::string oldTable = LowerCase(Trim(frame.oldTable)), newTable = LowerCase(Trim(frame.newTable));
    // Rows move and a table may be dropped: only a frame table the form had
    // and no longer has, into one it now has.
    if (!IsPlainIdentifier(oldTable) || !IsPlainIdentifier(newTable) || !stored.count(oldTable) ||
        written.count(oldTable) || !written.count(newTable))
      throw QvException("The changed frame table " + frame.oldTable + "~" + frame.newTable +
                        " is not a renamed frame table of form " + FName + ".");
  }
}

// Fills from the designer row what the temp node gives otherwise. The name is compared in lower
// case on both sides, so a row for SOrdr serves sordr. Without a row the fields keep their values;
// a failure is thrown on with its text and detail.
void TCreateStructure::GetStructProperties(const std::string& transid) {
  Trace("GetStructProperties starts...");
  try {
    std::unique_ptr<TXDS> row = Qvp->dbm->GetXDS();
    row->SetBuffered(true);
    OpenBound(*row, "select * from qvpdef_tstruct where " + gf().SQLLower + "(ntransid)=:ntransid",
              {LowerCase(transid)});
    if (!row->isempty()) {
      menupos = LowerCase(row->fieldbyname("menuposition").AsString());
      menulist = LowerCase(row->fieldbyname("menulist").AsString());
      createlview = LowerCase(row->fieldbyname("listview").AsString()) == "true";
      layout = row->fieldbyname("layouttype").AsString();
      if (layout.empty()) layout = "default";
      FCaption = row->fieldbyname("caption").AsString();
      sIncludePage = row->fieldbyname("includepage").AsString();
    }
    row->close();
  } catch (...) {
    errstr = CurrentFailureText();
    Trace("Error in GetStructProperties " + errstr);
    throw QvException(errstr, CurrentFailureDetail());
  }
  Trace("GetStructProperties ends.");
}

// Builds the same old~new~flag list the temp node carries, in lower case. A row with tablename
// Orders2, oldtablename ORDERS and flag Yes becomes orders~orders2~yes. On failure the list is
// empty, so the write goes on without moving any rows.
std::string TCreateStructure::CheckDCTableChange() {
  std::string result;
  // Its failure is tolerated: a savepoint keeps it from spoiling the
  // caller's open transaction.
  std::optional<TNestedTransaction> unit;
  try {
    unit.emplace(*Qvp->dbm, gf().connectionname);
    OpenBound(*MXDS,
              "select name,caption,tablename,oldtablename,deleteoldtable from qvpdef_dc where " + gf().SQLLower +
                  "(stransid) = :stransid",
              {LowerCase(FName)});
    for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
      const std::string oldTable = LowerCase(MXDS->fieldbyname("oldtablename").AsString());
      const std::string newTable = LowerCase(MXDS->fieldbyname("tablename").AsString());
      const std::string flag = LowerCase(MXDS->fieldbyname("deleteoldtable").AsString());
      // No old name means a frame that was not renamed. Names differing just in case or outer
      // blanks, such as " SordLines " and sordlines, count as the same table.
      if (Trim(oldTable).empty() || Trim(newTable) == Trim(oldTable)) continue;
      result += (result.empty() ? "" : ",") + oldTable + "~" + newTable + "~" + flag;
    }
    MXDS->close();
    unit->Commit();
  } catch (...) {
    errstr = gf().Qvp_logstr + "\\CheckDCTableChange - " + CurrentFailureText();
    Trace(errstr);
    result.clear();
    MXDS->close();
    // Empty when opening the nested transaction was itself what failed; there is nothing to roll
    // back then.
    if (unit) unit->Rollback();
  }
  return result;
}

// Takes the entries in order: rows first, then the drop, so an old table goes only after its rows
// have been carried. The first failure ends the loop and is thrown, which makes the surrounding
// unit roll back.
void TCreateStructure::DropDCTables(const std::string& list) {
  TDBManager& dbm = *Qvp->dbm;
  for (const TChangedFrame& frame : SplitChangedFrames(list)) {
    const std::string oldTable = LowerCase(Trim(frame.oldTable)), newTable = LowerCase(Trim(frame.newTable));
    try {
      if (!IsPlainIdentifier(oldTable) || !IsPlainIdentifier(newTable))
        throw QvException("the table names " + frame.oldTable + " and " + frame.newTable + " are no plain names");
      // Rows the import has carried already are not copied twice.
      CarryTableRows(dbm, oldTable, newTable);
      std::unique_ptr<TXDS> statement = dbm.GetXDS();
      // A table another form has stays its.
      if (LowerCase(Trim(frame.flag)) == "yes" && TImportStructDef(Qvp).TableNotUsedByOtherForms(oldTable, FName)) {
        const std::string dbType = dbm.Connection ? dbm.Connection->DbType : std::string();
        const std::string drop = (dbType == "postgre" ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + oldTable;
        // Within WriteTStructDef a transaction is always open, so on engines whose schema
        // statements commit at once the drop waits. Called outside a transaction, it runs straight
        // away.
        if (!DdlIsTransactional(dbType) && dbm.InTransaction()) {
          // The drop would commit the write before it is whole: it runs
          // once the write has committed, and a failure leaves the old table.
          TDBManager* manager = &dbm;
          // Captures by value, since drop and statement are gone when the callback runs; it
          // therefore opens a data set of its own. The manager has to outlive the transaction.
          dbm.OnTransactionEnd([manager, drop] {
            std::unique_ptr<TXDS> later = manager->GetXDS();
            later->SetSqlText(drop);
            later->execsql();
          });
        } else {
          statement->SetSqlText(drop);
          statement->execsql();
        }
      }
    } catch (...) {
      const std::string message = gf().Qvp_logstr + "\\DropDCTables - " + CurrentFailureText();
      Trace(message);
      // The write must not answer success while the rows stay behind.
      throw QvException("The rows of " + oldTable + " could not be carried into " + newTable + ": " +
                            CurrentFailureText(),
                        CurrentFailureDetail());
    }
  }
}

void TCreateStructure::HidePage() { SetPageVisible("F"); }

void TCreateStructure::ShowPage() { SetPageVisible("T"); }

// The page of form sordr is pagetssordr, matched in any case. A form without a page row matches
// nothing, and that is no error. The value goes into the statement text itself, so callers pass
// just the literals T and F.
void TCreateStructure::SetPageVisible(const char* visible) {
  std::unique_ptr<TXDS> statement = Qvp->dbm->GetXDS();
  statement->SetSqlText(std::string("update qvpages set visible = '") + visible + "' where " + gf().SQLLower +
                        "(name) = :pname");
  statement->AssignParam(0, "pagets" + LowerCase(FName), "c");
  statement->execsql();
}

}  // namespace qv
