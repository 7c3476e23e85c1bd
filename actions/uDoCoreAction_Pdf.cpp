// TDoCoreAction: the PDF task through the print runner, the attachment view,
// and the selected report rows as record ids.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_Internal.h"
#include "actions/uPrintDocs.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The columns of the selected-row grid: the record key and the print form.
struct TSelectedColumns {
  int key = -1;
  int form = -1;
};

TSelectedColumns FindColumns(const TStringGrid& grid, const std::string& iviewtable) {
  const std::string key = iviewtable.empty() ? std::string() : LowerCase(iviewtable + "id");
  TSelectedColumns found;
  for (int c = 0; c < grid.ColCount && c < static_cast<int>(grid.Cells.size()); ++c) {
    if (grid.Cells[c].empty()) continue;
    const std::string head = LowerCase(grid.Cells[c][0]);
    if (found.key < 0 && ((!key.empty() && head == key) || head == "recordid")) found.key = c;
    else if (found.form < 0 && head == "f_printformname") found.form = c;
  }
  return found;
}

const std::string& Cell(const TStringGrid& grid, int col, int row) {
  static const std::string empty;
  const auto& column = grid.Cells[static_cast<size_t>(col)];
  return row < static_cast<int>(column.size()) ? column[static_cast<size_t>(row)] : empty;
}

}  // namespace

void TDoCoreAction::GetSelectedRecIds(TStringList& list) {
  if (!SelectedRowList) return;
  const TStringGrid& grid = *SelectedRowList;
  const TSelectedColumns columns = FindColumns(grid, iviewtable);
  if (columns.key < 0) return;
  for (int row = grid.FixedRows; row < grid.RowCount; ++row) {
    const std::string& id = Cell(grid, columns.key, row);
    if (list.IndexOf(id) < 0) list.Add(id);
  }
}

void TDoCoreAction::GetSelectedRecIdsAndForms(TStringList& list, TStringList& formlist) {
  if (!SelectedRowList) return;
  const TStringGrid& grid = *SelectedRowList;
  const TSelectedColumns columns = FindColumns(grid, iviewtable);
  if (columns.key < 0) return;
  for (int row = grid.FixedRows; row < grid.RowCount; ++row) {
    list.Add(Cell(grid, columns.key, row));
    if (columns.form >= 0) formlist.Add(Cell(grid, columns.form, row));
  }
}

std::string TDoCoreAction::PDF(pugi::xml_node node) {
  Error_msg.clear();
  std::string result;
  const std::string formList = ChildText(node, "pdfformlist");
  const std::string pdffilename = ChildText(node, "pdffilename");
  const std::string showpdf = ChildText(node, "showpdf");
  if (formList.empty()) {
    createmsgnode("No PDF Template has been selected.");
    return result;
  }
  std::unique_ptr<TPrintDocs> runner;
  try {
    std::string name = pdffilename.empty() ? formList : pdffilename;
    if (name[0] == ':') name = CoreParser->GetVarValue(name.substr(1));
    // Only the name counts, whoever gave it: the file lands in the PDF folder.
    name = FileNameOfPath(name);
    if (Trim(name).empty()) name = FileNameOfPath(formList);
    if (LowerCase(name).find(".pdf") == std::string::npos) name += ".pdf";
    std::string shortName = name;
    std::string fullName = JoinPath(JoinPath(gf().StartPath, "PDF"), shortName);
    Trace("File Name : ", fullName);

    runner = std::make_unique<TPrintDocs>();
    runner->Qvp = qvp;
    runner->ViewRefusal = ViewRefusal;
    runner->Transid = transid;
    runner->storedata = StoreData;
    if (!StoreData) runner->CallFromIview = true;
    runner->parser = CoreParser;
    if (SelectedRowList && SelectedRowList->RowCount > 0) {
      if (SelectedRowList->ColCount == 1) GetSelectedRecIds(runner->RecidList);
      else GetSelectedRecIdsAndForms(runner->RecidList, runner->F_PrintformList);
      RecId = runner->RecidList.Empty() ? std::string() : runner->RecidList[0];
      runner->FromRemoteDoAction = FromRemoteDoAction;
    } else {
      runner->RecidList.Add(RecId);
    }
    if (RecId.empty()) throw QvException("Recordid not defind to create PDF file");

    const std::string produced = runner->PDFPrint(gf().strtofloatz(RecId), formList, fullName);
    // The files are this task's own until signed, copied and answered: a
    // print of the same name at the same time writes another.
    const auto claims = runner->TakeFileClaims();
    if (!produced.empty()) {
      // The client opens the files by their names in PDF.
      shortName.clear();
      for (const std::string& file : SplitAt(produced, '|'))
        shortName += (shortName.empty() ? "" : "|") + FileNameOfPath(file);
      fullName = JoinPath(FolderOfPath(fullName), shortName);
    }
    runner.reset();

    if (pugi::xml_node dsign = node.child("dsign")) {
      if (std::string(dsign.text().get()) == "t")
        Error_msg = OnUpdateDigiSign ? OnUpdateDigiSign(transid, formList, fullName)
                                     : std::string("no signature handler is set here");
      if (!Error_msg.empty()) throw QvException("Error in Digital signature : " + Error_msg);
    }
    Trace("Created");
    if (showpdf == "t") {
      result = fullName;
      createcmdnode("openfile", "PDF\\" + shortName);
      cmdnode += "},";
    }
    CopyToPrintFilePath(fullName, RecId, false);
  } catch (const std::exception& e) {
    Error_msg = *e.what() ? e.what() : "The PDF of " + formList + " was not made";
    LogError("PDF", Error_msg);
    runner.reset();
    createmsgnode(Error_msg);
    Error_msg.clear();
  }
  return result;
}

std::string TDoCoreAction::ViewAttachment(pugi::xml_node node) {
  if (transid.empty()) throw QvException("Structure Name not found for view attachment task");
  if (RecId.empty()) throw QvException("Record Id not found for view attachment task");
  const std::string file = GetParamValue(WithoutColon(ChildText(node, "attachmentformlist")));
  if (file.empty()) throw QvException("File Name not found for view attachment task");
  qvp->ErrorStr.clear();
  const std::string answer = qvp->ViewAttachments(gf().SessionId, transid, RecId, file);
  // The provider answers a failure as its text: that is no file to open.
  if (!qvp->ErrorStr.empty()) throw QvException(answer);
  std::error_code ec;
  if (!fs::is_regular_file(JoinPath(gf().StartPath, answer), ec))
    throw QvException("The attachment " + file + " of record " + RecId + " was not found");
  createcmdnode("openfile", answer);
  cmdnode += "},";
  return answer;
}

}  // namespace qv
