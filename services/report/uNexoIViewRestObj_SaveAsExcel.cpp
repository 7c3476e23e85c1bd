// SaveAsExcel: the workbook of a report's kept whole run or of a form's list
// view, written into the session's working folder.
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"
#include "services/report/uSaveAsXL.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace qv {
namespace {

// The name without its extension (the text from its last full stop after
// any folder separator).
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name : name.substr(0, dot);
}

}  // namespace

std::string TNexoIViewObj::SaveAsExcel(const std::string& S) {
  std::string answer;
  servicename = "Save as Excel";
  dbm = nullptr;
  std::unique_ptr<TSendToXL> writer;
  try {
    XMLDoc = LoadXMLText(S);
    pugi::xml_node root = XMLDoc->document_element();
    if (!root.attribute("sessionid")) throw QvException("Sessionid not specified in SaveAsExcel");
    if (!root.attribute("qvpapp")) throw QvException("qvpapp tag not specified in call to SaveAsExcel");
    if (!root.attribute("fname")) throw QvException("Structure Name tag not specified in call to SaveAsExcel");
    if (root.attribute("trace")) tfile = root.attribute("trace").value();
    SessionId = Trim(root.attribute("sessionid").value());
    OpenProject(root.attribute("qvpapp").value());
    TGeneralFunctions& gf = dbm->gf;
    gf.SessionId = SessionId;
    Trace("Executing SaveAsExcel webservice");
    Trace("Reading parameters");
    const std::string check = NexoCommonObj->ValidateSessionForMob();
    Trace("Received XML : " + MaskedXmlText(root));
    if (check.rfind("{\"error\":", 0) == 0) {
      answer = check;
    } else {
      const std::string stype = root.attribute("stype").value();
      const std::string name = root.attribute("sname").value();
      NexoCommonObj->structname = name;
      // The name comes with the request: its data file stays in the folder.
      const std::string file = ReportFile(WithoutExtension(name));
      if (stype == "lview") {
        Trace("LView Name : " + name);
        Trace("File Name : " + file);
        BuildLViewXML(file, name);
      }
      if (!std::filesystem::exists(file)) {
        answer = "<error>Required information not found.";
      } else {
        pugi::xml_document data;
        if (!data.load_file(file.c_str())) throw QvException("The data document " + file + " cannot be read");
        rnode = data.document_element();
        pugi::xml_node params = root.child("params");
        writer = std::make_unique<TSendToXL>();
        writer->dbm = dbm;
        writer->enode = rnode;
        writer->XL_FileName = name;
        writer->OVerWrite = true;
        writer->PrintDate = true;
        if (params.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
          writer->pnode = params;
        Trace("Calling send to excel");
        answer = writer->SendToExcel();
        Trace("Result : " + answer);
      }
    }
  } catch (const std::exception& e) {
    const std::string message = e.what();
    RecordFailure(message);
    Trace("Error : " + message);
    answer = "<error>" + message;
  }
  writer.reset();
  rnode = pugi::xml_node();
  return FinishText(std::move(answer));
}

}  // namespace qv
