// The pages of an auto-grow document: a grid table that starts on a new
// page, and the page-head table repeated at the top of every page after the
// first, as the layout estimate counts the pages.
#include <algorithm>
#include <string_view>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "output/uMSWord.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordLayout.h"

namespace qv {

using word::Document;

namespace {

// The paragraph or table of the body that holds `node`.
pugi::xml_node BodyElement(pugi::xml_node node) {
  while (node && node.parent() && std::string_view(node.parent().name()) != "w:body") node = node.parent();
  return node;
}

}  // namespace

void TMSWord::FindPageHead() {
  pageHead_ = pugi::xml_node();
  headNodes_.clear();
  const std::string number = Trim(PageHeadTable);
  if (number.empty()) return;
  const std::vector<pugi::xml_node> tables = doc_->Tables();
  int n = 0;
  std::string problem;
  if (!TryTextToInt(number, n) || n < 1 || n > static_cast<int>(tables.size())) {
    problem = "The document has no table " + number + " to repeat as the page head";
  } else {
    for (const auto& t : TableList)
      if (t->Doc == Doc && t->TableNo == n && t->Grid) problem = "Table " + number + " is a grid table: it cannot be the page head";
  }
  if (problem.empty()) {
    // Chosen once: the copies and the split tables that follow renumber the
    // document's tables.
    pageHead_ = tables[static_cast<size_t>(n - 1)];
    // The head stands on the pages after the first, even and odd ones.
    const word::Layout layout(*doc_, Metrics());
    if (PageHeadHeight() >= std::min(layout.BodyHeight(2), layout.BodyHeight(3))) {
      pageHead_ = pugi::xml_node();
      problem = "The page-head table " + number + " does not fit on a page";
    }
  }
  if (!problem.empty()) {
    // The pages are made without it, as when a copy fails.
    Trace("\\uMSWord\\CreatePageHead - " + problem);
    if (dbm) gf().DoDebug.Log(gf().Qvp_logstr + "\\uMSWord\\CreatePageHead - " + problem);
    return;
  }
  headNodes_.insert(pageHead_.internal_object());
}

double TMSWord::PageHeadHeight() {
  pugi::xml_document scratch;
  pugi::xml_node thin = scratch.append_child("w:p");
  Document::MakeThinParagraph(thin, false);
  double height = 2 * Metrics().HeightOf(thin, 100);
  for (pugi::xml_node r = pageHead_.child("w:tr"); r; r = r.next_sibling("w:tr"))
    height += Metrics().HeightOfRow(pageHead_, r);
  return height;
}

bool TMSWord::IsPageHead(pugi::xml_node node) const {
  return headNodes_.count(BodyElement(node).internal_object()) > 0;
}

bool TMSWord::HeadedPageStart(pugi::xml_node pageStart) const {
  if (!pageStart || IsPageHead(pageStart)) return true;
  // What a head was put before but the page could not hold beside it
  // begins the next page: it keeps its one head.
  pugi::xml_node element = BodyElement(pageStart);
  if (std::string_view(pageStart.name()) == "w:tr" && Document::RowNumber(pageStart) > 1) return false;
  return IsPageHead(element.previous_sibling());
}

void TMSWord::NewPageBefore(pugi::xml_node element) {
  pugi::xml_node pageBreak = doc_->InsertThinParagraph(element, true);
  if (pageHead_) {
    // Thin paragraphs keep the copy apart from the tables around it.
    headNodes_.insert(pageBreak.internal_object());
    headNodes_.insert(doc_->InsertTableCopy(pageHead_, element).internal_object());
    headNodes_.insert(doc_->InsertThinParagraph(element, false).internal_object());
  }
  SetPageNo(PageNo + 1);
}

void TMSWord::PutPageHead(pugi::xml_node pageStart) {
  if (HeadedPageStart(pageStart)) return;
  pugi::xml_node element = BodyElement(pageStart);
  if (std::string_view(pageStart.name()) == "w:tr") {
    const int row = Document::RowNumber(pageStart);
    if (row > 1) element = Document::SplitTable(pageStart.parent(), row);
  }
  NewPageBefore(element);
}

void TMSWord::StartGridOnNewPage() { NewPageBefore(mytable); }

void TMSWord::HeadPagesUpTo(pugi::xml_node node) {
  // Each head moves what follows it: the pages after it are measured again.
  for (;;) {
    const word::Layout layout(*doc_, Metrics());
    const int last = node ? layout.PageOf(node) : layout.PageCount();
    int page = 2;
    while (page <= last && HeadedPageStart(layout.StartOf(page))) ++page;
    if (page > last) return;
    PutPageHead(layout.StartOf(page));
  }
}

}  // namespace qv
