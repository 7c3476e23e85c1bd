// The batch import of TImportDiff: a list of definition files imported one
// after another, the page order, and the version log of the run.
#include <filesystem>
#include <memory>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "structureimport/uImportDiff.h"
#include "foundation/uClientText.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "structuretools/uBrellinCloudObj.h"

namespace qv {

namespace {

const char kCrLf[] = "\r\n";

// Takes the extension from the file name alone, so a dot in a folder name is not mistaken for one.
// The dot stays in the result: "INV.TRN" gives ".trn", and a name without a dot gives an empty
// string.
std::string LowerExtension(const std::string& path) {
  const std::string name = FileNameOfPath(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCase(name.substr(dot));
}

}  // namespace

// A run outside a service uses the entry as the path it is; a service run joins it to FImpDir once
// the name has passed the check.
std::string TImportDiff::BatchPath(const std::string& entry) const {
  if (!FromService) return entry;
  // The list names files of the import folder, never a path out of it.
  if (!IsPlainFileName(entry)) throw QvException(entry + " lies outside the import folder");
  return JoinPath(FImpDir, entry);
}

// Fills FXML for the three XML kinds. For other extensions it returns at once and leaves FXML as
// it was.
void TImportDiff::LoadDefinitionFile(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext != ".trn" && ext != ".ivw" && ext != ".pge") return;
  const std::string name = FileNameOfPath(path);
  std::string text;
  if (std::filesystem::exists(path)) {
    if (!ReadFileText(path, text)) throw QvException("The definition file " + name + " cannot be read");
  } else {
    // A definition may be present only as its compressed copy beside it: for rep.ivw that is
    // c__rep.ivw.
    const std::string copy = JoinPath(FolderOfPath(path), "c__" + name);
    std::string packed;
    if (!std::filesystem::exists(copy) || !ReadFileText(copy, packed))
      throw QvException("The definition file " + name + " is missing");
    text = TCompress::DecompressStream(packed);
  }
  // Parsing goes into a document of its own, so FXML is replaced only by one that parsed and has a
  // root element.
  auto doc = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size());
  if (!parsed || !doc->document_element())
    throw QvException("The definition file " + name + " is not an XML document: " + parsed.description());
  FXML = std::move(doc);
}

// Each entry has its own try block, so a failure is recorded and the next entry still runs. A null
// list counts as zero entries, and the closing steps still follow.
void TImportDiff::DoImportDiff() {
  ErrorMessage.clear();
  const size_t count = FFilestoImport ? FFilestoImport->Count() : 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string entry = (*FFilestoImport)[i];
    // Cleared per entry, or the messages of one structure would be logged again under the next.
    errmsg.clear();
    const std::string label = std::to_string(i + 1) + ". " + FileNameOfPath(entry);
    try {
      const std::string path = BatchPath(entry);
      LoadDefinitionFile(path);
      ImportFile(path);
      // An entry that leaves selected_struct false is neither logged nor counted as a success or a
      // failure.
      if (!selected_struct) continue;
      AddLog(entry + " : Imported");
      if (!errmsg.empty()) {
        AddLog(errmsg);
        AddLog("Structure " + Caption + " [" + Transid +
               "] imported with above mentioned errors, Needs to be taken care manually in Quvex build mode." + kCrLf);
      }
      if (BrellinCloudObj) BrellinCloudObj->AddtoSuccessList(label);
    } catch (const std::exception& e) {
      const std::string reason = CurrentFailureOperatorText();
      if (BrellinCloudObj) BrellinCloudObj->AddtoFailedList(label, reason);
      AddLog(entry + "Import Failed, Reason : " + reason);
      Trace(std::string("Error: ") + e.what());
    }
  }
  // A service run arranges the pages even with CompareOnly set; any other run does so only when it
  // is not just comparing.
  if ((FromService || !CompareOnly) && pinfo) ArrangePageOrder();
  // The lists are cleared only after the three version steps have run, so the next run on this
  // object starts with empty ones.
  if (FromService && !IsQvpDefStructure) {
    WriteVersion();
    WriteVersionChanges();
    WriteVersionChangeDetails();
    ComparedTStructs.Clear();
    ComparedIViews.Clear();
    ImportedTStructs.Clear();
    ImportedIViews.Clear();
    ImportedPages.Clear();
  }
}

}  // namespace qv
