/*
 * Creates everything a new form definition needs in the database and connects the import's
 * handlers to the diff that calls them. DoCreateTStruct makes the frame tables first, then the
 * field columns, then the zero fill and the side tables. In two service calls LayoutFrames also
 * writes the frames' page layout into inode while it makes the tables. BindTo is the route for
 * changes to existing forms, as each diff event ends in a method of this object.
 */
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"

namespace qv {

// A renamed field causes no work at this point; the handler exists so that the diff has something
// to call, and the empty string reports no problem.
std::string TImportStructDef::DoFieldNameChange(TFld*, TFld*) { return ""; }

std::string TImportStructDef::DoTableNameChange(TFld*, const std::string&, const std::string&, TStringList*) {
  return "";
}

// Walks the frames once, creating each table and, for a known layout word, placing the frame in a
// layout node. Four frames without popups under header tabbed footer give Frame1 with dc1, Frame2
// with dc2 and dc3, and Frame4 with dc4.
void TImportStructDef::LayoutFrames(TStructDef* sdef, TStringList* PSQLScriptList) {
  const std::string word = LowerCase(layout);
  const bool known = word == "default" || word == "tabbed" || word == "header tabbed" || word == "header tabbed footer";
  const size_t n = sdef->frames.size();
  pugi::xml_node last, shared;  // the last node made; the middle frames' node
  int k = 1, running = 0;
  auto node = [&](size_t i) {
    // The first frame starts at 89 and each further node 259 lower, so three nodes in a row get
    // 89, 348 and 607.
    const int top = i == 0 ? 89 : running;
    running = top + 259;
    pugi::xml_node f = inode.append_child(("Frame" + std::to_string(k)).c_str());
    f.append_attribute("align") = "top";
    f.append_attribute("pop") = "no";
    f.append_attribute("tlhw") = (std::to_string(top) + ",0,254,1103").c_str();
    f.append_attribute("hp") = "33";
    f.append_child("pages");
    return last = f;
  };
  // The node may be empty, for instance when the frames that would have made it were popups;
  // nothing is written then.
  auto list = [](pugi::xml_node f, const TFrm& frm) {
    if (f) f.child("pages").append_child("dc").text().set(("dc" + std::to_string(frm.FrameNo)).c_str());
  };
  auto paged = [](pugi::xml_node f) {
    if (f) f.append_child("paged").text().set("True");
  };
  for (size_t i = 0; i < n; ++i) {
    TFrm& frm = *sdef->frames[i];
    // Every DC gets its table, whatever the layout word.
    DoCreateDC(&frm, sdef->SchemaName, sdef->PrimaryTable, sdef->Transid, PSQLScriptList);
    // Must stay below DoCreateDC: popups, unknown layout words and a missing inode skip the layout
    // but still need their table.
    if (frm.Popup || !known || !inode) continue;
    if (word == "default") {
      list(node(i), frm);
    } else if (word == "tabbed") {
      list(last ? last : node(i), frm);
    } else if (word == "header tabbed") {
      // Frames 0 and 1 open their own nodes, and later ones join the node made last, which becomes
      // the tabbed part.
      list(i <= 1 ? node(i) : last, frm);
    } else if (i == 0) {  // header tabbed footer
      list(node(i), frm);
    } else if (i + 1 < n) {
      if (!shared) shared = node(i);
      list(shared, frm);
    } else {
      // With two frames there is no middle one, so shared is still empty and paged does nothing.
      paged(shared);
      list(node(i), frm);
    }
    // Counts frames placed, not nodes made, so node names can skip numbers when frames share a
    // node.
    ++k;
  }
  if (known && (word == "tabbed" || word == "header tabbed")) paged(last);
}

// The order matters: columns need their tables, and the zero fill has to follow the last field,
// because creating numeric columns is what registers them for it.
std::string TImportStructDef::DoCreateTStruct(TStructDef* sdef, TStringList* PSQLScriptList) {
  SQLScriptList = PSQLScriptList;
  const std::string& schema = sdef->SchemaName;
  const std::string& transid = sdef->Transid;
  Trace("Create TStruct " + transid);
  // LayoutFrames calls DoCreateDC itself, so the tables are made in both branches and must not be
  // made again after it.
  if (gf().IsService && (servicename == "CreateStruct" || servicename == "WriteTStructDef")) {
    LayoutFrames(sdef, PSQLScriptList);
  } else {
    // Any other caller makes every DC as outside the services.
    for (const auto& frm : sdef->frames) DoCreateDC(frm.get(), schema, sdef->PrimaryTable, transid, PSQLScriptList);
  }
  for (const auto& fld : sdef->flds) DoCreateField(fld.get(), schema, transid, PSQLScriptList);
  ZeroFillNumericFields();
  DoCreateorDeleteAttachTable(sdef->attach, schema, transid, PSQLScriptList);
  DoCreateorDeleteHistoryTable(sdef->track, schema, transid, PSQLScriptList);
  DoCreateorDeleteWorkflowTable(sdef->WorkFlow, schema, transid, PSQLScriptList);
  DoCreateorDeleteTraceabilityTable(sdef->Traceability, schema, transid, PSQLScriptList);
  return "";
}

// The callbacks hold a plain pointer to this object, so it has to stay alive and in place for as
// long as the diff may fire them.
void TImportStructDef::BindTo(TImportDiff& diff) {
  diff.OnCreateField = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoCreateField(f, s, t, l);
  };
  diff.OnDeleteField = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoDeleteField(f, s, t, l);
  };
  diff.OnFieldNameChange = [this](TFld* n, TFld* o) { return DoFieldNameChange(n, o); };
  diff.OnSourceKeyChange = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoSourceKeyChange(f, s, t, l);
  };
  diff.OnFieldBasicPropertiesChange = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoFieldBasicPropertiesChange(f, s, t, l);
  };
  diff.OnSaveValueChange = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoSaveValueChange(f, s, t, l);
  };
  diff.OnTableNameChange = [this](TFld* f, const std::string& s, const std::string& t, TStringList* l) {
    return DoTableNameChange(f, s, t, l);
  };
  diff.OnSchemaNameChange = [this](TStructDef* n, TStructDef* o, TStringList* l) {
    return DoSchemaNameChange(n, o, l);
  };
  diff.OnCreateTStruct = [this](TStructDef* d, TStringList* l) { return DoCreateTStruct(d, l); };
  // Wraps a member function of the shared frame signature. The returned lambda copies the member
  // pointer, so it stays valid after this local helper is gone.
  auto frame = [this](std::string (TImportStructDef::*h)(TFrm*, const std::string&, const std::string&,
                                                         const std::string&, TStringList*)) {
    return [this, h](TFrm* f, const std::string& s, const std::string& p, const std::string& t, TStringList* l) {
      return (this->*h)(f, s, p, t, l);
    };
  };
  diff.OnCreateDC = frame(&TImportStructDef::DoCreateDC);
  diff.OnDeleteDC = frame(&TImportStructDef::DoDeleteDC);
  diff.OnAsGridChange = frame(&TImportStructDef::DoAsGridChange);
  diff.OnModeOfEntryChange = [this](TFld* n, TFld* o, const std::string& ns, const std::string& os,
                                    const std::string& nt, const std::string& ot, TStringList* l) {
    return DoModeOfEntryChange(n, o, ns, os, nt, ot, l);
  };
  diff.OnDeleteDetailRelations = [this](const std::string& s, TStringList* l) {
    return DoDeleteDetailRelations(s, l);
  };
  // Does the same for the side table handlers, whose first argument says whether the table is
  // wanted.
  auto side = [this](bool (TImportStructDef::*h)(bool, const std::string&, const std::string&, TStringList*)) {
    return [this, h](bool b, const std::string& s, const std::string& t, TStringList* l) {
      return (this->*h)(b, s, t, l);
    };
  };
  diff.OnCreateorDeleteAttachTable = side(&TImportStructDef::DoCreateorDeleteAttachTable);
  diff.OnCreateorDeleteHistoryTable = side(&TImportStructDef::DoCreateorDeleteHistoryTable);
  diff.OnCreateorDeleteWorkflowTable = side(&TImportStructDef::DoCreateorDeleteWorkflowTable);
  diff.OnCreateSeqInfo = [this](const std::string& t, const std::string& s, pugi::xml_document* x) {
    DoCreateSeqInfo(t, s, x);
  };
  diff.OnCheckFormChanges = [this](TStructDef* n, TStructDef* o, bool removalsRun) {
    CheckFormChanges(n, o, removalsRun);
  };
  diff.OnFinishFormChanges = [this](TStructDef* n, TStructDef* o, TStringList* l) { FinishFormChanges(n, o, l); };
}

}  // namespace qv
