// The save-as of a report: its design rows copied under a new name.
#include <map>
#include <set>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uDesignRows.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

// One copied table: which rows of the old report are read and how a copy is
// keyed and stamped.
struct TCreateIviewStructure::TCopy {
  // Put in front of the error text when the copy fails, so the message names the step, as in
  // "Error in CopySubtotalDetails - ".
  const char* routine;
  // Also gives the key column: the lower-cased name plus "id", so dwb_iviewcols has the key
  // dwb_iviewcolsid.
  const char* table;
  const char* nameColumn;
  // Appended as it stands right after the name test, so a value must bring its own leading " and
  // ".
  std::string confine;   // more of the select's condition, "" for none
  // Must not be null, as its first character is read to see whether there is an order. The order
  // matters where two old rows share a name: the later one is written over the earlier.
  const char* order;     // the order column, "" for none
  bool firstOnly;        // only the first row is copied
  // When false, no id is written at all, since the old one is skipped in every case, and the store
  // function receives an empty key.
  bool newKey;           // the copy gets a fresh <table>id
  // CopyRows picks the value by column name. A name it does not know is written as the number 1,
  // and recid takes the fresh key, so it belongs only in a list used with newKey.
  const char* standard;  // the fresh standard columns, comma-separated
};

namespace {

// Columns a copy never takes from the old row: the stamps it writes afresh
// and the settings the designer only reads.
const std::set<std::string> kNotCarried = {"username", "createdby", "createdon", "modifiedon", "cancel",
                                           "app_level", "app_desc",  "app_slevel", "sourceid",  "recid",
                                           "customdecimal", "hreadonly"};

// Each of these is also in kNotCarried, so the stamp is the only value submitted for it.
// Customdecimal and hreadonly are in that set but in no list, so a copy is written without them.
const char kStamps[] = "username,createdby,createdon,modifiedon,cancel,app_level,app_desc";
const char kStampsWithSource[] = "username,createdby,createdon,modifiedon,cancel,app_level,app_desc,sourceid";

// The type letter a column is written with, from its kind.
std::string CopyLetter(const TXField& field) {
  // A column of kind "b" is submitted as "c", text; every other letter passes unchanged.
  const std::string letter = TGeneralFunctions::GetFieldType(field.DataType());
  return letter == "b" ? "c" : letter;
}

// Takes the number as text, the form in which ids travel through these methods, and marks it to be
// bound as a number.
qv::sql::Param NumberParam(const char* name, const std::string& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Number, value};
}

}  // namespace

// Returns an empty string on success and the error text on failure; a standard exception does not
// leave it. The old name goes into iviewname, which the copying methods read, so only the new name
// is handed on. The datasets vxds (the row being written) and dxds (the old rows) are shared by
// those methods and live only for the length of this call.
std::string TCreateIviewStructure::SaveAsIview(const std::string& OldTransId, const std::string& NewTransId,
                                               const std::string& NewTransCaption) {
  gf().DoDebug.Msg("SaveAs Iview method starts");
  iviewname = OldTransId;
  std::string answer;
  vxds = Qvpro->dbm->GetXDS();
  dxds = Qvpro->dbm->GetXDS();
  dxds->SetBuffered(true);
  try {
    // Declared inside the try block, so that on an exception it is destroyed, uncommitted, before
    // the handler runs. The copies made so far are then taken back, while earlier work in a
    // transaction of the caller's stays.
    TNestedTransaction unit(*Qvpro->dbm, gf().connectionname);
    // The id of the new report's own head row, or "0" when there is none; the copied scripts are
    // tied to it.
    const std::string iviewsId = GetDesignRowId(NewTransId, "dwb_iviews", "name");
    UpdateRecordToIviewSQL(NewTransId, NewTransCaption);
    CopyIviewParamProperties(NewTransId);
    CopyColumnProperties(NewTransId, NewTransCaption);
    // Formats go before their details, because a detail must point at the new id of its format. An
    // empty map means the old report has no format rows, and the details are then left out.
    const std::string idMap = CopyConditionalFormatting(NewTransId);
    if (!idMap.empty()) CopyCFormatDetails(NewTransId, idMap);
    CopyHyperlinkDetails(NewTransId);
    CopySubtotalDetails(NewTransId);
    CopyAdvSubtotalDetails(NewTransId);
    CopyColumnMergingDetails(NewTransId);
    CopyIviewDesktopActions(NewTransId);
    CopyIviewScripts(NewTransId, iviewsId);
    CopyToolbarDetails(NewTransId);
    // Hands the new report's head row to the other connection. It stands before the commit, so
    // that a refusal there throws and undoes the design rows too.
    Qvpro->CopyTableDataBetweenDBSchema("", "dwb_iviews", "name= " + Quoted(NewTransId), "");
    unit.Commit();
  } catch (const std::exception& e) {
    answer = "Error in SaveAsIview - " + std::string(e.what());
    gf().DoDebug.Msg(answer);
  }
  // Reached after success and failure alike, because the handler above does not rethrow.
  vxds->close();
  dxds->close();
  vxds.reset();
  dxds.reset();
  gf().DoDebug.Msg("SaveAs Iview method ends");
  return answer;
}

// Finds the id of a row by name, ignoring case; the id column is the table name plus "id". No row
// and an empty id both give "0", so the result can be submitted as a number. It works on a dataset
// of its own because CopySubtotalDetails calls it while dxds stands on an old row and vxds holds a
// half-filled copy.
std::string TCreateIviewStructure::GetDesignRowId(const std::string& name, const std::string& table,
                                                  const std::string& keyColumn) {
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  OpenOn(*ds, "select " + table + "id from " + table + " where " + gf().SQLLower + "(" + keyColumn +
                  ")= " + Quoted(LowerCase(name)));
  const std::string id = ds->isempty() ? "0" : ds->Fields(0).AsString();
  ds->close();
  return id.empty() ? "0" : id;
}

// Reads the matching rows of the old report and, for each, fills vxds with the carried columns,
// the fresh key and the stamps, then calls store. The store function submits what differs in the
// new report and does the writing, since CopyRows itself writes nothing. It can read the old row
// from dxds, which must stay open and in place until it returns.
void TCreateIviewStructure::CopyRows(const TCopy& copy, const std::function<void(const std::string& newKey)>& store) {
  // Lower case, because the field names are lowered before they are compared with it.
  const std::string key = LowerCase(copy.table) + "id";
  try {
    // Both sides are lowered, so a report stored as "Old" is found when the caller asks for "old".
    OpenOn(*dxds, "select * from " + std::string(copy.table) + " where " + gf().SQLLower + "(" + copy.nameColumn +
                      ") = " + Quoted(LowerCase(iviewname)) + copy.confine +
                      (*copy.order ? std::string(" order by ") + copy.order : ""));
    for (dxds->first(); !dxds->eof(); dxds->next()) {
      // Each row starts from an empty edit, so a value submitted for the previous row cannot end
      // up in this one.
      vxds->close();
      vxds->ClearEdit();
      for (size_t i = 0; i < dxds->FieldCount(); ++i) {
        const TXField field = dxds->Fields(i);
        const std::string name = LowerCase(field.FieldName());
        // The old id is passed over even when no new one follows; carried along, it would give two
        // rows the same id.
        if (name == key || kNotCarried.count(name)) continue;
        // An empty number stays empty: under "n" it would be written as 0.
        vxds->Submit(name, field.AsString(), field.IsNull() ? "c" : CopyLetter(field));
      }
      std::string newKey;
      // The key is drawn before store runs, so that store can note it or hang child rows on it.
      if (copy.newKey) {
        newKey = FloatToFixedText(Qvpro->dbm->Gen_id(Qvpro->dbm->Connection));
        vxds->Submit(key, newKey, "n");
      }
      const std::string now = FormatDateTime("dd/mm/yyyy hh:nn:ss", Qvpro->dbm->GetServerDateTime());
      for (const std::string& column : SplitText(copy.standard, ',')) {
        // Without this test an empty piece would fall through to the last branch and be submitted
        // as a column without a name.
        if (column.empty()) continue;
        if (column == "username" || column == "createdby") vxds->Submit(column, gf().username, "c");
        else if (column == "createdon" || column == "modifiedon") vxds->Submit(column, now, "d");
        else if (column == "cancel") vxds->Submit(column, "F", "c");
        else if (column == "sourceid") vxds->Submit(column, "0", "n");
        else if (column == "recid") vxds->Submit(column, newKey, "n");
        else vxds->Submit(column, "1", "n");  // app_level, app_desc
      }
      // Comes after the carried columns, so that the new name submitted by store replaces the old
      // one.
      store(newKey);
      if (copy.firstOnly) break;
    }
  } catch (const std::exception& e) {
    // Covers failures inside store too: an error in CopyHyperlinkValues is reported under
    // CopyHyperlinkDetails. SaveAsIview puts its own prefix before this one, giving "Error in
    // SaveAsIview - Error in CopySubtotalDetails - " and the cause.
    const std::string message = "Error in " + std::string(copy.routine) + " - " + e.what();
    gf().DoDebug.Msg(message);
    vxds->close();
    dxds->close();
    throw QvException(message);
  }
  vxds->close();
  dxds->close();
}

// Copies the first query row of the old report onto the row of the new name, with neither a new id
// nor stamps. The captions are then set from the new report: "Copy one" and "copy1" give the
// captitle "Copy one(copy1)".
void TCreateIviewStructure::UpdateRecordToIviewSQL(const std::string& newName, const std::string& newCaption) {
  CopyRows({"UpdateRecordToIviewSQL", "dwb_iviewsql", "iname", "", "", true, false, ""}, [&](const std::string&) {
    const std::string pageCreate = dxds->fieldbyname("ppagecreate").AsString();
    vxds->Submit("blobno", dxds->fieldbyname("blobno").AsString(), "c");
    vxds->Submit("iname", newName, "c");
    vxds->Submit("caption", newCaption, "c");
    vxds->Submit("icaption", newCaption, "c");
    vxds->Submit("captitle", newCaption + "(" + newName + ")", "c");
    vxds->Submit("menuposition", "Default", "c");
    vxds->AddOrEdit("dwb_iviewsql", "iname = :iname", {TextParam("iname", newName)});
    // The page setting is read from the old query row but also kept in dwb_iviewmain, which is not
    // copied here, so it is set there directly. Without a row for the new name this changes
    // nothing.
    Qvpro->ExecSQL("update dwb_iviewmain SET ppagecreate = " + Quoted(pageCreate) + " where iname = " +
                       Quoted(newName),
                   "", "", false);
  });
}

// A parameter the new report already has is overwritten, not doubled, as rows are matched by
// report and parameter name. Of two old rows with one pname, the later by ordno remains. The
// grpfld value is rebuilt from both names, such as "copy1pcode".
void TCreateIviewStructure::CopyIviewParamProperties(const std::string& newName) {
  CopyRows({"CopyIviewParamProperties", "dwb_iviewparams", "iname", "", "ordno", false, true, kStampsWithSource},
           [&](const std::string&) {
             const std::string pname = dxds->fieldbyname("pname").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->Submit("grpfld", newName + pname, "c");
             vxds->AddOrEdit("dwb_iviewparams", "iname = :iname and pname = :pname",
                             {TextParam("iname", newName), TextParam("pname", pname)});
           });
}

// Matched by report and f_name, so columns already made for the new report take over the old
// settings. The icaption is the caption of the report; the column's own f_caption is carried
// unchanged.
void TCreateIviewStructure::CopyColumnProperties(const std::string& newName, const std::string& newCaption) {
  CopyRows({"CopyColumnProperties", "dwb_iviewcols", "iname", "", "ordno", false, true, kStamps},
           [&](const std::string&) {
             const std::string fname = dxds->fieldbyname("f_name").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->Submit("icaption", newCaption, "c");
             vxds->AddOrEdit("dwb_iviewcols", "iname = :iname and f_name = :fname",
                             {TextParam("iname", newName), TextParam("fname", fname)});
           });
}

// Returns the old and new ids as pairs, such as "41=1001,44=1002", for CopyCFormatDetails. The
// result is empty when there was nothing to copy.
std::string TCreateIviewStructure::CopyConditionalFormatting(const std::string& newName) {
  std::string idMap;
  CopyRows({"CopyConditionalFormatting", "dwb_iviewcformat", "iname", "", "", false, true, kStampsWithSource},
           [&](const std::string& newKey) {
             const std::string name = dxds->fieldbyname("name").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->AddOrEdit("dwb_iviewcformat", "iname = :iname and name = :name",
                             {TextParam("iname", newName), TextParam("name", name)});
             // The old id is still readable from dxds here, although it was kept out of the copy.
             idMap += (idMap.empty() ? "" : ",") + dxds->fieldbyname("dwb_iviewcformatid").AsString() + "=" + newKey;
           });
  return idMap;
}

// Turns the pairs back into a lookup from old to new format id, then copies the detail rows
// through it. The map "41=1001" moves a detail of format 41 to format 1001.
void TCreateIviewStructure::CopyCFormatDetails(const std::string& newName, const std::string& idMap) {
  std::map<std::string, std::string> newFormat;
  for (const std::string& pair : SplitText(idMap, ',')) {
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) newFormat[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  CopyRows({"CopyCFormatDetails", "dwb_iviewcformatdtl", "hiname", "", "", false, true, ""},
           [&](const std::string& newKey) {
             // A detail whose format was not copied is kept but points at "0", so it does not hang
             // on the old report's format.
             const auto format = newFormat.find(dxds->fieldbyname("dwb_iviewcformatid").AsString());
             vxds->Submit("hiname", newName, "c");
             vxds->Submit("dwb_iviewcformatid", format == newFormat.end() ? "0" : format->second, "n");
             // Matched by the id just drawn, so every detail becomes a row of its own, however
             // alike two of them are.
             vxds->AddOrEdit("dwb_iviewcformatdtl", "dwb_iviewcformatdtlid = :id", {NumberParam("id", newKey)});
           });
}

void TCreateIviewStructure::CopyHyperlinkDetails(const std::string& newName) {
  CopyRows({"CopyHyperlinkDetails", "dwb_iviewhyplink", "iname", "", "", false, true, kStampsWithSource},
           [&](const std::string& newKey) {
             const std::string hypname = dxds->fieldbyname("hypname").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->Submit("dupchk", newName + hypname, "c");
             vxds->AddOrEdit("dwb_iviewhyplink", "iname = :iname and hypname = :hypname",
                             {TextParam("iname", newName), TextParam("hypname", hypname)});
             // Must follow the write of the hyperlink, as it closes and clears vxds for its own
             // rows. The old key selects the values to read and the new key ties their copies to
             // the copied link.
             CopyHyperlinkValues(newName, hypname, dxds->fieldbyname("dwb_iviewhyplinkid").AsString(), newKey);
           });
}

// Copies the parameter values of one hyperlink. It runs inside the loop of CopyRows, whose dxds
// still stands on the link, so the values are read through a separate dataset.
void TCreateIviewStructure::CopyHyperlinkValues(const std::string& newName, const std::string& hypname,
                                                const std::string& oldKey, const std::string& newKey) {
  std::unique_ptr<TXDS> values = Qvpro->dbm->GetXDS();
  values->SetBuffered(true);
  values->SetSqlText("select * from dwb_IVIEWHYPPARVAL where " + gf().SQLLower + "(hiname) = " +
                     Quoted(LowerCase(iviewname)) + " and dwb_iviewhyplinkid = :link");
  values->AssignParams({NumberParam("link", oldKey)});
  values->open();
  // Every value row is a row of its own, keyed by its hyperlink and row number.
  for (values->first(); !values->eof(); values->next()) {
    const std::string row = values->fieldbyname("dwb_iviewhypparvalrow").AsString();
    vxds->close();
    vxds->ClearEdit();
    vxds->Submit("dwb_iviewhyplinkid", newKey, "n");
    vxds->Submit("hiname", newName, "c");
    vxds->Submit("hhypname", hypname, "c");
    vxds->Submit("dwb_iviewhypparvalid", FloatToFixedText(Qvpro->dbm->Gen_id(Qvpro->dbm->Connection)), "n");
    vxds->Submit("dwb_iviewhypparvalrow", row, "n");
    // Besides the keys and names set above, only these four columns are taken over.
    for (const char* column : {"pfield", "pvalue", "parvalue", "pfield_dhl"})
      vxds->Submit(column, values->fieldbyname(column).AsString(), "c");
    // An empty row number is written as 0 under "n", so it is also looked up as 0.
    vxds->AddOrEdit("dwb_IVIEWHYPPARVAL", "dwb_iviewhyplinkid = :link and dwb_iviewhypparvalrow = :row",
                    {NumberParam("link", newKey), NumberParam("row", row.empty() ? "0" : row)});
  }
  values->close();
}

// Moves the subtotal rows from the old header to the header of the new report, which must exist by
// now; otherwise they get the header id "0".
void TCreateIviewStructure::CopySubtotalDetails(const std::string& newName) {
  std::string headId;
  bool looked = false;
  CopyRows({"CopySubtotalDetails", "dwb_iviewsubtotals", "iname", "", "", false, true, kStampsWithSource},
           [&](const std::string&) {
             // The header is the same for all rows, so it is looked up once, and not at all when
             // there are no subtotals.
             if (!looked) headId = GetDesignRowId(newName, "dwb_iviewsubtotalshdrs", "hiname"), looked = true;
             const std::string keyColumn = dxds->fieldbyname("key_column").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->Submit("dwb_iviewsubtotalshdrsid", headId, "n");
             vxds->AddOrEdit("dwb_iviewsubtotals", "iname = :iname and key_column = :keycol",
                             {TextParam("iname", newName), TextParam("keycol", keyColumn)});
           });
}

// Rows are matched by report and key_column, so a repeated key column ends as one row holding the
// values read last.
void TCreateIviewStructure::CopyAdvSubtotalDetails(const std::string& newName) {
  CopyRows({"CopyAdvSubtotalDetails", "dwb_iviewadvsubtotal", "iname", "", "", false, true, kStampsWithSource},
           [&](const std::string&) {
             const std::string keyColumn = dxds->fieldbyname("key_column").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->AddOrEdit("dwb_iviewadvsubtotal", "iname = :iname and key_column = :keycol",
                             {TextParam("iname", newName), TextParam("keycol", keyColumn)});
           });
}

// Neither id nor stamps are written for this table; the report and column name alone identify a
// row.
void TCreateIviewStructure::CopyColumnMergingDetails(const std::string& newName) {
  CopyRows({"CopyColumnMergingDetails", "dwb_iviewcolsmerge", "iname", "", "", false, false, ""},
           [&](const std::string&) {
             const std::string column = dxds->fieldbyname("colname").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->AddOrEdit("dwb_iviewcolsmerge", "iname = :iname and colname = :colname",
                             {TextParam("iname", newName), TextParam("colname", column)});
           });
}

// The action table is shared with forms, which may bear the same name as the report. The kind is
// therefore tested twice: when reading, to leave the form's actions behind, and when matching, so
// that a form's action is not overwritten.
void TCreateIviewStructure::CopyIviewDesktopActions(const std::string& newName) {
  CopyRows({"CopyIviewDesktopActions", "qvaction", "structname", " and structtype = 'iview'", "", false, false, ""},
           [&](const std::string&) {
             const std::string action = dxds->fieldbyname("actionname").AsString();
             vxds->Submit("structname", newName, "c");
             vxds->AddOrEdit("qvaction", "structname = :name and actionname = :action and structtype = 'iview'",
                             {TextParam("name", newName), TextParam("action", action)});
           });
}

// The stamp list ends in recid, so recid and dwb_iviewscriptsid receive the same fresh key. The
// dwb_iviewsid comes from the caller, tying the script to the new head row and not to the old one.
void TCreateIviewStructure::CopyIviewScripts(const std::string& newName, const std::string& iviewsId) {
  CopyRows({"CopyIviewScripts", "dwb_iviewscripts", "iname", "", "", false, true,
            "username,createdby,createdon,modifiedon,cancel,app_level,app_desc,sourceid,recid"},
           [&](const std::string&) {
             const std::string name = dxds->fieldbyname("name").AsString();
             vxds->Submit("iname", newName, "c");
             vxds->Submit("dupchk", newName + name, "c");
             vxds->Submit("dwb_iviewsid", iviewsId, "n");
             vxds->AddOrEdit("dwb_iviewscripts", "iname = :iname and name = :name",
                             {TextParam("iname", newName), TextParam("name", name)});
           });
}

// The toolbar head has to be written before its buttons, because its new id is what the buttons
// are tied to.
void TCreateIviewStructure::CopyToolbarDetails(const std::string& newName) {
  CopyButtonFolderDetails(newName);
  CopyUserDefinedButtons(newName, CopyDefaultButtons(newName));
}

// Here dupchk is built from the group's caption, not its name: "copy1", "iview" and "Group one"
// give "copy1iviewGroup one".
void TCreateIviewStructure::CopyButtonFolderDetails(const std::string& newName) {
  CopyRows({"CopyButtonFolderDetails", "qvpdef_toolbar_groups", "stransid", " and stype = 'iview'", "", false, true,
            kStampsWithSource},
           [&](const std::string&) {
             const std::string group = dxds->fieldbyname("grpname").AsString();
             vxds->Submit("stransid", newName, "c");
             vxds->Submit("ngrpname", group, "c");
             vxds->Submit("dupchk", newName + "iview" + dxds->fieldbyname("grpcaption").AsString(), "c");
             vxds->AddOrEdit("qvpdef_toolbar_groups", "stransid = :name and grpname = :grp and stype = 'iview'",
                             {TextParam("name", newName), TextParam("grp", group)});
           });
}

// Copies one toolbar head and returns its new id, or "0" if the old report has none. The match
// includes the kind, so a form named like the new report keeps its own head.
std::string TCreateIviewStructure::CopyDefaultButtons(const std::string& newName) {
  std::string toolbarId = "0";
  CopyRows({"CopyDefaultButtons", "qvpdef_toolbar", "stransid", " and stype = 'iview'", "", true, true,
            kStampsWithSource},
           [&](const std::string& newKey) {
             vxds->Submit("stransid", newName, "c");
             vxds->AddOrEdit("qvpdef_toolbar", "stransid = :name and stype = 'iview'", {TextParam("name", newName)});
             toolbarId = newKey;
           });
  return toolbarId;
}

// Buttons are copied even when there was no toolbar head, and are then tied to "0". They are read
// in row order, so of two with one btnname the later remains.
void TCreateIviewStructure::CopyUserDefinedButtons(const std::string& newName, const std::string& toolbarId) {
  CopyRows({"CopyUserDefinedButtons", "qvpdef_toolbar_buttons", "gtransid", " and gstype = 'iview'",
            "qvpdef_toolbar_buttonsrow", false, true, ""},
           [&](const std::string&) {
             const std::string button = dxds->fieldbyname("btnname").AsString();
             vxds->Submit("gtransid", newName, "c");
             vxds->Submit("qvpdef_toolbarid", toolbarId, "n");
             vxds->AddOrEdit("qvpdef_toolbar_buttons", "gtransid = :name and btnname = :button and gstype = 'iview'",
                             {TextParam("name", newName), TextParam("button", button)});
           });
}

}  // namespace qv
