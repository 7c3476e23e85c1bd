#include "platform/barcode/BarCodeReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/print/LpRunner.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::barcode::testing {

std::vector<std::string> ReadBarCodes(const std::string& pictureFile) {
  // The XML form keeps each bar code's text whole, line ends and all; but
  // zbar writes texts it takes for binary (beyond ASCII) as a garbled base64,
  // so a single such bar code is read again in the plain form.
  const qv::print::ProgramResult r = qv::print::RunProgram({"zbarimg", "-q", "--xml", pictureFile});
  std::vector<std::string> texts;
  bool binary = false;
  const std::string open = "<![CDATA[", close = "]]></data>";
  for (size_t at = r.output.find("<data"); at != std::string::npos; at = r.output.find("<data", at)) {
    const size_t cdata = r.output.find(open, at), end = r.output.find(close, at);
    if (cdata == std::string::npos || end == std::string::npos) break;
    binary = binary || r.output.substr(at, cdata - at).find("base64") != std::string::npos;
    texts.push_back(r.output.substr(cdata + open.size(), end - cdata - open.size()));
    at = end;
  }
  if (binary && texts.size() == 1) {
    // Its standard error (zbar's notes on a missing D-Bus) is dropped.
    std::string text =
        qv::print::RunProgram({"sh", "-c", "exec zbarimg -q --raw \"$1\" 2>/dev/null", "sh", pictureFile}).output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    texts = {text};
  }
  return texts;
}

std::vector<std::string> ReadBarCodesOfPdf(const std::string& pdfBytes) {
  const fs::path dir = fs::temp_directory_path() / qv::testing::UniqueName("qvbarcode");
  fs::create_directories(dir);
  std::ofstream(dir / "doc.pdf", std::ios::binary) << pdfBytes;
  qv::print::RunProgram({"pdftoppm", "-r", "300", "-gray", "-png", (dir / "doc.pdf").string(), (dir / "page").string()});
  std::vector<std::string> texts;
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  for (const fs::path& p : pages)
    for (std::string& t : ReadBarCodes(p.string())) texts.push_back(std::move(t));
  fs::remove_all(dir);
  return texts;
}

}  // namespace qv::barcode::testing
