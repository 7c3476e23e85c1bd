// ExportData and ImportData: a form's records written to, or read from, a
// file of the session's folder (the folder Quvex/<session> of the services'
// folder, or of the request's script path inside it). Both answer a
// "result" element: the file's name and the folder (relative to the
// services' folder), the export's row count, and the failure's message in
// "experr" or "imperr". A file name must be a plain name: nothing outside
// the session's folder is read or written.
#include "services/form/uNexoTStructObj.h"

#include <filesystem>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uClientText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "import/uImport.h"
#include "services/form/uDataExport.h"
#include "services/form/uDataImport.h"
#include "expression/uDunmereEval.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"

namespace qv {

namespace {

// The session's folder as the answer names it: relative to the services'
// folder, which clients are not shown.
std::string ClientFolder(const std::string& folder) {
  return RelativeToFolder(WithTrailingSeparator(folder), ServicesFolder());
}

// The answer document: "result" with its outcome nodes in order.
struct TFileAnswer {
  pugi::xml_document doc;
  pugi::xml_node result = doc.append_child("result");

  void Add(const char* name, const std::string& value) { result.append_child(name).text().set(value.c_str()); }
  pugi::xml_node Node(const char* name) { return result.child(name); }
  std::string Text() const {
    std::ostringstream out;
    result.print(out, "", pugi::format_raw);
    return out.str();
  }
};

// The session's folder, made when missing, and the client's file in it,
// through the file gate.
std::string SessionFile(TDBManager& m, const std::string& filename, const char* what, std::string& folder) {
  if (!filename.empty() && !IsPlainFileName(filename))
    throw QvException("The file name " + filename + " is not a plain file name of the session's folder");
  folder = m.gf.StartPath;
  // No name names no file (an import then reads nothing).
  const std::string path = filename.empty() ? JoinPath(folder, "") : RequestFile(m.gf, filename, what);
  MakeFolder(folder, m.gf.exepath);
  return path;
}

// A condition item's entity texts as the characters they stand for.
std::string WithEntities(std::string text) {
  for (const auto& [entity, c] : {std::pair{"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}, {"&apos;", "'"},
                                  {"&quot;", "\""}})
    text = TGeneralFunctions::FindAndReplace(text, entity, c);
  return text;
}

}  // namespace

std::string TNexoTStructObj::ExportData(const std::string& S) {
  TFileAnswer answer;
  TOperation op;
  op.servicename = "ExportData";
  op.required = {{"sessionid", "Sessionid not specified in ExportData"},
                 {"qvpapp", "qvpapp tag not specified in call to ExportData Webservice"},
                 {"transid", "transid tag not specified in call to ExportData webservice"},
                 {"type", "type tag not specified in call to ExportData webservice"}};
  op.asXML = true;
  op.answerCloseError = false;
  op.completion = "Executing ExportData webservice Over";
  op.failureAnswer = [&](const std::string& message) {
    answer.Add("experr", message);
    return answer.Text();
  };
  openConnect = true;
  return RunOperation(op, S, [&]() -> std::string {
    pugi::xml_node root = XMLDoc->document_element();
    const std::string filename = root.attribute("filename").value();
    const std::string type = root.attribute("type").value();
    const std::string sep = root.attribute("sep").value();
    const std::string map = root.child("map").text().get();
    TStringList conditions;
    for (pugi::xml_node node : root.children()) {
      if (node.type() != pugi::node_element || std::string(node.attribute("cat").value()) == "cond") continue;
      const size_t count = static_cast<size_t>(std::distance(node.children().begin(), node.children().end()));
      for (size_t k = 1; k <= count; ++k) {
        const std::string item = node.child(("l" + std::to_string(k)).c_str()).text().get();
        if (!item.empty()) conditions.Add(WithEntities(item));
      }
    }
    CheckSession({"Executing ExportData webservice", std::string(31, '-'), "Received XML : " + TraceableRequest(S)});
    const std::string transid = root.attribute("transid").value();
    TExportData ex(QvProvider);
    ex.Qcsv = root.attribute("qcsv").value();
    ex.Separator = sep.empty() ? "," : sep;
    ex.withheader = LowerCase(root.attribute("withheader").value());
    // Reading the form's records needs the user's access to the form; his
    // letter decides on each record (below), not on a form without values.
    BuildAccessibleForm(transid, "");
    ex.sdef = &Struct();
    if (ex.withheader == "true") {
      ex.forExpHead = true;
      ex.Exp_Header = ex.ListDcFields(map);
      ex.forExpHead = false;
    }
    const std::string fields = ex.ListDcFields(map);
    TStringList viewFields;
    for (size_t from = 0; !fields.empty();) {
      const size_t comma = fields.find(',', from);
      viewFields.Add(fields.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    // A blank name would name a file of blanks, or the folder itself.
    if (Trim(filename).empty()) throw QvException("The export file needs a name: filename is blank");
    std::string folder;
    ex.Expfile = SessionFile(*dbm, filename, "The export file", folder);
    ex.transid = transid;
    // Only the records the user's letter lets him view.
    const std::string sql =
        ex.CreateFrameSQl(Struct(), viewFields, conditions, NexoDataObj->ViewableRecordsFilter(transid));
    answer.Add("filename", filename);
    answer.Add("filepath", ClientFolder(folder));
    answer.Add("expcount", "");
    answer.Node("expcount").text().set(ex.ExecuteQuery(sql, fields, type).c_str());
    return answer.Text();
  });
}

std::string TNexoTStructObj::ImportData(const std::string& S) {
  TFileAnswer answer;
  TOperation op;
  op.servicename = "ImportData";
  op.required = {{"sessionid", "Sessionid not specified in ImportData"},
                 {"qvpapp", "qvpapp tag not specified in call to ImportData Webservice"},
                 {"transid", "transid tag not specified in call to ImportData webservice"},
                 {"type", "type tag not specified in call to ImportData webservice"}};
  op.asXML = true;
  op.answerCloseError = false;
  op.completion = "Executing ImportData webservice Over";
  op.failureAnswer = [&](const std::string& message) {
    answer.Add("imperr", message);
    return answer.Text();
  };
  openConnect = true;
  return RunOperation(op, S, [&]() -> std::string {
    pugi::xml_node root = XMLDoc->document_element();
    const std::string filename = root.attribute("filename").value();
    const std::string map = root.child("map").text().get();
    CheckSession({"Executing ImportData webservice", std::string(31, '-'), "Received XML : " + TraceableRequest(S)});
    const std::string transid = root.attribute("transid").value();
    // Importing saves records: the user's letter must allow a save.
    BuildAccessibleForm(transid, "");
    if (!NexoDataObj->SaveAllowed()) throw QvException("Access denied for this transaction");
    // The importer and its form's engine borrow the project: they end with
    // the work, before the project closes.
    auto im = std::make_unique<TImportData>(QvProvider);
    im->transID = transid;
    im->sdef = &Struct();
    // Each record asks the letter on its own values, as SaveData asks it.
    im->SaveRefusal = [&d = *NexoDataObj](TDbCall& e) { return d.WriteRefusal(e, TNexoDataObj::TWrite::Save); };
    im->FileType = root.attribute("type").value();
    im->Delimit = root.attribute("sep").value();
    im->Qcsv = root.attribute("qcsv").value();
    im->MapIn_File = root.attribute("mapinfile").value();
    im->Map_Flds = im->ListDcFields(map);
    im->TextEncoding = dbCall->Parser ? dbCall->Parser->GetVarValue(TImport::kEncodingSetting) : "";
    std::string folder;
    im->ImpFile = SessionFile(*dbm, filename, "The import file", folder);
    const std::string report = transid + "_result.txt";
    if (!IsPlainFileName(report)) throw QvException("The form id " + transid + " cannot name a file");
    im->ReportFile = JoinPath(folder, report);
    answer.Add("filename", report);
    answer.Add("filepath", ClientFolder(folder));
    // The result file the answer names is this run's: an earlier run's goes
    // first, whatever ends this one.
    if (filename == report) throw QvException("The file " + filename + " is the import's own result file");
    std::error_code gone;
    std::filesystem::remove(im->ReportFile, gone);
    im->ImportFile();
    // A file with refused lines answers their number; a clean one as before.
    if (im->Refused > 0) answer.Add("refused", std::to_string(im->Refused));
    return answer.Text();
  });
}

}  // namespace qv
