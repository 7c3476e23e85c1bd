// The pictures of designed report templates, resolved while the report
// prints: a picture view's data field names a field of the master query (an
// image or a file name), a field of the form (its image table or image
// folder) or a variable naming a file; an HTML view's {...[frximage_name]}
// placeholders become img elements carrying the image as base64. Files
// named by data are read only below the image folder or the services'
// folder. Failures are traced; the object then prints as designed.
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "base/uBase64.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "reportrunner/uDireroRun.h"
#include "reportrunner/uDireroRunInternal.h"
#include "platform/pdf/PdfPicture.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

using direro::SetProperty;

namespace fs = std::filesystem;

namespace {

std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw QvException("The picture file " + file + " cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A whole number of pixels; raises for any other text.
int WholeNumber(const std::string& text) { return TextToInt(text); }

}  // namespace

bool TDireroRun::IsTemplateCreatedThroughFastPrintForm() {
  Trace("IsTemplateCreatedThroughFastPrintForm starts... ");
  bool found = false;
  try {
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(
        "select * from qv_configure_fast_prints where lower(form_name)=:form and  lower(template_name)=:template");
    q->AssignParams({TextParam("form", LowerCase(Structname)), TextParam("template", LowerCase(Reportname))});
    std::string error;
    if (!Dbm().TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    found = !q->eof();
  } catch (const std::exception& e) {
    Trace(std::string("Error in IsTemplateCreatedThroughFastPrintForm ") + e.what());
    found = false;
  }
  Trace("IsTemplateCreatedThroughFastPrintForm ends. ");
  return found;
}

std::string TDireroRun::ImageRoot() const {
  std::string root = parser ? parser->GetVarValue("QvpImagePath") : "";
  if (!root.empty() && root.back() != '/' && root.back() != '\\') root += "/";
  return root;
}

std::string TDireroRun::CurrentRecordIdText() const {
  return FloatToText(storedata ? storedata->LastSavedRecordId : 0, gf().LocDecimalSeparator);
}

bool TDireroRun::QueryHasField(const std::string& name, bool& image) const {
  image = false;
  if (!frxPrimaryDataSet) return false;
  for (size_t c = 0; c < frxPrimaryDataSet->columns.size(); ++c) {
    if (!SameText(frxPrimaryDataSet->columns[c], name)) continue;
    image = c < frxPrimaryDataSet->types.size() && frxPrimaryDataSet->types[c] == "i";
    return true;
  }
  return false;
}

std::string TDireroRun::QueryValue(const std::string& name) const {
  if (!frxPrimaryDataSet || frxPrimaryDataSet->rows.empty()) return "";
  for (size_t c = 0; c < frxPrimaryDataSet->columns.size(); ++c)
    if (SameText(frxPrimaryDataSet->columns[c], name) && c < frxPrimaryDataSet->rows[0].size())
      return frxPrimaryDataSet->rows[0][c];
  return "";
}

std::string TDireroRun::ConfinedFile(const std::string& name) const {
  const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : fs::path(gf().StartPath) / name;
  const std::string full = path.lexically_normal().string();
  const std::string root = ImageRoot();
  if ((!root.empty() && IsInsideFolder(full, root)) || IsInsideFolder(full, gf().StartPath)) return full;
  throw QvException("The picture file " + name + " lies outside the image and services' folders");
}

bool TDireroRun::IsValidFilePath(const std::string& file) const {
  try {
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : fs::path(gf().StartPath) / file;
    return fs::is_directory(path.parent_path());
  } catch (const std::exception&) {
    return false;
  }
}

std::string TDireroRun::GetFileUsingPattern(const std::string& pattern) {
  Trace("GetFileUsingPattern starts... ");
  std::string result;
  try {
    const size_t sep = pattern.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? "" : pattern.substr(0, sep + 1);
    const std::string mask = pattern.substr(sep == std::string::npos ? 0 : sep + 1);
    Trace("GetFileUsingPattern/ Search pattern : " + pattern);
    Trace("GetFileUsingPattern/ Search FilePath : " + folder);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.empty() ? "." : folder))
      if (WildcardMatch(mask, e.path().filename().string())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());  // the first match, whatever the directory's own order
    if (!names.empty()) {
      result = folder + names.front();
      Trace("GetFileUsingPattern/result " + result);
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in GetFileUsingPattern ") + e.what());
    result.clear();
  }
  Trace("GetFileUsingPattern ends. ");
  return result;
}

std::string TDireroRun::GetImageMimeType(const std::string& extension) {
  const std::string e = LowerCase(extension);
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".png") return "image/png";
  if (e == ".gif") return "image/gif";
  return "application/octet-stream";
}

std::string TDireroRun::BuildBase64ImgTag(const std::string& base64, const std::string& extension, int height,
                                          int width) {
  return "<img src=\"data:" + (extension.empty() ? std::string("image/jpeg") : GetImageMimeType(extension)) +
         ";base64," + base64 + "\" alt=\"Base64 Image\" style=\"height: " + std::to_string(height == 0 ? 100 : height) +
         "px; width: " + std::to_string(width) + "px;\">";
}

std::string TDireroRun::Base64FromFile(const std::string& file) { return Base64Text(FileBytes(file)); }

// The image of the form's field for this record: from its image table or
// its folder under the image root. `found` tells whether there is one at all.
std::string TDireroRun::FormFieldImage(const std::string& field, bool& found) {
  const std::string root = ImageRoot();
  const std::string form = storedata ? storedata->TransType() : Structname;
  Trace("SetFRObjectProps/ Values of QvpImagePath : " + root);
  Trace(std::string("SetFRObjectProps/ Values of ImageFromDB : ") + (gf().bImageFromDB ? "True" : "False"));
  found = false;
  if (gf().bImageFromDB || root.empty()) {
    Trace("SetFRObjectProps/ Loading image from Table " + form + field + ". Recordid : " + CurrentRecordIdText());
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->SetBuffered(true);
    q->SetSqlText("select img from " + form + field + " where recordid = :recordid");
    q->AssignParams({{"recordid", qv::sql::ParamType::Number,
                      FloatToText(storedata ? storedata->LastSavedRecordId : 0)}});
    std::string error;
    if (!Dbm().TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    if (q->eof()) return "";
    found = true;
    return q->FieldByName("img").AsString();
  }
  const std::string folder = root + form + "/" + field + "/";
  Trace("SetFRObjectProps/ Loading image from path : " + folder + ". Recordid : " + CurrentRecordIdText());
  const std::string file = GetFileUsingPattern(folder + CurrentRecordIdText() + ".*");
  if (file.empty()) return "";
  found = true;
  return FileBytes(file);
}

void TDireroRun::StartFromDesign(pugi::xml_node view, const std::vector<const char*>& attributes) {
  auto [at, first] = designedViews_.try_emplace(view.internal_object());
  std::vector<std::optional<std::string>>& kept = at->second;
  if (first) {
    for (const char* name : attributes)
      kept.push_back(view.attribute(name) ? std::optional<std::string>(view.attribute(name).value()) : std::nullopt);
    return;
  }
  for (size_t i = 0; i < attributes.size() && i < kept.size(); ++i) {
    if (kept[i]) SetProperty(view, attributes[i], *kept[i]);
    else view.remove_attribute(attributes[i]);
  }
}

void TDireroRun::frxReport1BeforePrint(pugi::xml_node object) {
  Trace("frxReport1BeforePrint starts... ");
  try {
    if (!frxPrimaryDataSet) {
      const std::string name = MainQueryName();
      if (!FindObject(name)) throw QvException("The report has no master query " + name);
      frxPrimaryDataSet = OpenQuery(LowerCase(name), {});
    }
    const std::string_view kind = object.name();
    if (kind == "TfrxPictureView") {
      StartFromDesign(object, {"DataField", "Picture", "Visible"});
      const std::string name = object.attribute("DataField").value();
      auto load = [&](const std::string& bytes) {
        pdf::DecodePicture(bytes);  // a file that is no picture leaves the designed one
        SetProperty(object, "Picture", Base64Text(bytes));
      };
      bool image = false;
      if (name.empty()) {
        SetProperty(object, "Visible", "False");
      } else if (QueryHasField(name, image)) {
        if (image) {
          Trace("frxReport1BeforePrint/Assigning the Blob field value to the PictureObject.");
          const std::string bytes = QueryValue(name);
          if (!bytes.empty()) load(bytes);
        } else {
          const std::string value = QueryValue(name);
          if (IsValidFilePath(value))
            load(FileBytes(ConfinedFile(value)));
          else
            Trace("frxReport1BeforePrint/" + value + " is not valid path.");
        }
      } else if (storedata && storedata->structdef && storedata->structdef->GetField(name)) {
        try {
          bool found = false;
          const std::string bytes = FormFieldImage(name, found);
          if (!found) SetProperty(object, "Visible", "False");
          else if (!bytes.empty()) load(bytes);
        } catch (const std::exception& e) {
          Trace("SetFRObjectProps/ Error while loading image/ " + name + " : " + e.what());
        }
      } else {
        const std::string value = GetValue(name);
        Trace("SetFRObjectProps/ Loading image from : " + value);
        if (value.empty())
          SetProperty(object, "Visible", "False");
        else
          load(FileBytes(ConfinedFile(value)));
      }
      SetProperty(object, "DataField", "");
    } else if (kind == "TfrxHtmlView") {
      Trace("frxReport1BeforePrint/Processing frxHtmlView...");
      StartFromDesign(object, {"HTML"});
      SetHTMLImgSrcForDynamicFields(object);
    }
  } catch (const std::exception& e) {
    Trace(std::string("frxReport1BeforePrint/Error : ") + e.what());
  }
  Trace("frxReport1BeforePrint ends. ");
}

void TDireroRun::SetHTMLImgSrcForDynamicFields(pugi::xml_node view) {
  Trace("SetHTMLImgSrcForDynamicFields starts... ");
  const std::string html = view.attribute("HTML").value();
  if (Trim(html).empty() || (html.find('{') == std::string::npos && html.find('}') == std::string::npos)) return;
  try {
    Trace(html);
    std::string result = html;
    static const std::regex pattern("\\{(.*?)\\}");
    for (std::sregex_iterator m(html.begin(), html.end(), pattern), none; m != none; ++m) {
      const std::string inner = (*m)[1].str();
      Trace("Field with caption : " + inner);
      const size_t open = inner.find('[');
      if (open == std::string::npos) continue;
      const size_t close = inner.find(']', open + 1);
      const std::string name = inner.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      Trace("Field name : " + name);
      std::string replacement;
      if (LowerCase(name).rfind("frximage_", 0) == 0) {
        replacement = PrepareHTMLImgSrc(name);
        Trace("Field value : " + replacement);
      }
      const size_t at = result.find(m->str());
      if (at != std::string::npos) result.replace(at, m->length(), replacement);
    }
    Trace("SetHTMLImgSrcForDynamicFields/ Result " + result);
    if (!result.empty()) SetProperty(view, "HTML", result);
  } catch (const std::exception& e) {
    Trace(std::string("SetHTMLImgSrcForDynamicFields/Error : ") + e.what());
  }
  Trace("SetHTMLImgSrcForDynamicFields ends. ");
}

std::string TDireroRun::PrepareHTMLImgSrc(const std::string& name) {
  Trace("PrepareHTMLImgSrc starts...");
  Trace("PrepareHTMLImgSrc/ FieldName " + name);
  if (name.empty()) return "";
  Trace("PrepareHTMLImgSrc/ RecordId " + CurrentRecordIdText());
  Trace("Checking query field.");
  std::string base64, extension, height, width;
  bool image = false;
  if (QueryHasField(name, image)) {
    if (image) {
      Trace("frxReport1BeforePrint/Assigning the Blob field value to the PictureObject.");
      const std::string bytes = QueryValue(name);
      if (!bytes.empty())
        base64 = Base64Text(bytes);
      else
        Trace("MemoryStream not assigned.");
    } else {
      const std::string value = QueryValue(name);
      Trace("Field value (string) : " + value);
      if (IsValidFilePath(value))
        base64 = Base64FromFile(ConfinedFile(value));
      else
        Trace("frxReport1BeforePrint/" + value + " is not valid path.");
    }
    bool ignored = false;
    if (QueryHasField(name + "_extension", ignored)) extension = QueryValue(name + "_extension");
    if (QueryHasField(name + "_height", ignored)) height = QueryValue(name + "_height");
    if (QueryHasField(name + "_width", ignored)) width = QueryValue(name + "_width");
  } else {
    Trace("Checking Form field ...");
    if (storedata && storedata->structdef && storedata->structdef->GetField(name)) {
      Trace("Form field found");
      try {
        bool found = false;
        const std::string bytes = FormFieldImage(name, found);
        if (!bytes.empty()) base64 = Base64Text(bytes);
      } catch (const std::exception& e) {
        Trace("SetFRObjectProps/ Error while loading image/ " + name + " : " + e.what());
      }
    } else {
      const std::string value = GetValue(name);
      Trace("SetFRObjectProps/ Loading image from : " + value);
      if (!value.empty()) base64 = Base64FromFile(ConfinedFile(value));
    }
    extension = GetValue(name + "_extension");
    height = GetValue(name + "_height");
    width = GetValue(name + "_width");
  }
  if (base64.empty()) return "";
  if (extension.empty()) extension = ".jpg";
  if (height.empty() || height == "0") height = "100";
  if (width.empty() || width == "0") width = "100";
  return BuildBase64ImgTag(base64, extension, WholeNumber(height), WholeNumber(width));
}

}  // namespace qv
