// The print-form filler's own outputs: the result buffer printed line by line
// on a printer, and the bar-code marker with its data file.
#include <algorithm>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "metadata/uQvProvider.h"
#include "output/uDocObject.h"
#include "platform/barcode/BarCode.h"
#include "platform/pdf/PdfPicture.h"
#include "platform/print/PrintSettings.h"
#include "platform/print/Printer.h"

namespace qv {

namespace {

qv::print::Font FontOf(const qv::richtext::CharFormat& f) {
  qv::print::Font font;
  font.name = f.face;
  font.size = f.size;
  font.colour = f.colour;
  font.bold = f.bold;
  font.italic = f.italic;
  font.underline = f.underline;
  return font;
}

}  // namespace

void Tprintdocument::PrintToPrinter(qv::print::Printer* printer) {
  if (!MainRichEdit) throw QvException("The print form has no text buffers");
  if (!printer) {
    if (!ownPrinter_) ownPrinter_ = std::make_unique<qv::print::CupsPrinter>(qv::print::PrintQueue());
    printer = ownPrinter_.get();
  }
  qv::print::Canvas& c = printer->GetCanvas();
  printer->BeginDoc(FormName.empty() ? "Print form" : FormName);
  try {
    TTextBuffer& m = *MainRichEdit;
    int y = 100;
    while (m.Length() > 0) {
      const std::string line = m.Line(0);
      const std::u32string chars = qv::richtext::ToCodePoints(line);
      if (Trim(line).empty()) {
        c.font = qv::print::Font();
        c.font.size = 10;
        y += c.TextHeight("g");
      } else if (ContainsText(line, "b a r c o d e")) {
        PrintBarCode(*printer, y);
      } else {
        int height = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
          if (chars[i] == U' ' || chars[i] == U'\t') continue;
          c.font = FontOf(m.FormatAt(i));
          height = std::max(height, c.TextHeight("g"));
        }
        if (y + height > printer->PageHeight()) {
          printer->NewPage();
          y = 100;
        }
        size_t last = chars.size();
        while (last > 0 && (chars[last - 1] == U' ' || chars[last - 1] == U'\t')) --last;
        int x = 200;
        for (size_t i = 0; i < last; ++i) {
          c.font = FontOf(m.FormatAt(i));
          const std::string ch = qv::richtext::ToUtf8(std::u32string(1, chars[i]));
          const int h = c.TextHeight(ch);
          if (chars[i] != U' ') c.TextOut(x, y + height - h, ch);
          x += c.TextWidth(ch);
        }
        y += height;
      }
      m.DeleteFirstLine();
    }
  } catch (...) {
    printer->Abort();
    throw;
  }
  printer->EndDoc();
}

// ---- Bar codes

// The bar code holds the filled bar-code data, its lines ended by CR LF as in
// the data file, as a QR code (a 2D code takes the several lines). It is drawn
// at 3.78 times its size from x = 400, and y moves by that drawn height, so
// that the next line never prints over it. Without data, or with data the
// code cannot hold, the place stays empty and the reason is reported.
void Tprintdocument::PrintBarCode(qv::print::Printer& printer, int& y) {
  std::string data;
  for (const std::string& line : BarCodeData.Items()) data += line + "\r\n";
  ImgBc.clear();
  try {
    qv::barcode::BarCodeOptions o;
    o.symbology = qv::barcode::SymbologyOf("QR");
    o.scale = 2;  // modules of 2 pixels: some 0.6 mm at 3.78 dots a pixel on 300 dots an inch
    ImgBc = qv::barcode::BarCodePng(data, o);
  } catch (const std::exception& e) {
    Report(std::string(e.what()) + "; its place is left empty");
    return;
  }
  const qv::pdf::DecodedPicture picture = qv::pdf::DecodePicture(ImgBc);
  const int w = static_cast<int>(picture.width * 3.78), h = static_cast<int>(picture.height * 3.78);
  if (y + h > printer.PageHeight()) {
    printer.NewPage();
    y = 100;
  }
  printer.GetCanvas().StretchDraw(400, y, w, h, ImgBc);
  y += h;
}

void Tprintdocument::SaveBarCodeFile() {
  if (!TmpRichEdit) throw QvException("The print form has no text buffers");
  TTextBuffer& t = *TmpRichEdit;
  const size_t at = t.Find("{BarCode}");
  if (at != std::string::npos) {
    t.Erase(at, 9);
    t.Insert(at, "B a r C o d e");
    HasBarCode = true;
  }
  BarCodeFileCreated = false;
  if (!HasBarCode || Trim(BarCodeFormat.Text()).empty()) return;
  BuildBarCodeData();
  if (BarCodeDataSaveFile.empty()) return;
  // A file that cannot be written (or lies outside the services' folder)
  // leaves the flag off.
  try {
    const std::string path = RequestFile(gf(), BarCodeDataSaveFile, "The bar-code file");
    std::string text;
    for (const std::string& line : BarCodeData.Items()) text += line + "\r\n";
    BarCodeFileCreated = WriteFileAtomically(path, text);
  } catch (const std::exception& e) {
    Trace(e.what());
  }
}

void Tprintdocument::BuildBarCodeData() {
  auto firstName = [](const std::string& line) {
    const size_t open = line.find('{');
    const size_t close = open == std::string::npos ? std::string::npos : line.find('}', open);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
  };
  std::vector<std::string> lines, body;
  bool inBlock = false;
  for (const std::string& line : BarCodeFormat.Items()) {
    if (ContainsText(line, "{tablestart}")) {
      body.clear();
      inBlock = true;
      continue;
    }
    if (inBlock && ContainsText(line, "{tableend}")) {
      int rows = 0;
      if (!body.empty())
        if (const auto* records = RecordsOf(Trim(firstName(body.front()))); records && !records->empty())
          rows = std::max(0, records->rbegin()->first);
      for (int r = 0; r < rows; ++r) lines.insert(lines.end(), body.begin(), body.end());
      inBlock = false;
      continue;
    }
    (inBlock ? body : lines).push_back(line);
  }
  if (inBlock) lines.insert(lines.end(), body.begin(), body.end());

  const TGeneralFunctions& g = gf();
  std::unordered_map<std::string, int> seen;
  BarCodeData.Clear();
  for (const std::string& line : lines) {
    const size_t open = line.find('{');
    const size_t close = open == std::string::npos ? std::string::npos : line.find('}', open);
    if (close == std::string::npos) {
      BarCodeData.Add(line.substr(0, 1000));
      continue;
    }
    const std::string name = Trim(line.substr(open + 1, close - open - 1));
    const int n = ++seen[LowerCase(name)];
    std::string v;
    if (const Tfieldrec* r = FindRecord(name, n)) {
      const bool numeric = !r->Fieldtype.empty() && (r->Fieldtype[0] == 'n' || r->Fieldtype[0] == 'N');
      v = numeric ? g.RemoveCommas(r->value) : r->value;
    }
    BarCodeData.Add(line.substr(0, open) + Trim(v) + line.substr(close + 1, 1000));
  }
}

}  // namespace qv
