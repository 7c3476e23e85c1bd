/*
 * Turns a finished PDF into values that tests can compare by running the poppler command-line
 * tools on it and parsing what they print. RunTool is the shared path: each reader builds a
 * command line, takes the tool's standard output as one string and picks it apart with a regular
 * expression, pugixml or line by line. ScratchFolder gives a test a directory for its output that
 * lives as long as the object. LayoutText and Layout supply the parsed layout XML at the other end
 * of a test.
 */
#include "pdfprint/uPDFPrintTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

namespace fs = std::filesystem;

std::string RunTool(const std::string& commandLine) {
  // Error output is dropped and the exit status is not passed on, so a tool that fails shows up as
  // empty or short text, not as an exception.
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + commandLine);
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

PdfInfo ReadPdfInfo(const std::string& file) {
  const std::string text = RunTool("pdfinfo '" + file + "'");
  PdfInfo info;
  std::smatch m;
  // A line that is not found leaves its fields at 0, so a file that pdfinfo cannot read gives 0
  // pages.
  if (std::regex_search(text, m, std::regex("Pages:\\s+(\\d+)"))) info.pages = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) {
    info.width = std::stod(m[1]);
    info.height = std::stod(m[2]);
  }
  return info;
}

std::vector<PdfWord> ReadWords(const std::string& file) {
  const std::string html = RunTool("pdftotext -bbox '" + file + "' -");
  pugi::xml_document doc;
  doc.load_string(html.c_str());
  std::vector<PdfWord> words;
  int page = 0;
  // The page number is the position of the page element in the output, counted from 1.
  for (pugi::xpath_node p : doc.select_nodes("//page")) {
    ++page;
    for (pugi::xml_node w = p.node().child("word"); w; w = w.next_sibling("word"))
      words.push_back({page, w.attribute("xMin").as_double(), w.attribute("yMin").as_double(),
                       w.attribute("xMax").as_double(), w.attribute("yMax").as_double(), w.child_value()});
  }
  return words;
}

std::vector<PdfWord> WordsOf(const std::vector<PdfWord>& words, const std::string& text, int page) {
  std::vector<PdfWord> out;
  for (const PdfWord& w : words)
    if (w.text == text && (page == 0 || w.page == page)) out.push_back(w);
  return out;
}

std::string PageText(const std::string& file, int page) {
  const std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return RunTool("pdftotext -layout" + range + " '" + file + "' -");
}

std::vector<int> ImagePages(const std::string& file) {
  std::istringstream lines(RunTool("pdfimages -list '" + file + "'"));
  std::string line;
  std::vector<int> pages;
  // The first two lines pdfimages -list prints are the column heads and a rule. After them
  // std::stoi reads the leading page number and stops at the blank, so a page with two pictures
  // appears twice.
  int n = 0;
  while (std::getline(lines, line))
    if (++n > 2 && !line.empty()) pages.push_back(std::stoi(line));
  return pages;
}

ScratchFolder::ScratchFolder() {
  path_ = (fs::temp_directory_path() / UniqueName("pdfprint")).string();
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  return names;
}

std::unique_ptr<pugi::xml_document> LayoutText(const std::string& xml) {
  auto doc = std::make_unique<pugi::xml_document>();
  if (!doc->load_string(xml.c_str())) throw std::runtime_error("bad layout: " + xml);
  return doc;
}

std::unique_ptr<pugi::xml_document> Layout(const std::string& name) {
  return LayoutText(TestDataText("/pdfprint/" + name));
}

}  // namespace qv::testing
