// The one-form mirror and its unit of work, the catalogue walk, the deletion
// of a form's rows, the form row and the mirror log.
#include "definitions/uStructInTable.h"

#include <sstream>
#include <unordered_set>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "definitions/uMirrorLog.h"
#include "definitions/uStructInTableText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"
#include "structuretools/uGetDependencies.h"

namespace qv {

// x takes the writes and xl the layout lookup, so reading a layout does not disturb a row being
// built in x. The log is named "dataupd", the name the closing message of saveallstruct refers the
// user to.
TstructInTable::TstructInTable(TQvProvider* Qvpro) : qvp(Qvpro) {
  x = dbm().GetXDS();
  xl = dbm().GetXDS();
  f = std::make_unique<TMirrorLog>(gf(), "dataupd");
}

TstructInTable::~TstructInTable() = default;

TGeneralFunctions& TstructInTable::gf() const { return qvp->dbm->gf; }
TDBManager& TstructInTable::dbm() const { return *qvp->dbm; }

void TstructInTable::LogLine(const std::string& line) { f->Line(line); }

void TstructInTable::Trace(const std::string& line) const { gf().DoDebug.Msg(line); }

// Records a saver's failure without raising it. The text left in ErrMsg is the signal: Structwise
// and RewriteFormRows test it after each saver and turn it into an exception, which is what stops
// their unit of work from committing.
void TstructInTable::Failed(const char* logName, const std::string& logLine,
                            const std::string& message) {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructInTable\\" + logName + " - " + message);
  LogLine(logLine);
  ErrMsg = message;
}

// pugixml would let a null node be read as if it were empty, so a missing component is raised here
// by name instead of ending up as a row of blanks.
pugi::xml_node TstructInTable::ComponentNode(const std::string& element, const char* what) const {
  const pugi::xml_node node = xnode.child(element.c_str());
  if (!node) throw QvException(std::string(what) + " " + element + " has no node in the structure XML");
  return node;
}

// Writes a text as a stream into the row of form name, narrowed by a second key when keyColumn is
// given. Table and column names go into the SQL as they are and must come from the code; name and
// key are bound as parameters.
void TstructInTable::WriteLongText(const char* table, const char* column, const std::string& name,
                                   const char* keyColumn, const std::string& key,
                                   const std::string& text) {
  std::string where = "tstruct = :tstruct";
  qv::sql::Params params{{"tstruct", qv::sql::ParamType::Text, name}};
  if (keyColumn) {
    where += std::string(" and ") + keyColumn + " = :rowkey";
    params.push_back({"rowkey", qv::sql::ParamType::Text, key});
  }
  std::istringstream stream(text);
  x->WriteStream(column, table, where, stream, false, params);
}

// Mirrors one form as a unit. Nothing derived from std::exception leaves this method: the outcome
// is in ErrMsg, empty after success, so a caller has to test it.
void TstructInTable::Structwise(const std::string& name) {
  Trace("Structwise module starts");
  LogLine("Updating tstruct " + name);
  std::unique_ptr<TStructDef> model;
  std::unique_ptr<TGetDependencies> deps;
  // Savers report through ErrMsg, which alone would not stop the commit. This turns it into an
  // exception and adds the stage: a saver's "no column" for form ord ends up as "Error in - ord:
  // save tstruct - no column".
  const auto step = [&](const char* prefix, const std::function<void()>& saver) {
    saver();
    if (!ErrMsg.empty()) throw QvException(prefix + ErrMsg);
  };
  try {
    // The old rows go only together with the new ones: a failure takes both back.
    TNestedTransaction unit(dbm(), gf().connectionname);
    deleteStructRows(name);
    TXmlDoc stored = qvp->GetStructure("tstructs", name, "", "");
    if (!stored || !stored->document_element().first_child()) {
      // A form that is no longer stored keeps no rows.
      unit.Commit();
      // The commit came first, so the deletion stands although the form is still reported as
      // failed.
      throw QvException("Form " + name + " is not in the definition store");
    }
    // The model lives as long as this call. The members sdef, xml and xnode are set from it for
    // the savers, which take just the form name as argument.
    model = std::make_unique<TStructDef>(qvp, name, "", "", TXmlDocPtr(std::move(stored)));
    sdef = model.get();
    xml = sdef->XML();
    xnode = xml->document_element();
    deps = std::make_unique<TGetDependencies>(qvp, name, xml);
    deps->StoreInTable = true;
    // Text left from an earlier form would otherwise make the first step fail even though its
    // saver succeeded.
    ErrMsg.clear();
    step("save tstruct - ", [&] { SaveTStruct(name); });
    step("save fields - ", [&] { saveflds(name); });
    step("save dc - ", [&] { saveDC(name); });
    step("save mdmaps - ", [&] { saveMDMaps(name); });
    step("save genmaps - ", [&] { saveGenmaps(name); });
    step("save fillgrids - ", [&] { saveFillgrid(name); });
    // This reports through ErrStr rather than ErrMsg, so it does not go through step and has a
    // check of its own. It still runs before the commit, so a failure here takes the form's rows
    // back too.
    deps->GetDependencies();
    if (!deps->ErrStr.empty()) throw QvException("GetDependencies - " + deps->ErrStr);
    unit.Commit();
  } catch (const std::exception& e) {
    // The unit has already been destroyed when this handler runs, so an uncommitted form is undone
    // before the logging starts.
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructInTable\\Structwise - " + e.what());
    ErrMsg = "Error in - " + name + ": " + e.what();
    LogLine(ErrMsg);
    Trace(ErrMsg);
  }
  // Reached after success and failure alike. The dependency object works on the model's document
  // and goes first; then the members that point into the model are cleared before the model is
  // freed, so none is left dangling.
  deps.reset();
  sdef = nullptr;
  xnode = inode = cnode = pugi::xml_node();
  xml.reset();
  model.reset();
  Trace("Structwise module ends");
}

// Mirrors the forms of the catalogue one by one. A form that fails does not end the walk; it only
// changes the closing message, and the details are in the log.
std::string TstructInTable::saveallstruct() {
  Trace("saveallstruct module starts");
  ErrMsg.clear();
  bool failed = false;
  try {
    // The walk needs a dataset of its own, because Structwise uses x for its writes between two
    // catalogue rows.
    std::unique_ptr<TXDS> catalogue = dbm().GetXDS();
    catalogue->SetBuffered(true);
    catalogue->SetSqlText("select name,updatedon from tstructs");
    catalogue->open();
    // A form stored in several part rows is mirrored once.
    std::unordered_set<std::string> walked;
    for (catalogue->first(); !catalogue->eof(); catalogue->next()) {
      const std::string name = catalogue->Fields(0).AsString();
      // Names are compared without regard to case, so "Ord" and "ord" count as one form. The first
      // row met supplies the update time.
      if (!walked.insert(LowerCase(name)).second) continue;
      getupdtime = catalogue->Fields(1).AsString();
      Structwise(name);
      // ErrMsg is cleared and set anew for each form, so an earlier failure has to be remembered
      // separately.
      if (!ErrMsg.empty()) failed = true;
    }
    catalogue->close();
  } catch (const std::exception& e) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructInTable\\saveallstruct - " + e.what());
    LogLine(std::string("Error in saveallstruct - ") + e.what());
    failed = true;
  }
  // SaveTStruct writes this value as UpdatedOn. Clearing it keeps the time of the last form walked
  // from being stored with a form mirrored on its own later.
  getupdtime.clear();
  Trace("saveallstruct module ends");
  return failed ? "Error in data generation. Please refer 'dataupd.txt' file."
                : "Data generated successfully";
}

// Replaces the field, dc and map rows of a form and leaves its form row, popup and fill grid rows
// alone. It loads no model itself. Unlike Structwise it raises on failure, and the deletes are
// then undone together with the inserts.
void TstructInTable::RewriteFormRows(const std::string& name) {
  TNestedTransaction unit(dbm(), gf().connectionname);
  for (const char* table : {"qvpflds", "qvpdc", "qvpmdmaps", "qvpgenmaps", "qvpgenmapdtl"})
    qvp->ExecSQL(std::string("delete from ") + table + " where tstruct = :tstruct", std::vector<std::string>{name},
                 "c", false);
  // A leftover message would be taken for a failure of the first saver.
  ErrMsg.clear();
  for (void (TstructInTable::*saver)(const std::string&) :
       {&TstructInTable::saveflds, &TstructInTable::saveDC, &TstructInTable::saveMDMaps, &TstructInTable::saveGenmaps}) {
    (this->*saver)(name);
    // The writer's text may be the database's: the operator's, not the caller's.
    if (!ErrMsg.empty()) throw QvException("Struct tables of form " + name + " not written", MaskSecrets(ErrMsg));
  }
  unit.Commit();
}

// Opens no transaction of its own. Structwise calls it inside its unit, so that the old rows come
// back if writing the new ones fails.
void TstructInTable::deleteStructRows(const std::string& name) {
  static const char* const kTables[] = {"qvptstructs", "qvpflds",     "qvpdc",
                                        "qvppopdc",    "qvpmdmaps",   "qvpgenmaps",
                                        "qvpgenmapdtl", "qvpfillgrid", "qvpfgdtl"};
  for (const char* table : kTables)
    qvp->ExecSQL(std::string("delete from ") + table + " where tstruct = :tstruct",
                 std::vector<std::string>{name}, "c", false);
}

void TstructInTable::SaveTStruct(const std::string& name) {
  try {
    // The first element under the root is taken as the form node; comments and text before it are
    // passed over.
    inode = xnode.first_child();
    while (inode && inode.type() != pugi::node_element) inode = inode.next_sibling();
    if (!inode) throw QvException("The structure XML has no form node");
    x->close();
    LogLine(" Updating TStruct :" + name);
    // For a form without a6 this is a null node, and pugixml allows child() on it, giving null
    // nodes again. The tracking columns therefore need no separate branch.
    const pugi::xml_node track = inode.child("a6");
    // Joins the lines of a list with commas: "a" and "b" give "a,b", and an empty list gives an
    // empty text.
    const auto joined = [](pugi::xml_node list) {
      TStringList items;
      ChildLines(list, items);
      std::string text;
      for (size_t i = 0; i < items.Count(); ++i) text += (i ? "," : "") + items[i];
      return text;
    };
    x->Append("qvptstructs");
    x->Submit("tstruct", name, "c");
    x->Submit("caption", sdef->Caption, "c");
    x->Submit("SaveCtrlFld", sdef->savecontrol, "c");
    x->Submit("DelCtrlFld", sdef->delcontrol, "c");
    x->Submit("Attach", Flag(sdef->attach), "c");
    x->Submit("SearchCond", sdef->SearchCond, "c");
    x->Submit("ListView", Flag(sdef->ListView), "c");
    x->Submit("SchemaName", sdef->SchemaName, "c");
    x->Submit("WorkFlow", Flag(sdef->WorkFlow), "c");
    x->Submit("Traceability", Flag(sdef->Traceability), "c");
    x->Submit("TrackChanges", Flag(sdef->track_chng), "c");
    x->Submit("AllFlds", Flag(AttrText(track, "aflds") == "t"), "c");
    x->Submit("TrackFlds", joined(track.child("a22")), "c");
    x->Submit("AllUsers", Flag(AttrText(track, "ausers") == "t"), "c");
    x->Submit("TrackUsers", joined(track.child("a21")), "c");
    x->Submit("UpdatedOn", getupdtime, "c");
    // The row has to be posted before the purpose text, which WriteLongText puts into an existing
    // row found by its tstruct.
    x->Post();
    // purpose is a member and would still hold the lines of the form mirrored before.
    purpose.Clear();
    ChildLines(inode.child("a59"), purpose);
    const std::string text = LinesText(purpose);
    if (!IsBlank(text)) WriteLongText("qvptstructs", "purpose", name, nullptr, "", text);
  } catch (const std::exception& e) {
    Failed("savetstruct", "Error in tstruct - " + name + ": " + e.what(), e.what());
  }
}

// Returns an empty text both when the form has no layout row and when the read fails; only the log
// tells the two apart. ErrMsg is not touched, so a failed read does not count as a failed form.
std::string TstructInTable::getFormLayout(const std::string& transid) {
  std::string content, error;
  // Under a savepoint: a missing layout table must not end the caller's transaction.
  const bool read = dbm().TryUnderSavepoint(
      [&] {
        xl->SetBuffered(true);
        xl->close();
        xl->SetSqlText("select content from qv_layoutdesign al where transid = :transid");
        xl->AssignParams(qv::sql::Params{{"transid", qv::sql::ParamType::Text, transid}});
        xl->open();
        if (!xl->isempty()) content = xl->Fields(0).AsString();
        xl->close();
      },
      &error);
  if (read) return content;
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructInTable\\getFormLayout - " + error);
  LogLine("Error in - getFormLayout : " + error);
  return {};
}

}  // namespace qv
