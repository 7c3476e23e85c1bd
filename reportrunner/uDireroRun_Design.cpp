// Designing a report template from a row of qv_configure_fast_prints: the
// source template loaded, bound to its data, its HTML views, pictures and
// pages filled from the row, and the result stored under the target name
// with its link row. Every outcome goes to the trace; nothing is raised.
#include <filesystem>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "reportrunner/uDireroRun.h"
#include "reportrunner/uDireroRunInternal.h"

namespace qv {

using direro::SetProperty;

namespace fs = std::filesystem;

namespace {

std::string Column(TXDS& row, const std::string& name) { return row.FieldByName(name).AsString(); }

// The row's column for an HTML view in a band of that class ("" for none).
const char* HtmlColumn(std::string_view band) {
  // The match is exact against the element name of the view's parent. The answer is also the stem
  // of the size column: page_header here leads SetFrxViewSize to page_header_height.
  if (band == "TfrxReportTitle") return "report_title";
  if (band == "TfrxPageHeader") return "page_header";
  if (band == "TfrxMasterData") return "fr_body";
  if (band == "TfrxReportSummary") return "report_summary";
  if (band == "TfrxPageFooter") return "page_footer";
  return "";
}

// The row's column for a picture aligned left or right in a band ("" for none).
std::string PictureColumn(std::string_view band, const std::string& align) {
  std::string prefix;
  if (band == "TfrxReportTitle") prefix = "rt";
  else if (band == "TfrxPageHeader") prefix = "ph";
  else if (band == "TfrxReportSummary") prefix = "rs";
  else if (band == "TfrxPageFooter") prefix = "pf";
  if (prefix.empty()) return "";
  // The alignment must arrive in lower case, which SetFRObjectProps sees to: baRight in a
  // TfrxPageFooter comes in as baright and gives pf_image_right. Other alignments give no column,
  // and the picture is passed over.
  if (align == "baleft") return prefix + "_image_left";
  if (align == "baright") return prefix + "_image_right";
  return "";
}

// A template caption becomes a file name: it must stay one name.
void CheckFileName(const std::string& caption) {
  // The caption is joined into paths below the template folder and the work folder, so a separator
  // or a dot name would make the path point elsewhere. The throw comes before anything is stored
  // and ends as a trace line in DesignFastReport.
  if (caption.empty() || caption.find_first_of("/\\") != std::string::npos || caption == "." || caption == "..")
    throw QvException("'" + caption + "' cannot name a template file");
}

}  // namespace

// The steps build on each other: the row gives the names and the SQL, the source template is
// loaded, the queries are bound so that field names are known, the objects are filled, and the
// save comes last. A throw before the save leaves the target as it was. SetFRObjectProps catches
// its own failures, so the save follows with whatever had been set by then.
void TDireroRun::DesignFastReport(const std::string& pFormName, const std::string& pSourceTemplateName,
                                  const std::string& pTargetTemplateName) {
  Trace("DesignFastReport starts... ");
  try {
    std::unique_ptr<TXDS> row = Dbm().GetXDS();
    row->SetBuffered(true);
    // Both sides are compared in lower case, so SORDER finds a row stored as sorder. If several
    // rows match, the first one is used.
    row->SetSqlText(
        "select * from qv_configure_fast_prints where lower(form_name)=:form and  lower(form_template)=:src "
        "and  lower(template_name)=:target");
    row->AssignParams({TextParam("form", LowerCase(pFormName)), TextParam("src", LowerCase(pSourceTemplateName)),
                       TextParam("target", LowerCase(pTargetTemplateName))});
    std::string error;
    // A failed open comes back as a text, which is thrown here so that it reaches the same catch
    // as the other failures.
    if (!Dbm().TryUnderSavepoint([&] { row->open(); }, &error)) throw QvException(error);
    if (row->eof()) {
      Trace("DireroRun/ DesignFastReport / data not exists in qv_configure_fast_prints table.");
      return;
    }
    // From here on the names come from the row and not from the arguments, so the template and its
    // link row carry the spelling of the table.
    const std::string sql = Column(*row, "sql_text");
    const std::string form = Column(*row, "form_name");
    const std::string source = Column(*row, "form_template");
    const std::string target = Column(*row, "template_name");
    std::string output;
    // The output format is read apart because the design can do without it: output stays empty on
    // a failure and SaveDesignedTemplate then stores pdf.
    try {
      output = Column(*row, "report_outputformat");
    } catch (const std::exception& e) {
      Trace(std::string("DesignFastReport/ Error ") + e.what());
    }
    std::stringstream stm;
    // Errors from earlier work are dropped first, so the check after the load speaks of this
    // template.
    frxReport.ClearErrors();
    ReadFastReport(source, stm);
    frxReport.LoadFromText(stm.str());
    if (!frxReport.Errors().empty()) throw QvException(frxReport.ErrorText());
    // Cleared before the binding so that field names of an earlier design cannot match. While it
    // is empty, SetFRObjectProps passes null and the placeholders stay as written.
    masterFields_.reset();
    BindDataSource(sql);
    // A detail query that cannot be bound does not stop the design; it goes on with the master
    // data alone.
    try {
      BindDetailDataSource(*row);
    } catch (const std::exception& e) {
      Trace(std::string("DesignFastReport/ Error in BindDetailDataSource") + e.what());
    }
    SetFRObjectProps(*row);
    SaveDesignedTemplate(target, form, output, "T");
  } catch (const std::exception& e) {
    Trace(std::string("Error in DesignFastReport ") + e.what());
  }
  Trace("DesignFastReport ends. ");
}

// Two walks over the loaded template: the first ties the first master band to the main query, the
// second fills views, pictures and pages by element kind. The catch stands outside the loops, so a
// failure that escapes to it ends the filling and keeps what was already set.
void TDireroRun::SetFRObjectProps(TXDS& row) {
  Trace("SetFRObjectProps starts... ");
  try {
    const std::string queryName = MainQueryName();
    // An empty node when the template has no such query; the master band then keeps the DataSet it
    // came with.
    const pugi::xml_node query = FindObject(queryName);
    for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::TfrxMasterData")) {
      if (query) SetProperty(x.node(), "DataSet", queryName);
      // Just the first master band in document order is tied to the main query; later ones keep
      // their own binding.
      break;
    }
    for (const pugi::xpath_node& x : frxReport.Root().select_nodes("descendant::*")) {
      pugi::xml_node n = x.node();
      const std::string_view kind = n.name();
      // The direct parent decides, so a view nested deeper inside a band finds no column.
      const std::string_view band = n.parent().name();
      if (kind == "TfrxHtmlView") {
        const std::string column = HtmlColumn(band);
        if (column.empty()) continue;  // a view outside the five bands keeps its own text
        // A placeholder that names a master field becomes a reference, {No [docno]} turning into
        // [DBXQuery1."docno"]. One that does not, like {x [nosuch]}, stays in braces.
        SetProperty(n, "HTML", FillDynamicParamWithQueryColumn(Column(row, column), masterFields_ ? &*masterFields_ : nullptr));
        // This has to follow the assignment of HTML: SetFrxAppTitle reads the attribute back and
        // puts the headings before it, and an assignment afterwards would wipe them out.
        if (band == "TfrxReportTitle") SetFrxAppTitle(n, row);
        SetFrxViewHeight(row, column, n);
      } else if (kind == "TfrxPictureView") {
        const std::string column = PictureColumn(band, LowerCase(n.attribute("Align").value()));
        if (column.empty()) continue;
        // The column holds the name of a data field, such as photo, and not the image. A failure
        // here skips the sizing of this picture and goes on with the next object.
        try {
          SetProperty(n, "DataField", Column(row, column));
        } catch (const std::exception& e) {
          Trace("SetFRObjectProps/ Error while loading image/ " + column + " : " + e.what());
          continue;
        }
        SetFrxViewHeight(row, column, n);
        SetFrxViewWidth(row, column, n);
      } else if (kind == "TfrxReportPage") {
        setFrxPageProperties(row, n);
      }
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in SetFRObjectProps ") + e.what());
  }
  Trace("SetFRObjectProps ends. ");
}

void TDireroRun::setFrxPageProperties(TXDS& row, pugi::xml_node page) {
  Trace("setFrxPageProperties starts... ");
  try {
    const std::string size = LowerCase(Column(row, "Paper_Size"));
    const std::string width = Column(row, "Paper_Width");
    const std::string height = Column(row, "Paper_Height");
    // The three columns count together; with one of them blank the page keeps its own size. Both
    // numbers are read before the first property is set, so an unreadable height does not leave a
    // page half changed.
    if (!size.empty() && !width.empty() && !height.empty()) {
      double w = 0, h = 0;
      if (!TryTextToFloat(width, w, gf().LocDecimalSeparator))
        throw QvException("'" + width + "' is not a valid floating point value");
      if (!TryTextToFloat(height, h, gf().LocDecimalSeparator))
        throw QvException("'" + height + "' is not a valid floating point value");
      // size was lowered above, so A4 in the row matches a4 and gives 9.
      static const std::pair<const char*, const char*> kCodes[] = {
          {"a4", "9"}, {"a5", "11"}, {"letter", "1"}, {"legal", "5"}, {"executive", "7"}, {"ledger", "4"}, {"custom", "256"}};
      std::string code = "256";  // a word outside the list: a custom size
      for (const auto& [word, c] : kCodes)
        if (size == word) code = c;
      SetProperty(page, "PaperSize", code);
      SetProperty(page, "PaperWidth", FloatToText(w));
      SetProperty(page, "PaperHeight", FloatToText(h));
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in setFrxPageProperties : ") + e.what());
  }
  Trace("setFrxPageProperties ends. ");
}

// The shared body of the height and width setters. The column is the view's own column plus a
// suffix, pf_image_right giving pf_image_right_height. FindField may find nothing, as such columns
// are optional. A missing, blank, zero or negative size changes nothing.
void TDireroRun::SetFrxViewSize(TXDS& row, const std::string& column, pugi::xml_node view, bool height) {
  const std::string what = height ? "SetFrxViewHeight" : "SetFrxViewWidth";
  const char* attr = height ? "Height" : "Width";
  Trace(what + " starts... ");
  try {
    const std::optional<TXField> f = row.FindField(column + (height ? "_height" : "_width"));
    if (f) {
      const std::string text = Trim(f->AsString());
      double v = 0;
      if (!text.empty() && !TryTextToFloat(text, v, gf().LocDecimalSeparator))
        throw QvException("'" + text + "' is not a valid floating point value");
      if (v > 0 && view) {
        SetProperty(view, attr, FloatToText(v));
        pugi::xml_node band = view.parent();
        double bandSize = 0;
        // The band grows to hold the view and does not shrink: a height of 120 raises a band of
        // 100 to 120 but leaves one of 200. A band size that does not read counts as too small. A
        // view placed straight on the page or the root must not resize that parent.
        if (band && band != frxReport.Root() && std::string_view(band.name()) != "TfrxReportPage" &&
            (!TryTextToFloat(band.attribute(attr).value(), bandSize) || bandSize < v))
          SetProperty(band, attr, FloatToText(v));
      }
    }
  } catch (const std::exception& e) {
    Trace("Error in " + what + " " + e.what());
  }
  Trace(what + " ends. ");
}

void TDireroRun::SetFrxViewHeight(TXDS& row, const std::string& column, pugi::xml_node view) {
  SetFrxViewSize(row, column, view, true);
}

void TDireroRun::SetFrxViewWidth(TXDS& row, const std::string& column, pugi::xml_node view) {
  SetFrxViewSize(row, column, view, false);
}

void TDireroRun::SetFrxAppTitle(pugi::xml_node view, TXDS& row) {
  Trace("SetFrxAppTitle starts... ");
  if (view) {
    // A flag counts as set for T or t; every other value, blank included, leaves its part out.
    const bool title = LowerCase(Column(row, "print_app_title")) == "t";
    const bool subtitle = LowerCase(Column(row, "print_app_subtitle")) == "t";
    const bool logo = LowerCase(Column(row, "print_app_logo")) == "t";
    std::string heading, logoText;
    if (title)
      heading = R"(<h1 style="font-family:verdana; font-size: 24px; text-align: center;">)"
                "{AppTitle [AppTitle]}</h1>";
    if (subtitle)
      heading += R"(<h2 style="font-family:verdana; font-size: 20px; text-align: center;">)"
                 "{AppSubTitle [AppSubTitle]}</h2>";
    if (logo)
      logoText = R"(<div style="text-align: center;"><img src=")"
                 "{AppLogo [AppLogo]}"
                 R"(" style="display: block; margin: 0 auto; height: 75px; width: 75px;" alt="Logo"></div>)";
    // The order on paper is logo, title, subtitle, then the text already in the view. The braces
    // in the headings are left for FillDynamicParams, so AppTitle takes its value when the report
    // is printed and not when it is designed.
    SetProperty(view, "HTML", logoText + heading + view.attribute("HTML").value());
  }
  Trace("SetFrxAppTitle ends. ");
}

void TDireroRun::SaveDesignedTemplate(const std::string& caption, const std::string& formName,
                                      const std::string& outputFormat, const std::string& embedFonts) {
  // The name is checked before the first write. The template row is added before WriteFastReport,
  // which addresses it by caption.
  CheckFileName(caption);
  AddTemplateRow(caption);
  std::string project = Dbm().Connection ? Dbm().Connection->ProjectName : "";
  // Backslashes become slashes first so that the split below sees every folder part. A part of two
  // dots would climb out of fastreports, and a leading slash would make the name an absolute path.
  for (char& c : project)
    if (c == '\\') c = '/';
  for (const std::string& part : SplitAt(project, '/'))
    if (part == "..") throw QvException("'" + project + "' cannot name a template folder");
  while (!project.empty() && project[0] == '/') project.erase(0, 1);
  // This member stays set after the save. It ends in a slash because file names are appended to it
  // directly.
  fastpath = JoinPath(JoinPath(gf().StartPath, "fastreports"), project) + "/";
  fs::create_directories(fastpath);
  const std::string work = JoinPath(JoinPath(gf().StartPath, "temp"), "frxtemp");
  fs::create_directories(work);
  // The file name is lowered while the caption keeps its case: Designed is written to
  // designed.fr3, with Designed.WTDB as the work file.
  const std::string file = JoinPath(fastpath, LowerCase(caption + ".fr3"));
  if (!WriteFileAtomically(file, frxReport.SaveToText())) throw QvException("The template file " + file + " cannot be written");
  WriteFastReport(" caption = :caption", file, JoinPath(work, caption + ".WTDB"), {TextParam("caption", caption)});
  std::unique_ptr<TXDS> q = Dbm().GetXDS();
  // Deleting first keeps one link row per caption when a template is designed again.
  q->SetSqlText("delete from qvfastlink where (caption)=(:caption)");
  q->AssignParams({TextParam("caption", caption)});
  q->execsql();
  q->SetSqlText("insert into qvfastlink(caption,transid,output,efont) values(:caption,:transid,:output,:efont)");
  // Blank settings get defaults here, pdf for the output and F for efont.
  q->AssignParams({TextParam("caption", caption), TextParam("transid", formName),
                   TextParam("output", outputFormat.empty() ? "pdf" : outputFormat),
                   TextParam("efont", embedFonts.empty() ? "F" : embedFonts)});
  q->execsql();
}

void InstallDesignFastReportHook() {
  // Each call builds its own runner on the engine's provider and lends it the engine as parser.
  // The runner keeps a bare pointer, which holds because it ends with the call.
  TDunmereEVAL::DesignFastReportHook() = [](TDunmereEVAL& ev, const std::string& form, const std::string& source,
                                            const std::string& target) {
    TDireroRun run(ev.qvp);
    run.parser = &ev;
    run.DesignFastReport(form, source, target);
  };
}

}  // namespace qv
