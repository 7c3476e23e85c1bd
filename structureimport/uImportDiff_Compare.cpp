// The form comparison of TImportDiff: loading the stored and the new form,
// the DDL name check, the pairing of frames, fields, fill grids and maps, and
// the value comparisons that fill the diff record and raise the events.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uKeyPairing.h"
#include "structureimport/uTableCarry.h"
#include "definitions/uDefinitionNames.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uPlatformTables.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uProvideLink.h"

namespace qv {

namespace {

const char kCrLf[] = "\r\n";

// Wraps the plain string vectors of a map definition so that CompareListValue can take them.
TStringList AsList(const std::vector<std::string>& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

}  // namespace

// Reads the header from the first child of the root element. A missing a1 or a2 gives an empty
// string rather than an error, so the id still has to be checked before it is used.
void TImportDiff::ReadTStructHeader(pugi::xml_document& doc) {
  pugi::xml_node header = doc.document_element().first_child();
  Transid = header.child("a1").text().get();
  Caption = header.child("a2").text().get();
  Stype = "TStruct";
}

// Returns the text of the first refusal, or an empty string when the names pass. The schema, the
// tables and the source table may be empty; the form id and the field names get no such exception.
// CompareTStruct applies it to the stored form as well as to the new one.
std::string TImportDiff::CheckSqlNames(TStructDef& model) const {
  auto refused = [&model](const std::string& what, const std::string& name) {
    return "The form " + model.Transid + " cannot be imported: the " + what + " \"" + name +
           "\" is not a plain SQL name";
  };
  if (!IsSqlColumnName(model.Transid)) return refused("form id", model.Transid);
  if (!model.SchemaName.empty() && !IsSqlColumnName(model.SchemaName)) return refused("schema", model.SchemaName);
  if (!model.PrimaryTable.empty() && !IsSqlTableName(model.PrimaryTable))
    return refused("table", model.PrimaryTable);
  for (const auto& frame : model.frames)
    if (!frame->TableName.empty() && !IsSqlTableName(frame->TableName)) return refused("table", frame->TableName);
  for (const auto& field : model.flds) {
    if (!IsSqlColumnName(field->FieldName)) return refused("field", field->FieldName);
    if (!field->Tablename.empty() && !IsSqlTableName(field->Tablename)) return refused("table", field->Tablename);
    if (!field->Sourcetable.empty() && !IsSqlTableName(field->Sourcetable))
      return refused("source table", field->Sourcetable);
  }
  return "";
}

// Depends on the engine in use, because the reserved words are looked up by database type. Without
// a connection the type is passed as an empty string. The result follows CheckSqlNames: the
// refusal text, or empty.
std::string TImportDiff::CheckReservedNames(TStructDef& model) const {
  const std::string dbType = Qvpro->dbm->Connection ? Qvpro->dbm->Connection->DbType : std::string();
  auto reserved = [&dbType](const std::string& name) {
    // A qualified name is tested part by part: "hr.order" is split into "hr" and "order", and one
    // reserved part is enough to refuse it.
    for (const std::string& part : SplitAt(name, '.'))
      if (IsSqlReservedWord(part, dbType)) return true;
    return false;
  };
  auto refused = [&model](const std::string& what, const std::string& name) {
    return "The form " + model.Transid + " cannot be imported: the " + what + " \"" + name +
           "\" is a word the database reserves";
  };
  if (reserved(model.PrimaryTable)) return refused("table", model.PrimaryTable);
  for (const auto& frame : model.frames)
    if (reserved(frame->TableName)) return refused("table", frame->TableName);
  // A field that is not stored becomes no column.
  for (const auto& field : model.flds)
    if (!field->Tablename.empty() && reserved(field->FieldName)) return refused("field", field->FieldName);
  return "";
}

// Runs the name checks on a model built from FXML and returns the first refusal, or an empty
// string. CompareTStruct calls it before its first query, because the handlers and queries that
// follow work with these names.
std::string TImportDiff::CheckDefinitionNames() const {
  if (!IsSqlColumnName(Transid))
    return "The form id \"" + Transid + "\" of the structure is not a plain SQL name";
  std::unique_ptr<TStructDef> model;
  try {
    // Without a provider the model runs no statement.
    model = std::make_unique<TStructDef>(nullptr, Transid, "", "", FXML);
  } catch (const std::exception&) {
    return "";  // the engine's build reports what is wrong with it
  }
  // Each check runs only while nothing has been refused, so the order here decides which reason is
  // reported when several apply.
  std::string refused = CheckSqlNames(*model);
  if (refused.empty()) refused = CheckReservedNames(*model);
  if (refused.empty()) refused = CheckPlatformTables(*model);
  if (refused.empty()) refused = CheckSelectChoices(*model);
  if (!refused.empty()) return refused;
  // The names inside master-detail maps are taken from the XML document itself, not from the
  // model. The table flag of an entry picks the rule it is held to: table name or column name.
  for (const TMapSqlName& name : TMDMap::SqlNamesOf(FXML->document_element())) {
    if (name.name.empty()) continue;  // a map that names nothing loads nothing
    if (name.table ? IsSqlTableName(name.name) : IsSqlColumnName(name.name)) continue;
    return "The form " + Transid + " cannot be imported: the " + name.what + " \"" + name.name +
           "\" of a master-detail map is not a plain SQL name";
  }
  return FormNameFits(Transid);
}

// A frame's table is what OnCreateDC is later asked to create or change, so a frame that names a
// platform table must be stopped before the comparison raises any event.
std::string TImportDiff::CheckPlatformTables(TStructDef& model) const {
  for (const auto& frame : model.frames)
    if (IsPlatformTable(frame->TableName))
      return "The form " + model.Transid + " cannot be imported: the table \"" + Trim(frame->TableName) +
             "\" of frame dc" + std::to_string(frame->FrameNo) +
             " is one of the platform's own tables, which no form changes";
  return "";
}

// A select field needs at least one source of choices: a list value, an SQL text or an API. SQL is
// taken from the model, while the list and the API are looked up in the field's XML node.
std::string TImportDiff::CheckSelectChoices(TStructDef& model) const {
  const pugi::xml_node root = FXML->document_element();
  for (const auto& field : model.flds) {
    if (field->ModeofEntry != "select") continue;
    pugi::xml_node node;
    // The search does not stop at the first hit, so of two field nodes with the same a1 the later
    // one is used.
    for (pugi::xml_node n : root.children())
      if (std::string_view(n.attribute("cat").value()) == "field" &&
          SameText(Trim(n.child("a1").text().get()), field->FieldName))
        node = n;
    // If no node was found, pugixml hands out empty nodes from here on. The list and API tests
    // then come out false without a null check, and only SQL in the model can save the field.
    const pugi::xml_node a7 = node.child("a7");
    bool listed = false;
    // A list entry of blanks alone does not count as a choice.
    for (pugi::xml_node value : a7.child("a25").children()) listed = listed || !Trim(value.text().get()).empty();
    const bool sql = field->SQL && !Trim(field->SQL->Text()).empty();
    // Either sign is enough for an API: a26 with the stype "api", or a22 with a url that is not
    // blank.
    const bool api = SameText(a7.child("a26").attribute("stype").value(), "api") ||
                     !Trim(a7.child("a22").attribute("url").value()).empty();
    // Without them the field would take any value, and a load would run a
    // selection that names no table.
    if (!listed && !sql && !api)
      return "The select field " + field->FieldName + " of form " + model.Transid +
             " has no choices: its a7 holds no list values (a25), no SQL (a22) and no API";
  }
  return "";
}

// A width of zero switches the check off. Otherwise the name may fill the width exactly: with a
// width of 15, a name of 15 passes and one of 16 is refused.
std::string TImportDiff::FormNameFits(const std::string& name) const {
  const size_t width = FormNameWidth(*Qvpro);
  if (width == 0 || name.size() <= width) return "";
  return "The form name " + name + " is longer than the " + std::to_string(width) +
         " characters the definition tables hold";
}

// Builds the new form from FXML and returns a model that this object goes on owning, through
// NewDBCall or PartialNewStruct, so the caller must not delete it. On null the reason is in error.
// PartialNewStruct being set tells CompareTStruct that the engine did not get through and only the
// structure is there.
TStructDef* TImportDiff::BuildNewModel(std::string& error) {
  NewDBCall = std::make_unique<TDbCall>();
  NewDBCall->qvprovider = Qvpro;
  NewDBCall->Dbm = Qvpro->dbm;
  // The document and the BuildGivenDefinition flag have to be in place before SetTransid, which is
  // the call that builds the form.
  NewDBCall->sxml = FXML;
  NewDBCall->BuildGivenDefinition = true;
  try {
    NewDBCall->SetTransid(Transid);
  } catch (const std::exception& e) {
    // The engine keeps nothing of a failed form: the model that its
    // structure step made is built again on its own. A definition that
    // cannot be built at all is an error and creates nothing.
    NewDBCall.reset();
    // The second attempt builds the bare structure without the engine. If it succeeds, error is
    // emptied, because the caller takes a text there as failure.
    try {
      PartialNewStruct = std::make_unique<TStructDef>(Qvpro, Transid, "", "", FXML);
      error.clear();
      return PartialNewStruct.get();
    } catch (const std::exception&) {
      // The message kept is that of the engine's failure, not that of the second attempt.
      error = e.what();
      return nullptr;
    }
  }
  if (!NewDBCall->Struct) {
    error = "The new definition of " + Transid + " has no form";
    return nullptr;
  }
  // A form whose map objects cannot be made is an error with no fallback to the bare structure,
  // unlike a failure in SetTransid.
  try {
    NewDBCall->CreateMapObjects();
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return NewDBCall->Struct.get();
}

TStructDef* TImportDiff::LoadNewModel(std::string& error) {
  // The engine tolerates queries that fail for a form whose tables are not
  // made yet; inside the form's transaction they must not end it.
  TStructDef* model = nullptr;
  // The model and the error come back through the captured variables. BuildNewModel turns the
  // build failures it catches into the error text, so a null model is the sign of failure here.
  Qvpro->dbm->ReadUnderSavepoint([&] { model = BuildNewModel(error); });
  return model;
}

// Returns false only when both forms are loaded and their own properties have been compared;
// NewStruct and OldStruct then stay alive for the comparison of frames, fields and maps. True
// means there is nothing further to compare: the form was created, refused or failed to load. A
// caller therefore has to look at ErrorMsg to tell a created form from a failed one.
bool TImportDiff::CompareTStruct() {
  bool result = true;
  TStringList* script = StructDiff->LogSQLScript.get();
  // Separates a definition refused by the name checks from a form that failed to load, since both
  // leave a text in ErrorMsg.
  definitionRefused_ = false;
  // Before any query: every name the definition puts into a statement.
  if (const std::string refused = CheckDefinitionNames(); !refused.empty()) {
    StructDiff->ErrorMsg = refused;
    definitionRefused_ = true;
  } else {
    std::unique_ptr<TXDS> Ixds = Qvpro->dbm->GetXDS();
    Ixds->SetBuffered(true);
    // Both sides are lower-cased, so a definition with the id INV finds a form stored as "inv" and
    // is compared with it instead of being created a second time.
    Ixds->SetSqlText("select name from tstructs where " + gf().SQLLower + "(name)= " +
                     QuotedSqlText(Qvpro->dbm->Connection->DbType, LowerCase(Transid)));
    Ixds->open();
    const bool stored = !Ixds->eof();
    Ixds->close();
    std::string error;
    if (!stored) {
      TStructDef* model = LoadNewModel(error);
      if (model) {
        // The handler works on the model itself, so it has to run before FreeTStructModels below
        // releases it.
        NewStruct = model;
        OnCreateTStruct(NewStruct, script);
        StructDiff->CreatedDetailList.push_back({"TStruct", Transid});
      } else {
        StructDiff->ErrorMsg = error;
      }
      FreeTStructModels();
    } else {
      // The form's file under Structures and the application name is removed before the stored
      // form is loaded. The error code is ignored on purpose: a file that is not there is no
      // problem, and one that cannot be removed does not stop the comparison.
      const std::string cached =
          JoinPath(JoinPath(JoinPath(gf().StartPath, "Structures"), gf().AppName), Transid + ".tstructs");
      std::error_code ignored;
      std::filesystem::remove(cached, ignored);
      // Unlike NewDBCall, this one gets neither a document nor the BuildGivenDefinition flag, so
      // it loads the form by its id through the provider.
      OldDBCall = std::make_unique<TDbCall>();
      OldDBCall->qvprovider = Qvpro;
      OldDBCall->Dbm = Qvpro->dbm;
      try {
        // Exceptions leave this block and are turned into the error text by the catch below,
        // whereas BuildNewModel does that for itself.
        Qvpro->dbm->ReadUnderSavepoint([this] {
          OldDBCall->SetTransid(Transid);
          OldDBCall->CreateMapObjects();
        });
        OldStruct = OldDBCall->Struct.get();
        // The stored names are checked too, because the delete handlers are called with the old
        // schema, tables and fields.
        error = CheckSqlNames(*OldStruct);
      } catch (const std::exception& e) {
        error = e.what();
      }
      // The new model is built only when the stored one loaded and passed, so the error reported
      // is the first one met.
      TStructDef* model = error.empty() ? LoadNewModel(error) : nullptr;
      if (!error.empty()) {
        StructDiff->ErrorMsg = error;
        FreeTStructModels();
      } else if (PartialNewStruct) {
        // The new engine failed past its structure: the form is created
        // from the model built so far.
        NewStruct = model;
        OnCreateTStruct(NewStruct, script);
        StructDiff->CreatedDetailList.push_back({"TStruct", Transid});
        FreeTStructModels();
      } else {
        // The only path that returns false. The models are not freed here, because the comparisons
        // that follow still read them.
        NewStruct = model;
        result = false;
        CompareTStructProps(*NewStruct, *OldStruct, "TStruct", NewStruct->Transid);
      }
    }
  }
  // The record joins the list on each path that returns, refused and failed forms included, so
  // their ErrorMsg can be read there afterwards.
  StructDiffList.push_back(std::move(PendingDiff));
  return result;
}

// Throughout these comparisons n is the new side and o the stored one. Each property ends up in
// the modified or the unmodified list of the diff record; the few that affect tables also raise an
// event, and only when they differ.
void TImportDiff::CompareTStructProps(TStructDef& n, TStructDef& o, const std::string& SType,
                                      const std::string& SName) {
  TStringList* script = StructDiff->LogSQLScript.get();
  CompareStrValue(n.Caption, o.Caption, SType, SName, "Caption");
  CompareStrValue(n.savecontrol, o.savecontrol, SType, SName, "Savecontrol");
  CompareStrValue(n.delcontrol, o.delcontrol, SType, SName, "Deletecontrol");
  if (CompareStrValue(n.SchemaName, o.SchemaName, SType, SName, "SchemaName")) OnSchemaNameChange(&n, &o, script);
  CompareStrValue(n.DocDateField, o.DocDateField, SType, SName, "DocDateField");
  CompareStrValue(n.treeparents, o.treeparents, SType, SName, "TreeParents");
  CompareStrValue(n.treetables, o.treetables, SType, SName, "TreeTables");
  // The new value of the flag tells the handler what to do: tracking switched on passes true and
  // asks for the history table, switched off passes false. The attachment and workflow tables
  // follow the same pattern.
  if (CompareBoolValue(n.track, o.track, SType, SName, "Track"))
    OnCreateorDeleteHistoryTable(n.track, n.SchemaName, n.Transid, script);
  if (CompareBoolValue(n.attach, o.attach, SType, SName, "Attach"))
    OnCreateorDeleteAttachTable(n.attach, n.SchemaName, n.Transid, script);
  if (CompareBoolValue(n.WorkFlow, o.WorkFlow, SType, SName, "WorkFlow"))
    OnCreateorDeleteWorkflowTable(n.WorkFlow, n.SchemaName, n.Transid, script);
  CompareBoolValue(n.TrackAllFields, o.TrackAllFields, SType, SName, "TrackAllFields");
}

// Frames are paired by position, not by name. With three new frames and two stored ones, dc1 and
// dc2 are compared and dc3 is created; the other way round dc3 is recorded as deleted. A frame
// inserted in the middle therefore shows up as changes to the frames after it.
void TImportDiff::CompareDCs(TStructDef& n, TStructDef& o) {
  const size_t nc = n.frames.size(), oc = o.frames.size();
  for (size_t i = 0; i < std::min(nc, oc); ++i)
    CompareDCProps(*n.frames[i], *o.frames[i], "DC", "dc" + std::to_string(i + 1));
  for (size_t i = oc; i < nc; ++i) {
    // A new frame gets its table; a frame that went keeps it.
    const std::string name = "dc" + std::to_string(i + 1);
    // nschemaname, nprimarytable and ntransid are members that this method only reads, so they
    // must already describe the new form.
    OnCreateDC(n.frames[i].get(), nschemaname, nprimarytable, ntransid, StructDiff->LogSQLScript.get());
    StructDiff->CreatedDetailList.push_back({"DC", name});
  }
  // Only the record is written here; no handler is called, which is what keeps the table.
  for (size_t i = nc; i < oc; ++i) StructDiff->DeletedDetailList.push_back({"DC", "dc" + std::to_string(i + 1)});
}

// Compares two frames of the same position. A changed table name, a missing table and a changed
// AsGrid flag raise events; the other properties are only recorded.
void TImportDiff::CompareDCProps(TFrm& n, TFrm& o, const std::string& SType, const std::string& SName) {
  TStringList* script = StructDiff->LogSQLScript.get();
  CompareIntValue(n.FrameNo, o.FrameNo, SType, SName, "FrameNo");
  CompareIntValue(n.Parent, o.Parent, SType, SName, "Parent");
  CompareIntValue(n.PageNo, o.PageNo, SType, SName, "PageNo");
  CompareIntValue(n.PopParent, o.PopParent, SType, SName, "PopParent");
  CompareIntValue(n.PopIndex, o.PopIndex, SType, SName, "PopIndex");
  // The new table is asked for before the old one is given up, each with the names of its own
  // form. When the name is unchanged, the existence of the table is looked up only if the
  // definition is being written, so a mere comparison skips that query.
  if (CompareStrValue(n.TableName, o.TableName, SType, SName, "TableName")) {
    OnCreateDC(&n, nschemaname, nprimarytable, ntransid, script);
    OnDeleteDC(&o, oschemaname, oprimarytable, otransid, script);
  } else if (WritesDefinition() &&
             !Qvpro->TableFound(
                 TSqlName::Checked(nschemaname.empty() ? n.TableName : nschemaname + "." + n.TableName))) {
    // The definition-writing operation repairs a frame table that is missing.
    OnCreateDC(&n, nschemaname, nprimarytable, ntransid, script);
  }
  CompareStrValue(n.caption, o.caption, SType, SName, "Caption");
  if (CompareBoolValue(n.AsGrid, o.AsGrid, SType, SName, "AsGrid"))
    OnAsGridChange(&n, nschemaname, nprimarytable, ntransid, script);
  CompareBoolValue(n.Popup, o.Popup, SType, SName, "Popup");
  CompareBoolValue(n.AllowChange, o.AllowChange, SType, SName, "AllowChange");
  CompareBoolValue(n.ReadOnly, o.ReadOnly, SType, SName, "ReadOnly");
  CompareBoolValue(n.AllowEmpty, o.AllowEmpty, SType, SName, "AllowEmpty");
  CompareStrValue(n.ActRowDeps, o.ActRowDeps, SType, SName, "ActRowDeps");
}

// Fields are paired by their lower-cased name, so moving a field within the form is not taken for
// a deletion and a creation. A renamed field, on the other hand, is both.
void TImportDiff::CompareFields(TStructDef& n, TStructDef& o) {
  TStringList* script = StructDiff->LogSQLScript.get();
  const bool stopOnError = WritesDefinition();
  ofldslist.Clear();
  nfldslist.Clear();
  // Emptied first so that a text left by earlier work does not stop this comparison.
  if (stopOnError) Qvpro->ErrorStr.clear();
  // Entry i of each list is field i of its model. The three functions below use one index for
  // both, so the lists must not be sorted or filtered.
  for (const auto& f : n.flds) nfldslist.Add(LowerCase(f->FieldName));
  for (const auto& f : o.flds) ofldslist.Add(LowerCase(f->FieldName));
  auto create = [&](size_t i) {
    OnCreateField(n.flds[i].get(), nschemaname, ntransid, script);
    StructDiff->CreatedDetailList.push_back({"InputField", nfldslist[i]});
  };
  // A removal is carried out under the old schema and form id, since that is where the column is.
  auto remove = [&](size_t i) {
    OnDeleteField(o.flds[i].get(), oschemaname, otransid, script);
    StructDiff->DeletedDetailList.push_back({"InputField", ofldslist[i]});
  };
  auto compare = [&](size_t ni, size_t oi, const std::string& name) {
    CompareFieldProps(*n.flds[ni], *o.flds[oi], "InputField", name);
  };
  // The definition-writing operation stops at the first handler failure.
  auto checkHandlers = [&] {
    // Handlers report a failure by leaving text in the provider's ErrorStr, not by a return value.
    // That text travels with the exception as its detail.
    if (stopOnError && !Qvpro->ErrorStr.empty())
      throw QvException("The tables of form " + ntransid + " could not be changed as its definition asks",
                        Qvpro->ErrorStr);
  };
  PairByKey(nfldslist, ofldslist, create, remove, compare, checkHandlers);
}

// The order of the events matters: leaving the old table comes first, then the type change, then
// the step that asks for the column if it is missing. The remaining properties are recorded, and
// only ModeofEntry and SourceKey raise an event among them.
void TImportDiff::CompareFieldProps(TFld& n, TFld& o, const std::string& SType, const std::string& SName) {
  TStringList* script = StructDiff->LogSQLScript.get();
  const std::string& T = SType;
  const std::string& N = SName;
  // This only gives up the column in the old table. For a stored field the column in the new table
  // comes from the SaveValue step further down.
  if (CompareStrValue(n.Tablename, o.Tablename, T, N, "Tablename")) OnDeleteField(&o, oschemaname, otransid, script);
  // Type, width and decimals: the first difference ends the group.
  const bool basicChange = CompareStrValue(n.DataType, o.DataType, T, N, "DataType") ||
                           CompareIntValue(n.Width, o.Width, T, N, "Width") ||
                           CompareIntValue(n.Dec, o.Dec, T, N, "Dec") ||
                           CompareIntValue(n.DBDec, o.DBDec, T, N, "DBDec");
  // The comparisons above are joined by "or", so the event is raised once however many of them
  // differ. If the type goes from c to n and the width from 10 to 20, only DataType is compared
  // and recorded; Width appears in neither list. A source key field raises no event here, and
  // CheckTypeChangesKeepValues passes over it for the same reason.
  if (basicChange && !n.SourceKey) {
    // An empty message means the change was made. Otherwise the details are logged first, because
    // the throw that follows ends the comparison of this field.
    const std::string message = OnFieldBasicPropertiesChange(&n, nschemaname, ntransid, script);
    if (!message.empty()) LogWidthChange(n, std::to_string(o.Width), message);
    // A column the change cannot alter keeps its values only if the
    // definition that needs the change is not stored: every road refuses.
    // The refusal is the client's; why (the values, or the database's own
    // text) is the operator's.
    if (!message.empty()) throw QvRefusal(message, Qvpro->ErrorStr);
  }
  // A flag that flipped, in either direction, goes to OnSaveValueChange. A field stored before and
  // after still goes to OnCreateField, which also serves one that has just moved to another table.
  // A field stored in neither form raises nothing.
  if (CompareBoolValue(n.SaveValue, o.SaveValue, T, N, "SaveValue"))
    OnSaveValueChange(&n, nschemaname, ntransid, script);
  else if (n.SaveValue)
    OnCreateField(&n, nschemaname, ntransid, script);  // its handler adds the column when it is missing
  CompareStrValue(n.Caption, o.Caption, T, N, "Caption");
  CompareIntValue(n.FrameNo, o.FrameNo, T, N, "FrameNo");
  CompareBoolValue(n.Empty, o.Empty, T, N, "Empty");
  CompareBoolValue(n.NoDuplicate, o.NoDuplicate, T, N, "NoDuplicate");
  CompareBoolValue(n.AsGrid, o.AsGrid, T, N, "AsGrid");
  CompareStrValue(n.cvalexp, o.cvalexp, T, N, "CValExp");
  CompareIntValue(n.orderno, o.orderno, T, N, "OrderNo");
  CompareBoolValue(n.hidden, o.hidden, T, N, "Hidden");
  CompareBoolValue(n.readonly, o.readonly, T, N, "ReadOnly");
  CompareBoolValue(n.SetCarry, o.SetCarry, T, N, "SetCarry");
  CompareBoolValue(n.ApplyComma, o.ApplyComma, T, N, "ApplyComma");
  CompareBoolValue(n.OnlyPositive, o.OnlyPositive, T, N, "OnlyPositive");
  CompareStrValue(n.DispName, o.DispName, T, N, "DispName");
  CompareBoolValue(n.DisplayTotal, o.DisplayTotal, T, N, "DisplayTotal");
  CompareBoolValue(n.ClientValidation, o.ClientValidation, T, N, "ClientValidation");
  CompareStrValue(n.Mask, o.Mask, T, N, "Mask");
  CompareStrValue(n.Pattern, o.Pattern, T, N, "Pattern");
  CompareStrValue(n.Hint, o.Hint, T, N, "Hint");
  // Compared as a character, so that a blank differs from no character at all.
  CompareCharValue(n.pwchar, o.pwchar, T, N, "PWChar");
  // The handler receives both fields with their schemas and form ids, because a change of mode can
  // concern the old side as well as the new.
  if (CompareStrValue(n.ModeofEntry, o.ModeofEntry, T, N, "ModeofEntry"))
    OnModeOfEntryChange(&n, &o, nschemaname, oschemaname, ntransid, otransid, script);
  if (CompareBoolValue(n.SourceKey, o.SourceKey, T, N, "SourceKey")) OnSourceKeyChange(&n, nschemaname, ntransid, script);
  CompareStrValue(n.cexp, o.cexp, T, N, "CExp");
  CompareStrValue(n.sgwidth, o.sgwidth, T, N, "SGWidth");
  CompareIntValue(n.sgheight, o.sgheight, T, N, "SgHeight");
  CompareStrValue(n.CField, o.CField, T, N, "CField");
  CompareStrValue(n.SourceField, o.SourceField, T, N, "SourceField");
  CompareStrValue(n.SourceTransid, o.SourceTransid, T, N, "SourceTransid");
  CompareStrValue(n.Sourcetable, o.Sourcetable, T, N, "SourceTable");
  CompareIntValue(n.searchcol, o.searchcol, T, N, "SearchCol");
  CompareBoolValue(n.FromList, o.FromList, T, N, "FromList");
  CompareStrValue(n.LinkField, o.LinkField, T, N, "LinkField");
  // The lists held by pointer may be null; CompareListValue reads a null list as empty text, so a
  // missing SQL and an empty one count as equal.
  CompareListValue(n.SQL.get(), o.SQL.get(), T, N, "SQL");
  CompareListValue(n.SearchSQL.get(), o.SearchSQL.get(), T, N, "SearchSQL");
  CompareStrValue(n.DetTransid, o.DetTransid, T, N, "DetTransid");
  CompareStrValue(n.DetCondition, o.DetCondition, T, N, "DetCondition");
  CompareStrValue(n.DepFrames, o.DepFrames, T, N, "DepFrames");
  CompareIntValue(n.PopIndex, o.PopIndex, T, N, "PopIndex");
  CompareBoolValue(n.Suggestive, o.Suggestive, T, N, "Suggestive");
  CompareBoolValue(n.Autoselect, o.Autoselect, T, N, "AutoSelect");
  CompareBoolValue(n.multiline, o.multiline, T, N, "MultiLine");
  CompareBoolValue(n.AllowChange, o.AllowChange, T, N, "AllowChange");
  CompareBoolValue(n.HasParams, o.HasParams, T, N, "HasParams");
  CompareBoolValue(n.Refresh, o.Refresh, T, N, "Refresh");
  CompareBoolValue(n.DispField, o.DispField, T, N, "DispField");
  CompareListValue(n.listvals.get(), o.listvals.get(), T, N, "ListVals");
  CompareListValue(n.detmap.get(), o.detmap.get(), T, N, "DetMap");
}

// Looks ahead at the type changes CompareFieldProps would ask for and throws at the first one that
// would alter stored values. It raises no event and writes nothing to the diff record, so it is
// useful only before the fields are compared. It reads nschemaname and oschemaname, which must be
// set by then.
void TImportDiff::CheckTypeChangesKeepValues(TStructDef& n, TStructDef& o) {
  if (CompareOnly || gf().RemoteLogin) return;
  // Maps the lower-cased old table of a frame to its lower-cased new one; the lookups below have
  // to use the same spelling.
  const std::map<std::string, std::string> renamed = RenamedFrameTables(n, o);
  for (const auto& nf : n.flds) {
    const TFld& f = *nf;
    // A field that is not stored has no column to convert, and a source key field gets no type
    // change from CompareFieldProps.
    if (!f.SaveValue || f.SourceKey) continue;
    const auto stored = std::find_if(o.flds.begin(), o.flds.end(),
                                     [&f](const auto& of) { return SameText(of->FieldName, f.FieldName); });
    // A field new to the form has no stored values to lose.
    if (stored == o.flds.end()) continue;
    const TFld& old = **stored;
    // These are the four properties that CompareFieldProps groups as the basic change, with the
    // type trimmed as CompareStrValue does. If the two places drift apart, a change could be made
    // that was not judged here.
    if (Trim(f.DataType) == Trim(old.DataType) && f.Width == old.Width && f.Dec == old.Dec && f.DBDec == old.DBDec)
      continue;
    // The change CompareFieldProps makes, on the column it makes it on: a
    // field that moves with its frame's renamed table takes its values
    // along, and they are judged where they are.
    std::string table = nschemaname.empty() ? f.Tablename : nschemaname + "." + f.Tablename;
    // Say a frame's table goes from items to lines in schema hr. The field's old table becomes
    // "hr.items", the map gives "hr.lines" for it, that equals the new table, and so the values
    // are judged in "hr.items". A field that moves to a table its frame was not renamed to is
    // skipped, as its values do not go along.
    if (Trim(f.Tablename) != Trim(old.Tablename)) {
      const std::string from = LowerCase(oschemaname.empty() ? Trim(old.Tablename) : oschemaname + "." + Trim(old.Tablename));
      const auto frame = renamed.find(from);
      if (frame == renamed.end() || frame->second != LowerCase(Trim(table))) continue;
      table = from;
    }
    const std::string column = LowerCase(f.FieldName);
    // Only the first letter of the type is passed, in lower case, so "Numeric" is judged as "n".
    // The exception carries two texts: one for the client, and one with the reason for the
    // operator.
    if (Qvpro->EditingWouldChangeValues(table, column, LowerCase(f.DataType.substr(0, 1)), f.Width, f.DBDec))
      throw QvRefusal(TQvProvider::ColumnMustBeEmptyText(column), TQvProvider::ValuesNotKeptText(column));
  }
}

// Adds the details of a refused column change to errmsg, which the batch run empties before each
// entry. Display_Error_Message is set even when no WriteLog is bound; the text is put together
// only when one is.
void TImportDiff::LogWidthChange(TFld& n, const std::string& oldWidth, const std::string& message) {
  Display_Error_Message = true;
  if (!WriteLog) return;
  errmsg += kCrLf + message;
  errmsg += kCrLf + ("Structure Name :" + Caption + " [" + Transid + "]");
  errmsg += kCrLf + ("Table Name :" + n.Tablename);
  errmsg += kCrLf + ("Column Name :" + n.FieldName);
  errmsg += kCrLf + ("New Width :" + std::to_string(n.Width));
  errmsg += kCrLf + ("Old Width :" + oldWidth);
  errmsg += kCrLf;
}

// Takes the two counts, not the items, and passes compare a zero-based index with a one-based
// name. With one new and three stored fill grids, index 0 is compared as fillgrid1, while
// fillgrid2 and fillgrid3 are recorded as deleted. Without a key, removing the first item shows up
// as changes to the rest and a deletion at the end.
void TImportDiff::PairByPosition(size_t n, size_t o, const std::string& SType, const std::string& prefix,
                                 const std::function<void(size_t, const std::string&)>& compare) {
  for (size_t i = 0; i < std::min(n, o); ++i) compare(i, prefix + std::to_string(i + 1));
  for (size_t i = o; i < n; ++i) StructDiff->CreatedDetailList.push_back({SType, prefix + std::to_string(i + 1)});
  for (size_t i = n; i < o; ++i) StructDiff->DeletedDetailList.push_back({SType, prefix + std::to_string(i + 1)});
}

// Fill grids have no table of their own to create here, so their differences are only recorded and
// no event is raised.
void TImportDiff::CompareFillGrids(TStructDef& n, TStructDef& o) {
  PairByPosition(n.fgs.size(), o.fgs.size(), "FillGrid", "fillgrid", [&](size_t i, const std::string& name) {
    CompareFillGridProps(*n.fgs[i], *o.fgs[i], "FillGrid", name);
  });
}

// Map and Caps are members of the grid, not pointers, so their addresses are passed and the null
// case of CompareListValue does not arise.
void TImportDiff::CompareFillGridProps(TFg& n, TFg& o, const std::string& T, const std::string& N) {
  CompareStrValue(n.name, o.name, T, N, "Name");
  CompareStrValue(n.SQLText, o.SQLText, T, N, "SQLText");
  CompareStrValue(n.colwidths, o.colwidths, T, N, "ColWidths");
  CompareStrValue(n.Groupfield, o.Groupfield, T, N, "Groupfield");
  CompareStrValue(n.SelectOn, o.SelectOn, T, N, "SelectOn");
  CompareStrValue(n.FooterStr, o.FooterStr, T, N, "FooterStr");
  CompareStrValue(n.VExp, o.VExp, T, N, "VExp");
  CompareListValue(&n.Map, &o.Map, T, N, "Map");
  CompareListValue(&n.Caps, &o.Caps, T, N, "Caps");
  CompareBoolValue(n.FromIView, o.FromIView, T, N, "FromIView");
  CompareBoolValue(n.MultiSelect, o.MultiSelect, T, N, "MultiSelect");
  CompareBoolValue(n.AutoShow, o.AutoShow, T, N, "AutoShow");
  CompareBoolValue(n.ValidateRow, o.ValidateRow, T, N, "ValidateRow");
  CompareBoolValue(n.HasParams, o.HasParams, T, N, "HasParams");
  CompareBoolValue(n.DynamicParams, o.DynamicParams, T, N, "DynamicParams");
  CompareBoolValue(n.ExecuteOnSave, o.ExecuteOnSave, T, N, "ExecuteOnSave");
  CompareIntValue(n.TargetFrame, o.TargetFrame, T, N, "TargetFrame");
  CompareIntValue(n.SourceFrame, o.SourceFrame, T, N, "SourceFrame");
  CompareIntValue(n.AddRows, o.AddRows, T, N, "AddRows");
}

// Maps are paired by position, so changing their order in the definition is reported as modified
// properties, not as a move.
void TImportDiff::CompareMDMaps(const std::vector<std::unique_ptr<TDef>>& n,
                                const std::vector<std::unique_ptr<TDef>>& o) {
  PairByPosition(n.size(), o.size(), "MDMap", "mdmap", [&](size_t i, const std::string& name) {
    CompareMDMapProps(*n[i], *o[i], "MDMap", name);
  });
}

// Differences are recorded without raising an event, as for the fill grids.
void TImportDiff::CompareMDMapProps(TDef& n, TDef& o, const std::string& T, const std::string& N) {
  CompareStrValue(n.Transid, o.Transid, T, N, "Transid");
  CompareStrValue(n.Table, o.Table, T, N, "Table");
  CompareStrValue(n.ControlField, o.ControlField, T, N, "ControlField");
  CompareStrValue(n.TargetTypes, o.TargetTypes, T, N, "TargetTypes");
  CompareStrValue(n.TreeTable, o.TreeTable, T, N, "TreeTable");
  CompareStrValue(n.TreeLink, o.TreeLink, T, N, "TreeLink");
  CompareStrValue(n.CompanyName, o.CompanyName, T, N, "CompanyName");
  // The converted lists are named variables because CompareListValue takes pointers; they have to
  // live until the call is over.
  const TStringList nt = AsList(n.target), ot = AsList(o.target);
  CompareListValue(&nt, &ot, T, N, "Target");
  const TStringList ns = AsList(n.source), os = AsList(o.source);
  CompareListValue(&ns, &os, T, N, "Source");
  const TStringList nd = AsList(n.decs), od = AsList(o.decs);
  CompareListValue(&nd, &od, T, N, "Decs");
  CompareIntValue(n.SourceFrame, o.SourceFrame, T, N, "SourceFrame");
  CompareBoolValue(n.Append, o.Append, T, N, "Append");
  CompareBoolValue(n.Tree, o.Tree, T, N, "Tree");
  CompareBoolValue(n.InitOnDel, o.InitOnDel, T, N, "InitOnDel");
  CompareBoolValue(n.PostOnApprove, o.PostOnApprove, T, N, "PostOnApprove");
  CompareBoolValue(n.PostOnReject, o.PostOnReject, T, N, "PostOnReject");
}

// Paired by position like the master-detail maps; MapName is a compared property, not the key, so
// a renamed map stays the same genmap.
void TImportDiff::CompareGenMaps(const std::vector<std::unique_ptr<TStoreDataRec>>& n,
                                 const std::vector<std::unique_ptr<TStoreDataRec>>& o) {
  PairByPosition(n.size(), o.size(), "GenMap", "genmap", [&](size_t i, const std::string& name) {
    CompareGenMapProps(*n[i], *o[i], "GenMap", name);
  });
}

// Records the differences of two maps without raising an event. UpdatePosted is compared as a
// character, and Node by its XML text.
void TImportDiff::CompareGenMapProps(TStoreDataRec& n, TStoreDataRec& o, const std::string& T,
                                     const std::string& N) {
  CompareIntValue(n.SourceFrame, o.SourceFrame, T, N, "SourceFrame");
  CompareStrValue(n.MapName, o.MapName, T, N, "MapName");
  CompareStrValue(n.SourceTransId, o.SourceTransId, T, N, "SourceTransId");
  CompareStrValue(n.TargetTransId, o.TargetTransId, T, N, "TargetTransId");
  CompareStrValue(n.ControlFieldName, o.ControlFieldName, T, N, "ControlFieldName");
  CompareStrValue(n.CompanyFieldName, o.CompanyFieldName, T, N, "CompanyFieldName");
  CompareListValue(&n.MaxRowList, &o.MaxRowList, T, N, "MaxRowList");
  CompareStrValue(n.SubTypeField, o.SubTypeField, T, N, "SubTypeField");
  CompareBoolValue(n.Posted, o.Posted, T, N, "Posted");
  CompareBoolValue(n.PostOnApprove, o.PostOnApprove, T, N, "PostOnApprove");
  CompareBoolValue(n.PostOnReject, o.PostOnReject, T, N, "PostOnReject");
  CompareCharValue(n.UpdatePosted, o.UpdatePosted, T, N, "UpdatePosted");
  CompareNodeValue(n.node, o.node, T, N, "Node");
  CompareListValue(&n.Expr, &o.Expr, T, N, "Expr");
  CompareStrValue(n.SourceMapName, o.SourceMapName, T, N, "SourceMapName");
}

// The comparison the string, number, flag, list and node versions end in. Blanks at the ends are
// ignored, so "Stock " and "Stock" are equal, but the texts are recorded untrimmed. A modified
// entry holds the old value before the new one. The result is true for a difference, which callers
// use to decide whether to raise an event.
bool TImportDiff::CompareStrValue(const std::string& n, const std::string& o, const std::string& SType,
                                  const std::string& SName, const std::string& label) {
  if (TrimView(n) != TrimView(o)) {
    StructDiff->ModifiedDetailList.push_back({SType, SName, label, o, n});
    return true;
  }
  // An unmodified entry keeps the old value alone. The new one may still differ from it in blanks
  // at the ends.
  StructDiff->UnModifiedDetailList.push_back({SType, SName, label, o});
  return false;
}

// Compares the decimal texts, so the record reads "10" and "12" for a width changed from 10 to 12.
bool TImportDiff::CompareIntValue(int n, int o, const std::string& SType, const std::string& SName,
                                  const std::string& label) {
  return CompareStrValue(std::to_string(n), std::to_string(o), SType, SName, label);
}

// The words True and False are what the diff record shows for a flag.
bool TImportDiff::CompareBoolValue(bool n, bool o, const std::string& SType, const std::string& SName,
                                   const std::string& label) {
  return CompareStrValue(n ? "True" : "False", o ? "True" : "False", SType, SName, label);
}

// Does not go through CompareStrValue, whose trimming would make a blank and a zero character
// equal. Here ' ' against no character is a modification, recorded as a blank and an empty string.
bool TImportDiff::CompareCharValue(char n, char o, const std::string& SType, const std::string& SName,
                                   const std::string& label) {
  const std::string nt = n ? std::string(1, n) : std::string();
  const std::string ot = o ? std::string(1, o) : std::string();
  // A blank is a character of its own here, not padding.
  if (n != o) {
    StructDiff->ModifiedDetailList.push_back({SType, SName, label, ot, nt});
    return true;
  }
  StructDiff->UnModifiedDetailList.push_back({SType, SName, label, ot});
  return false;
}

// The two texts are kept in the members newtext and oldtext, which each call overwrites, as does
// CompareNodeValue. After a call they hold the last pair compared, also when it was equal.
bool TImportDiff::CompareListValue(const TStringList* n, const TStringList* o, const std::string& SType,
                                   const std::string& SName, const std::string& label) {
  newtext = n ? n->Text() : std::string();
  oldtext = o ? o->Text() : std::string();
  return CompareStrValue(newtext, oldtext, SType, SName, label);
}

// Nodes are compared by their text, not by their structure, so a difference that exists only in
// how the XML is written counts as a modification. An empty node is read as empty text.
bool TImportDiff::CompareNodeValue(pugi::xml_node n, pugi::xml_node o, const std::string& SType,
                                   const std::string& SName, const std::string& label) {
  newtext = n ? XmlText(n) : std::string();
  oldtext = o ? XmlText(o) : std::string();
  return CompareStrValue(newtext, oldtext, SType, SName, label);
}

}  // namespace qv
