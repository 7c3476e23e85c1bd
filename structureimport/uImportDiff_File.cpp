// The import of one definition file, chosen by its extension: forms (with
// their script lines, list-view and layout-design companions), reports,
// print formats, pages, application properties and table data; and the two
// entry points of a form's file path and its menu page.
#include <filesystem>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uUserNames.h"
#include "definitions/uDefinitionNames.h"
#include "definitions/uDiffScript.h"
#include "definitions/uIViewTables.h"
#include "structureimport/uImportDiff.h"
#include "definitions/uStoreDependencies.h"
#include "definitions/uStructInTable.h"
#include "foundation/uClientText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uViewDef.h"

namespace qv {

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NormalizePath(path), ec);
}

// The extension with its point, lower-cased ("" without one).
std::string Extension(const std::string& filename) {
  const std::string name = FileNameOfPath(filename);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : LowerCase(name.substr(dot));
}

// A name that makes a file of the import folder must stay inside it.
void CheckFileName(const std::string& file, const char* what, const std::string& name) {
  if (!IsPlainFileName(file))
    throw QvException(std::string("The ") + what + " name \"" + name + "\" is not a file name inside the import folder");
}

// The nodes of a form definition that are none of a form's parts (after its
// header: frames, fields, fill grids, maps, scripts and actions, the
// components, config and hyperlinks, the frame layout): "name (cat x)"
// items, comma-separated.
std::string UnknownFormNodes(pugi::xml_node root) {
  static const char* const kParts[] = {"dc",     "field", "fillgrid",   "genmap", "mdmap",  "actions",
                                       "dtasks", "comps", "hyperlinks", "config", "iframes"};
  std::string unknown;
  pugi::xml_node header = root.first_child();
  while (header && header.type() != pugi::node_element) header = header.next_sibling();
  for (pugi::xml_node c = header.next_sibling(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string cat = c.attribute("cat").value();
    const std::string name = c.name();
    bool part = name == "iframes" || name == "actions" || name == "scripts";
    for (const char* kind : kParts) part = part || cat == kind;
    if (!part) unknown += (unknown.empty() ? "" : ", ") + name + (cat.empty() ? " (no cat)" : " (cat " + cat + ")");
  }
  return unknown;
}

}  // namespace

bool TImportDiff::Selected(const TStringList* list, const std::string& name) const {
  if (!list) return false;
  for (const std::string& item : list->Items())
    if (SameText(item, name)) return true;
  return false;
}

void TImportDiff::ImportFile(const std::string& filename) {
  selected_struct = false;
  const std::string ext = Extension(filename);
  auto formSelected = [&] { return Selected(SelectedTStruct, ExtractFormatTransid(filename)); };
  if (ext == ".trn") {
    if (!chktstruct) ImportForm(filename);
  } else if (ext == ".ivw") {
    ImportReport(filename);
  } else if (ext == ".prt" || ext == ".pdo" || ext == ".pwd" || ext == ".pdd") {
    const bool pdf = ext == ".pdd";
    if (FromService) {
      if (pdf) ImportPDFFormat(filename, ExtractFormatTransid(filename));
      else ImportPrintFormat(filename, ExtractFormatTransid(filename));
    } else if (formSelected() && !CompareOnly) {
      if (pdf) ImportPDFFormat(filename, ExtractFormatTransid(filename));
      else ImportPrintFormat(filename, ExtractFormatTransid(filename));
      selected_struct = true;
    }
  } else if (ext == ".fr3") {
    if (formSelected() && !CompareOnly) {
      ImportFastReport(filename, ExtractFormatTransid(filename));
      selected_struct = true;
    }
  } else if (ext == ".pge") {
    if (FromService || !CompareOnly) ImportPage(filename);
  } else if (ext == ".app") {
    if (!IsAdministrator(Qvpro->dbm->Connection, gf(), gf().username)) return;
    if (FromService || !CompareOnly) ImportAppProps(filename);
    selected_struct = true;
  } else if (ext == ".tab") {
    // Layout data comes in only with its form.
    if (LowerCase(filename).find("qv_layoutdesign") != std::string::npos) return;
    ImportTableData(filename, "");
    selected_struct = true;
  }
}

void TImportDiff::ImportForm(const std::string& filename) {
  if (!FXML) throw QvException("The structure of " + filename + " is missing");
  ErrorMessage.clear();
  ReadTStructHeader(*FXML);
  if (!FromService && !IsTransidSelectedfromapm && !Selected(SelectedTStruct, Transid)) return;
  if (!FromService && StepIt) StepIt();
  const std::string key = LowerCase(Transid);
  const bool compared = ComparedTStructs.IndexOf(key) >= 0;
  if (ImportedTStructs.IndexOf(key) >= 0) {
    // A form comes in once an import: a second file of it is said, not taken.
    AddLog(FileNameOfPath(filename) + " : the form " + Transid +
           " came in from an earlier file of this import; this file is passed over");
    return;
  }
  CheckEventsAssigned();
  if (const std::string unknown = UnknownFormNodes(FXML->document_element()); !unknown.empty())
    AddLog("The definition of form " + Transid + " holds nodes that are no part of a form, which the import " +
           "stores but does not take: " + unknown);
  // A refused form is stored nowhere: its import failed, for the reason
  // the comparison gave.
  if (!CompareAndStoreForm(filename, compared)) {
    if (definitionRefused_) throw QvRefusal(ErrorMessage);
    throw QvException(ErrorMessage);
  }
  ComparedTStructs.Add(key);
  selected_struct = true;
  // The form id names these files; one that is no plain name has none.
  for (const char* name : {"QV_LAYOUTDESIGN_SAVED", "QV_LAYOUTDESIGN"}) {
    const std::string file = std::string(name) + "_" + Transid + ".tab";
    if (!IsPlainFileName(file)) continue;
    const std::string folder = FolderOfPath(filename);
    const std::string path = folder.empty() ? file : JoinPath(folder, file);
    if (Exists(path)) ImportTableData(path, Transid);
  }
}

bool TImportDiff::CompareAndStoreForm(const std::string& filename, bool compared) {
  const bool apply = FromService || !CompareOnly;
  const bool transactional = DdlIsTransactional(Qvpro->dbm->Connection->DbType);
  const TFormLocksEnd locksEnd{formLocks_};
  bool refused = false;
  keepsRemovedColumns_ = false;
  // Where schema statements are transactional, the comparison's DDL and the
  // stored definition are one unit; a definition that cannot be loaded
  // takes back what its comparison did.
  auto unit = [&] {
    bool failed = false;
    if (!compared) {
      Status("Comparing TStruct - " + Transid + " (" + Caption + ")");
      CreateStructDiff();
      OnDeleteDetailRelations(Transid, StructDiff->LogSQLScript.get());
      failed = CompareTStruct();
      if (!failed) CompareStoredForm("CreateStruct");
      ErrorMessage = StructDiff->ErrorMsg;
    } else {
      // The outcome of this form's own earlier comparison.
      for (auto it = StructDiffList.rbegin(); it != StructDiffList.rend(); ++it)
        if ((*it)->SType == "TStruct" && SameText((*it)->Transid, Transid)) {
          ErrorMessage = (*it)->ErrorMsg;
          break;
        }
    }
    if (failed && !ErrorMessage.empty()) {
      refused = true;
      if (apply && transactional) throw QvException(ErrorMessage);
      return;
    }
    if (apply) StoreForm(filename, FromService || compared);
  };
  try {
    if (apply && transactional) TQvProvider::InOwnTransaction(*Qvpro->dbm, unit);
    else unit();
  } catch (...) {
    FreeTStructModels();
    if (!refused) throw;
  }
  if (refused) return false;
  if (apply) {
    // Files only once the definition is committed.
    CleanUpImported(filename, IsQvpDefStructure);
    const std::string listView = filename.size() >= 4 ? filename.substr(0, filename.size() - 4) + ".lvw" : "";
    if (!listView.empty() && Exists(listView)) ImportListView(listView);
    ImportedTStructs.Add(LowerCase(Transid));
  }
  return true;
}

void TImportDiff::StoreForm(const std::string& filename, bool runScript) {
  TDBManager& dbm = *Qvpro->dbm;
  if (DdlIsTransactional(dbm.Connection->DbType)) {
    // Inside the form's transaction: the lines in the order written.
    if (runScript) RunDiffScript(Transid, "TStruct");
    StoreFormRows(filename);
  } else {
    // Schema statements commit as they run: whatever the stored definition
    // will name is made before it is stored, and nothing it still names
    // goes before it is replaced.
    TDiffScriptRunner runner(Qvpro);
    if (runScript) runner.RunLines(FormScriptLines(Transid, TScriptStage::Creation));
    TQvProvider::InOwnTransaction(dbm, [&] {
      if (runScript) runner.RunLines(FormScriptLines(Transid, TScriptStage::Rows));
      StoreFormRows(filename);
    });
    if (!runScript) return;
    // Inside the caller's transaction a removal would commit the definition
    // before the publication is whole: it runs once that has committed, and
    // a rollback keeps what the old definition names.
    TDBManager* manager = &dbm;
    dbm.OnTransactionEnd([manager, lines = FormScriptLines(Transid, TScriptStage::Removal)] {
      TQvProvider provider(manager);
      TDiffScriptRunner(&provider).RunLines(lines);
    });
  }
}

void TImportDiff::StoreFormRows(const std::string& filename) {
  Status("Importing TStruct - " + Transid + " (" + Caption + ")");
  StoreDependencies->SXML = FXML;
  StoreDependencies->transid = Transid;
  StoreDependencies->StoreDependencies();
  StoreDependencies->ClearValues();
  AddLog("");
  AddLog("Importing Transaction from : " + filename);
  AddLog("Transid : " + Transid);
  AddLog("Caption : " + Caption);
  ConvertDateStamps(*FXML);
  Qvpro->SetStructure("tstructs", Transid, Caption, *FXML, false);
  OnCreateSeqInfo(Transid, nschemaname.empty() ? std::string() : nschemaname + ".", FXML.get());
  TstructInTable StructInTable(Qvpro);
  StructInTable.Structwise(Transid);
  // The mirror keeps its failure to itself; it must end the form's unit.
  if (!StructInTable.ErrMsg.empty()) throw QvException(StructInTable.ErrMsg);
}

std::vector<std::string> TImportDiff::FormScriptLines(const std::string& transid, TScriptStage stage) const {
  std::vector<std::string> lines;
  for (const auto& record : StructDiffList) {
    if (record->SType != "TStruct" || !SameText(record->Transid, transid) || !record->LogSQLScript) continue;
    for (const std::string& line : record->LogSQLScript->Items())
      if (StageOfScriptLine(line) == stage) lines.push_back(line);
  }
  return lines;
}

void TImportDiff::RunDiffScript(const std::string& transid, const std::string& stype) {
  TDiffScriptRunner(Qvpro).RunDiffScript(StructDiffList, transid, stype);
}

void TImportDiff::ImportReport(const std::string& filename) {
  if (!FXML) throw QvException("The definition of " + filename + " is missing");
  ReadIViewHeader(*FXML);
  if (!FromService && !IsTransidSelectedfromapm && !Selected(SelectedIview, Transid)) return;
  // The name keys the stored definition, its rows and a cached file: it is
  // checked as the designer checks a report's name, before any statement.
  if (const std::string refused = ReportNameRefusal(*Qvpro, Transid); !refused.empty()) throw QvException(refused);
  if (!FromService && StepIt) StepIt();
  const std::string key = LowerCase(Transid);
  const bool compared = ComparedIViews.IndexOf(key) >= 0;
  if (ImportedIViews.IndexOf(key) >= 0) return;
  if (!compared) {
    Status("Comparing IView - " + Transid + " (" + Caption + ")");
    CreateStructDiff();
    const bool failed = CompareIView(*FXML);
    ComparedIViews.Add(key);
    if (!failed) {
      CompareColumns(*NewView, *OldView);
      CompareSQLs(*NewView, *OldView);
      CompareParams(*NewView, *OldView);
      CompareSubTotals(*NewView, *OldView);
      CompareButtons(*NewView, *OldView);
      FreeIViewModels();
    }
  }
  if (FromService || !CompareOnly) {
    Status("Importing IView - " + Transid + " (" + Caption + ")");
    AddLog("");
    AddLog("Importing IView from : " + filename);
    AddLog("Transid : " + Transid);
    AddLog("Caption : " + Caption);
    ConvertDateStamps(*FXML);
    Qvpro->SetStructure("iviews", Transid, Caption, *FXML, true);
    TIViewTables IviewTbl(Qvpro);
    IviewTbl.enode = FXML->document_element();
    IviewTbl.InsertIntoIViewTables();
    CleanUpImported(filename, IsQvpDefStructure);
    ImportedIViews.Add(key);
  }
  selected_struct = true;
}

void TImportDiff::ImportAppProps(const std::string& filename) {
  std::string text;
  if (!ReadFileText(NormalizePath(filename), text))
    throw QvException("The file " + FileNameOfPath(filename) + " cannot be read");
  auto doc = std::make_shared<pugi::xml_document>();
  if (!doc->load_string(text.c_str()) || !doc->document_element())
    throw QvException("The file " + FileNameOfPath(filename) + " holds no XML document");
  FXML = doc;
  ConvertDateStamps(*FXML);
  Qvpro->SetStructure("qvprops", "app", "", *FXML, true);
  CleanUpImported(filename, false);
}

void TImportDiff::ImportStructure(const std::string& FormName, std::shared_ptr<pugi::xml_document> SXML,
                                  const std::string& fextn) {
  ErrorMessage.clear();
  ErrorRefused = false;
  errmsg.clear();
  const std::string file = FormName + "." + fextn;
  try {
    CheckFileName(file, "form", FormName);
    FXML = std::move(SXML);
    if (SelectedTStruct) SelectedTStruct->Add(FormName);
    // A form its comparison refuses raises: its caller must not go on to
    // publish it.
    ImportFile(FromService ? JoinPath(FImpDir, file) : file);
    AddLog(file + "Imported");
    LogWidthReport();
  } catch (const std::exception& e) {
    AddLog(file + "Import Failed. Error: " + CurrentFailureOperatorText());
    ErrorMessage = e.what();
    ErrorRefused = CurrentFailureIsRefusal();
  }
}

void TImportDiff::ImportAutoPage(const std::string& PageName, std::shared_ptr<pugi::xml_document> PXML) {
  ErrorMessage.clear();
  const std::string file = PageName + ".pge";
  try {
    CheckFileName(file, "page", PageName);
    if (!PXML) throw QvException("The page " + PageName + " is missing");
    FXML = std::move(PXML);
    if (SelectedPage) SelectedPage->Add("PageTs" + PageName);
    if (FromService) {
      ImportFile(JoinPath(FImpDir, file));
      ArrangePageOrder();
    } else {
      ImportFile(file);
    }
    AddLog(file + "Imported");
  } catch (const std::exception& e) {
    AddLog(file + "Import Failed");
    ErrorMessage = e.what();
  }
}

}  // namespace qv
