#include "reportrunner/uDireroRun.h"

#include "reportrunner/uDireroRunInternal.h"

#include <cmath>
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "platform/reporttemplate/ReportExport.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "foundation/uInt64Text.h"

namespace qv {

namespace fs = std::filesystem;
using direro::ExtensionOf;
using direro::FileNamePart;
using direro::SingleSeparators;
using direro::WithoutExtension;

namespace {

std::string RecordIdText(double id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", id);
  return buf;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool IsQuery(const char* kind) {
  return std::string_view(kind) == "TfrxDBXQuery" || std::string_view(kind) == "TfrxADOQuery";
}

bool IsNumericType(const std::string& type) {
  return type == "ftlargeint" || type == "ftinteger" || type == "ftsmallint" || type == "ftword" ||
         type == "ftfloat" || type == "ftcurrency" || type == "ftbcd" || type == "ftfmtbcd" || type == "ftautoinc";
}

bool IsPlainNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return *end == 0 && text.find_first_of("xXnN") == std::string::npos;
}

// The expression engine designs templates through this unit.
const bool kDesignHookInstalled = (InstallDesignFastReportHook(), true);

}  // namespace

void TDireroRun::ValidatePrintList(const TStringList& list, const std::string& kind) const {
  for (size_t i = 0; i < list.Count(); ++i) {
    if (!Trim(list[i]).empty()) continue;
    throw QvException(kind == "recordid" ? "Recordid not defined to create the print document."
                                         : "Print form not defined to create the print document.");
  }
}

void TDireroRun::LoadTemplate(std::stringstream& stm) {
  stm.str("");
  stm.clear();
  ReadFastReport(Reportname, stm);
  frxReport.ClearErrors();
  designedViews_.clear();
  frxReport.LoadFromText(stm.str());
}

void TDireroRun::PrintQvreport() {
  std::stringstream stm;
  try {
    frxReport.ClearErrors();
    frxPrimaryDataSet.reset();
    fastpath = Trim(SingleSeparators(fastpath));
    if (!fastpath.empty()) fs::create_directories(fastpath);
    const bool many = Reclist && Reclist->Count() > 0;
    if (many) {
      ValidatePrintList(*Reclist, "recordid");
      std::string previousTemplate, firstFormat;
      bool haveFormat = false;
      double previousId = 0;
      prepared.pages.clear();
      for (size_t i = 0; i < Reclist->Count(); ++i) {
        const double id = TextToFloat((*Reclist)[i]);
        if (id != previousId) {
          if (SetRecid) SetRecid(id);
          previousId = id;
        }
        if (F_PrintFormList && F_PrintFormList->Count() > 0) {
          ValidatePrintList(*F_PrintFormList, "report");
          Reportname = LowerCase(Trim(i < F_PrintFormList->Count() ? (*F_PrintFormList)[i] : ""));
          Trace("Multiple printdocument - " + Reportname);
          if (Reportname != previousTemplate) {
            GetOutputFormat();
            if (haveFormat && LowerCase(Trim(Output_Format)) != firstFormat)
              throw QvException(" The Selected Print Documents should have similar output format. ");
            if (!haveFormat) firstFormat = LowerCase(Trim(Output_Format));
            haveFormat = true;
            previousTemplate = Reportname;
            LoadTemplate(stm);
          }
        } else if (Reportname != previousTemplate) {
          previousTemplate = Reportname;
          LoadTemplate(stm);
        }
        SetParamValues();
        frxReportPrepare(false);
      }
    } else {
      LoadTemplate(stm);
      Trace(Reportname + " is loaded from quvexreports");
      SetParamValues();
      frxReportPrepare(true);
    }
    if (!Trim(frxReport.ErrorText()).empty()) throw QvException(frxReport.ErrorText());

    if (exportfp3) {
      const std::string folder = gf().FrPrintPath;
      const std::string name = WithoutExtension(FileNamePart(outfile));
      const double id = storedata ? storedata->LastSavedRecordId : 0;
      outfile = gf().username + "_" + (id != 0 ? RecordIdText(id) + "_" : "") + name + ".fp3";
      if (!gf().ClientIP.empty()) outfile = gf().ClientIP + "-" + outfile;
      if (!folder.empty()) fs::create_directories(folder);
      reporttemplate::ExportPages(prepared, JoinPath(folder, outfile));
      return;
    }

    if (SaveFastRepAsHtml) {
      Output_Format = "html";
    } else if (Output_Format.empty() || isScheduled) {
      GetOutputFormat();
    }
    const std::string format = LowerCase(Trim(Output_Format));
    if (DoFastPrint && format != "dos") {
      WithPictureFolder([&] { PrintOnPrinter(); });
    } else {
      const std::string trimmedOut = Trim(outfile);
      std::string kept = LowerCase(ExtensionOf(trimmedOut));
      if (!(kept == Output_Format || kept == "doc" || Output_Format == "msword")) kept.clear();
      Trace("Output Format :" + Output_Format);
      Trace("Embeddedfont :" + Embeddedfont);
      std::string wished = FileNamePart(trimmedOut);
      if (parser && storedata && storedata->LastSavedRecordId != 0) {
        const std::string flag = LowerCase(parser->GetVarValue("qvp_fastreportwithrecid"));
        if (flag == "t" || flag == "true") {
          const std::string prefix = RecordIdText(storedata->LastSavedRecordId) + "-";
          wished = prefix + (Trim(wished).empty() ? Reportname : wished);
        }
      }
      Trace("frx ExportReoprt executing.");
      WithPictureFolder([&] { Export(format, wished, kept); });
      Trace("frx ExportReoprt ends.");
    }
    Trace("Outfile: " + outfile);
    if (SavefrToDB)
      SaveFastReportInToDB(Structname, RecordIdText(storedata ? storedata->LastSavedRecordId : 0), Output_Format,
                           fastpath, outfile);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    gf().DoDebug.Log(FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()) + ": " + gf().Qvp_logstr +
                     "\\uDiReroRun\\PrintQvreport - " + message);
    Trace("Exeception on  : " + message);
    throw QvException(message);
  }
}

std::string TDireroRun::GetImageServer() {
  if (!parser) return "";
  std::string server = Trim(parser->GetVarValue("QvpImageServer"));
  if (!server.empty() && server.back() != '\\' && server.back() != '/') server += "/";
  return server;
}

std::string TDireroRun::GetImagePath() {
  if (!parser) return "";
  if (storedata && storedata->structdef && storedata->structdef->HasImgPath) return "";
  std::string path = parser->GetVarValue("QvpImagePath");
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += "/";
  return path;
}

std::string TDireroRun::MapNetWorkDrive(const std::string& server) {
  Trace("MapNetWorkDrive executing.");
  const bool own = storedata && storedata->structdef && storedata->structdef->HasImgPath;
  const std::string folder = own ? server : server + GetImagePath();
  if (!gf().IsAccessiblePath(folder))
    throw QvException("You do not have the access for the path which is used in the report.");
  Trace("MapNetWorkDrive execution ends.");
  return folder;
}

void TDireroRun::WithPictureFolder(const std::function<void()>& work) {
  const std::string server = GetImageServer();
  std::string folder;
  if (!server.empty() && !gf().sMapUserName.empty() && !gf().sMapPassword.empty() && HasServerImage())
    folder = MapNetWorkDrive(server);
  try {
    work();
  } catch (...) {
    if (!folder.empty()) gf().DisconnectMap(folder, false);
    throw;
  }
  if (!folder.empty()) gf().DisconnectMap(folder, false);
}

void TDireroRun::frxReportPrepare(bool ClearLastReport) {
  Trace("frx PrepareReoprt executing.");
  if (ClearLastReport) prepared.pages.clear();
  frxPrimaryDataSet.reset();  // each record reads its own master rows
  reporttemplate::BeforePrint before;
  if (IsTemplateCreatedThroughFastPrintForm())
    before = [this](pugi::xml_node object, const reporttemplate::CurrentRows&) { frxReport1BeforePrint(object); };
  WithPictureFolder([&] {
    reporttemplate::Prepare(
        frxReport,
        [this](const std::string& name, const reporttemplate::CurrentRows& current) {
          return OpenQuery(name, current);
        },
        prepared, before);
  });
  Trace("frx PrepareReoprt ends.");
}

reporttemplate::DataRows TDireroRun::OpenQuery(const std::string& name, const reporttemplate::CurrentRows& current) {
  pugi::xml_node query;
  for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*")) {
    if (IsQuery(x.node().name()) && LowerCase(x.node().attribute("Name").value()) == name) query = x.node();
  }
  reporttemplate::DataRows rows;
  if (!query) {
    frxReport.AddError("The dataset " + name + " is not a query of the template.");
    return rows;
  }
  std::unique_ptr<TXDS> q = Dbm().GetXDS();
  q->SetSqlText(query.attribute("SQL").value());
  for (pugi::xml_node p : query.children("Param")) {
    const std::string pname = LowerCase(p.attribute("Name").value());
    const std::string expression = Trim(p.attribute("Expression").value());
    const std::string value =
        expression.empty() ? std::string(p.attribute("Value").value()) : reporttemplate::ExpandReferences(expression, current);
    const std::string type = LowerCase(p.attribute("DataType").value());
    TXParam* param = nullptr;
    try {
      param = &q->parambyname(pname);
    } catch (const std::exception&) {
      continue;
    }
    TDateTime when = 0;
    if ((type == "ftdatetime" || type == "ftdate") && !Trim(value).empty()) {
      if (TryStrToDateTime(Trim(value), TFormatSettings(), &when))
        param->SetAsDateTime(std::floor(when * 86400 + 0.5) / 86400);
      else
        param->SetAsString(value);
    } else if (IsNumericType(type) && IsPlainNumber(Trim(value))) {
      // A declared number type converts the text, as the designer's typing asks.
      param->SetAsNumber(Trim(value));
    } else if (pname != "recordid" || !type.empty()) {
      param->SetAsString(value);
    } else {
      param->SetAsNumber(std::to_string(TextToInt64(value)));
    }
  }
  q->open();
  for (size_t c = 0; c < q->FieldCount(); ++c) {
    rows.columns.push_back(LowerCase(q->Fields(c).FieldName()));
    rows.types.push_back(TGeneralFunctions::GetFieldType(q->Fields(c).DataType()));
  }
  for (q->first(); !q->eof(); q->next()) {
    std::vector<std::string> row;
    for (size_t c = 0; c < q->FieldCount(); ++c) row.push_back(q->Fields(c).AsString());
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

void TDireroRun::SetParamValues() {
  Trace("Calling PrepareDynamicContent...");
  PrepareDynamicContent();
  Trace("Assign Params Values to the Report Sql");
  for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*")) {
    pugi::xml_node n = x.node();
    const std::string_view kind = n.name();
    if ((kind == "TfrxMemoView" || kind == "TfrxRichView") && storedata) {
      std::string value = Trim(storedata->GetFieldValue(Trim(n.attribute("Name").value()), 1));
      if (value.empty()) continue;
      value = RemoveHtmlTags(FillFieldPlaceholders(ReplaceAll(value, "&nbsp;", " ")));
      if (!n.attribute("Text")) n.append_attribute("Text");
      n.attribute("Text").set_value(value.c_str());
    } else if (kind == "TfrxHtmlView") {
      const std::string html = n.attribute("HTML").value();
      if (!html.empty()) n.attribute("HTML").set_value(FillDynamicParams(html).c_str());
    } else if (IsQuery(n.name())) {
      const bool dbx = kind == "TfrxDBXQuery";
      Trace(std::string(dbx ? "DBX" : "ADO") + " Report SQL Text : " + n.attribute("SQL").value());
      n.attribute("SQL").set_value(FillSQLParams(Trim(n.attribute("SQL").value())).c_str());
      for (pugi::xml_node p : n.children("Param")) {
        if (!Trim(p.attribute("Expression").value()).empty()) continue;
        const std::string pname = p.attribute("Name").value();
        std::string value;
        if (LowerCase(pname) == "recordid") {
          value = RecordIdText(storedata ? storedata->LastSavedRecordId : 0);
          if (dbx && value == "0" && parser) value = parser->GetVarValue("recordid");
        } else if (storedata) {
          value = storedata->GetFieldValue(pname, 1);
        }
        if (!p.attribute("Value")) p.append_attribute("Value");
        p.attribute("Value").set_value(value.c_str());
        Trace(pname + " : " + value);
      }
    }
  }
  Trace("Assign Params Completed");
}

}  // namespace qv
