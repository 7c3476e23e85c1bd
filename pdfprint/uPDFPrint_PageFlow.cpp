// TPDFPrint: the page flow. Each body page element is copied, its controls
// get page-relative tops, grids that do not fit are split into continuation
// grids on the following pages, and the copy is drawn, making pages as it
// goes.
#include <algorithm>
#include <map>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "pdfprint/uPDFPrint.h"
#include "pdfprint/uPDFPrintText.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// The handles are collected first so that controls can be reached by index and looked at before
// and behind. They refer to the nodes themselves, so setting an attribute through one changes the
// document.
std::vector<pugi::xml_node> Elements(pugi::xml_node parent) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) out.push_back(n);
  return out;
}

bool IsGrid(pugi::xml_node n) { return SameText(PdfAttr(n, "type"), "grid"); }
// Grids and memos are the controls that can stand side by side in one row.
bool IsGridOrMemo(pugi::xml_node n) { return IsGrid(n) || SameText(PdfAttr(n, "type"), "memo"); }

// The attributes a continuation grid takes over from the part it continues.
constexpr const char* kCopied[] = {"left",     "width",      "height",    "cols",      "colwidths",
                                   "coltypes", "datasource", "colnames",  "heading",   "rowheight",
                                   "fontname", "fontcolor",  "fontsize",  "titlecolor", "linecolor",
                                   "showemptyg", "showtitle", "trcount",  "headline"};

}  // namespace

// Positions are worked out on P and written to both P and its copy C; continuation grids are added
// to C alone, which is what gets drawn. The tops in P are overwritten on the way, so a control's
// original top must be read before its turn ends.
void TPDFPrint::LayoutPages() {
  pugi::xml_node page = enode.child("page");
  pugi::xml_node controls = page.child("controls");
  if (!page || !controls) return;
  const int H = PRPage1.Panels[2]->Height;
  const std::vector<pugi::xml_node> pageElements = Elements(controls);
  // Checked before the cast and before any page is laid out.
  if (pageElements.size() > static_cast<size_t>(kPdfMaxPages)) RefusePages();
  tot_page = static_cast<int32_t>(pageElements.size());
  double lastRecord = 0;
  for (pugi::xml_node P : pageElements) {
    LoadRecordOf(PdfAttr(P, "recordid"), lastRecord);
    // Sorting must come before the copy: counterpart() relies on P and C having their controls in
    // the same order.
    SortControlsByTop(P);
    pageCopies_.reset();
    // The list holds handles into the document just reset, so it has to be emptied along with it.
    nextPageGrids_.clear();
    pugi::xml_node C = pageCopies_.append_copy(P);
    std::vector<pugi::xml_node> kids = Elements(P);
    // The counterpart in C of the control at position w of P.
    std::vector<pugi::xml_node> copyKids = Elements(C);
    int inserted = 0;
    // Continuation grids shift the positions in copyKids. If the grid at position 1 was split into
    // three parts, inserted is 2 and the control at position 2 of P is found at position 4.
    auto counterpart = [&](size_t w) { return copyKids[w + inserted]; };
    int cursor = 0, prevTop = 0;
    diff_top = 0;
    for (size_t w = 0; w < kids.size(); ++w) {
      pugi::xml_node K = kids[w];
      const int t = PdfAttrInt(K, "top");
      // The gap between original tops is carried over to the cursor. With H 1000 and controls of
      // height 50 at 900 and 1020, the first stays at 900; the second would end at 1070 and gets
      // top 0. PrintPage sees the top fall from 900 to 0 and begins a page.
      diff_top = t - prevTop;
      if (!IsGrid(K)) {
        const int h = PdfAttrInt(K, "height");
        if (cursor + diff_top + h > H) {
          cursor = 0;
          CountPage();
        } else {
          cursor += diff_top;
        }
        SetPdfAttr(K, "top", std::to_string(cursor));
        SetPdfAttr(counterpart(w), "top", std::to_string(cursor));
        prevTop = t;
        continue;
      }

      // Grid placement.
      int consumed = 0;
      const int tr = PdfAttrInt(K, "trcount");
      const int gh = PdfAttrInt(K, "height");
      const int rowheight = PdfAttrInt(K, "rowheight");
      // A grid of exactly two rows is kept together and moves on whole if both do not fit. Longer
      // grids may begin here and be split below.
      const int need = PdfAttr(K, "rows") == "2" ? 2 * rowheight : 0;
      if (cursor + diff_top + need > H) cursor = 0;
      else cursor += diff_top;
      const int placed = cursor;
      int shiftBase = 0;
      SetPdfAttr(K, "top", std::to_string(cursor));
      SetPdfAttr(counterpart(w), "top", std::to_string(cursor));
      const bool lastOfRow = !(w + 1 < kids.size() && IsGridOrMemo(kids[w + 1]) &&
                               PdfAttr(kids[w + 1], "top") == PdfAttr(K, "top"));
      if (kids.size() > 1 && w > 0 && IsGridOrMemo(kids[w - 1]) &&
          PdfAttr(kids[w - 1], "top") == PdfAttr(K, "top")) {
        // PrintPage uses this name to draw the grid on the page its left neighbour went to,
        // instead of treating the equal top as a page break.
        SetPdfAttr(K, "paralelto", PdfAttr(kids[w - 1], "name"));
        SetPdfAttr(counterpart(w), "paralelto", PdfAttr(kids[w - 1], "name"));
      }
      const bool showEmpty = !SameText(PdfAttr(K, "showemptyg"), "false");
      const std::string fixed = PdfAttr(K, "fixedrows");
      int limit = H;
      bool fixedLimit = false;
      // More rows than fixedrows allows bring the lower limit up from the page body's end to the
      // space for the fixed and title rows.
      if (!fixed.empty() && fixed != "0" && PdfAttrInt(K, "srows") > TextToInt(fixed)) {
        limit = rowheight * (TextToInt(fixed) + tr) + PdfAttrInt(K, "top");
        fixedLimit = true;
      }
      if (PdfAttr(K, "datasource").empty() && !PdfAttr(K, "rows").empty()) {
        // A store grid's rows past the record's last row are blank lines of
        // the form: they fill out the page the grid begins on but never make
        // pages of their own, so that its work follows the record's rows.
        const int top = PdfAttrInt(K, "top");
        const int startrow = PdfAttr(K, "startrow").empty() ? 0 : PdfAttrInt(K, "startrow");
        int fitting = (limit - top) / (rowheight + 1);
        if (fitting < 1) fitting = (limit - 1) / (rowheight + 1);  // it begins the next page
        // With limit 1000, top 400 and rowheight 19, 600 / 20 gives 30 fitting rows. If the
        // record's last row is 12 and startrow is 0, needed is 13, so a grid of 200 rows is cut to
        // 30. The 1LL makes the sum long long, so it cannot overflow int.
        const long long needed = std::max<long long>(tr, 1LL + StoreGridLastRow(K) - startrow);
        // One row at least: a grid whose first row fits no page is refused below.
        const long long keep = std::max<long long>({needed, fitting, 1});
        if (PdfAttrInt(K, "rows") > keep) {
          SetPdfAttr(K, "rows", std::to_string(keep));
          SetPdfAttr(counterpart(w), "rows", std::to_string(keep));
        }
      }
      if (PdfAttrInt(K, "top") + static_cast<long long>(PdfAttrInt(K, "rows")) * rowheight > limit && cursor == 0)
        cursor = 1;

      // partCopy is fetched once, before the loop, because counterpart(w) gives a later part as
      // soon as inserted grows.
      pugi::xml_node part = K, partCopy = counterpart(w);
      int R = 0;
      long long full = 0;
      bool continued = false;
      // Each pass looks for the first row j that ends below the limit. None means the part fits
      // and the loop ends; otherwise the part keeps j - 1 rows and the rest becomes the next part.
      // A row takes rowheight + 1.
      while (true) {
        R = PdfAttrInt(part, "rows");
        full = static_cast<long long>(R) * (rowheight + 1) + 2;
        const int partTop = PdfAttrInt(part, "top");
        int j = 0;
        for (int row = 1; row <= R; ++row)
          if (partTop + (rowheight + 1) * row > limit) {
            j = row;
            break;
          }
        if (j == 0) break;
        CountPage();
        if (j >= 2) {
          SetPdfAttr(part, "rows", std::to_string(j - 1));
          SetPdfAttr(partCopy, "rows", std::to_string(j - 1));
          full = static_cast<long long>(j - 1) * (rowheight + 1) + 2;
        }
        if (j == 1) {
          // Not even one row fits. At the top of a page already, no later
          // page offers more room: the row is taller than the body.
          if (!fixedLimit && partTop <= 1)
            throw QvException("The grid " + PdfAttr(K, "name") + " has rows of height " +
                              std::to_string(rowheight) + ", which do not fit in the page body of height " +
                              std::to_string(H));
          const std::string elementName = K.name();
          for (pugi::xml_node n = C.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && elementName == n.name()) {
              // The whole grid moves to the next page. Its top of 1 alone may not look like a page
              // break, so it is also listed in nextPageGrids_ for PrintPage.
              SetPdfAttr(n, "top", "1");
              nextPageGrids_.push_back(n);
              break;
            }
          shiftBase = placed;
          break;
        }
        // The first part may end with its title rows alone, since the next page can offer more
        // room. A continuation already starts at the top, so there the same result would repeat.
        // With one title row and j 2, 2 - 1 - 1 leaves no data row.
        if (continued && j - tr - 1 <= 0)
          // Every further part would print the title rows alone and hand all
          // data rows on to the next one: the layout would never end.
          throw QvException("The grid " + PdfAttr(K, "name") + " cannot print a data row below its " +
                            std::to_string(tr) + " title rows on a page; it would never end");
        shiftBase = placed;
        // Inserting right behind the part before it keeps the parts in order and ahead of the next
        // control.
        pugi::xml_node E = C.insert_child_after(K.name(), partCopy);
        SetPdfAttr(E, "type", "grid");
        SetPdfAttr(E, "name", PdfAttr(part, "name") + "1");
        SetPdfAttr(E, "gridcon", "true");
        SetPdfAttr(E, "top", fixedLimit ? std::to_string(t) : "1");
        // The title rows are printed again, so they are added to the remaining rows. With R 50, j
        // 31 and one title row, this part prints 30 rows, 29 of them data; the next gets 50 - 31 +
        // 1 + 1 = 21 rows and starts at data row 29.
        SetPdfAttr(E, "rows", std::to_string(R - j + tr + 1));
        SetPdfAttr(E, "startrow", std::to_string(consumed + j - tr - 1));
        for (const char* a : kCopied) SetPdfAttr(E, a, PdfAttr(part, a));
        SetPdfAttr(E, "showvg", part.attribute("showvg") ? PdfAttr(part, "showvg") : PdfAttr(part, "showg"));
        SetPdfAttr(E, "showhg", part.attribute("showhg") ? PdfAttr(part, "showhg") : PdfAttr(part, "showg"));
        SetPdfAttr(E, "footline", part.attribute("footline") ? PdfAttr(part, "footline") : "True");
        cursor = 0;
        consumed += j - tr - 1;
        ++inserted;
        nextPageGrids_.push_back(E);
        // inserted has been raised already, so w + inserted is the place right behind the previous
        // part.
        copyKids.insert(copyKids.begin() + static_cast<long>(w + inserted), E);
        // From the second part on there is no counterpart in P: both handles name the new grid in
        // C, and K keeps the row count of the first part.
        part = partCopy = E;
        continued = true;
      }
      // Controls below a row of grids are moved once, by the last grid of the row; moving them for
      // each grid would add the shifts up.
      if (lastOfRow) {
        if (R - tr == 0 && !showEmpty) {
          int M = 0;
          for (size_t b = w; b-- > 0;) {
            if (PdfAttrInt(kids[b], "top") != t) break;
            M = std::max(M, PdfAttrInt(kids[b], "height"));
          }
          // Read before the loop, which changes this very top. With an empty grid at 300, no
          // neighbour and followers at 450 and 500, they move to 300 and 350, so the grid leaves
          // no gap.
          const int nextTop = w + 1 < kids.size() ? PdfAttrInt(kids[w + 1], "top") : t;
          for (size_t later = w + 1; later < kids.size(); ++later)
            SetPdfAttr(kids[later], "top",
                       std::to_string(PdfAttrInt(kids[later], "top") - (nextTop - t) + M));
        } else {
          // Replaces the designed height by the real one of the last part. A grid placed at 400
          // with height 100 whose last part has 21 rows of 19 gives full 422; a follower at 520
          // gets 520 + 422 - 507 = 435. All followers move alike, so their distances stay.
          for (size_t later = w + 1; later < kids.size(); ++later)
            SetPdfAttr(kids[later], "top",
                       std::to_string(PdfAttrInt(kids[later], "top") + full - (gh + shiftBase + 7)));
        }
      }
      // After a split the cursor is 0 and the followers' tops count from the last part's page, so
      // the next gap is measured from 2: the follower at 435 lands at 433, below the part's end at
      // 421.
      prevTop = continued ? 2 : t;
    }
    // The copy is handed over after splitting, so the continuation grids are in it when values are
    // set and pages are drawn.
    node4 = C;
    SetControlValues();
    PrintPage();
  }
}

// The columns may belong to different frames, so the largest row count wins. Columns without a
// field are passed over, and without a record the result is 0.
int TPDFPrint::StoreGridLastRow(pugi::xml_node grid) const {
  if (!storedata) return 0;
  int last = 0;
  for (const std::string& column : PdfListItems(PdfAttr(grid, "colnames"))) {
    const int index = storedata->GetFieldFirstIndex(column);
    if (index >= 0) last = std::max(last, storedata->GetRowCount(storedata->FieldList[index]->FrameNo));
  }
  return last;
}

// Draws the copy in node order. Page breaks are not stored in it but follow from the tops: a top
// above the previous one, a grid no lower than it, or a grid listed in nextPageGrids_ begins a
// page.
void TPDFPrint::PrintPage() {
  if (!node4) return;
  AddNewPage();
  active_page = AOwner.Pages.back().get();
  Trace("     Printing Page " + std::to_string(pgcount));
  active_pnl = active_page->Panels[2].get();
  std::string pageref = "0";
  bool drawnAny = false;
  int lastTop = 0;
  std::map<std::string, int> drawnOn;  // pages of the controls drawn beside others
  for (pugi::xml_node K = node4.first_child(); K; K = K.next_sibling()) {
    if (K.type() != pugi::node_element) continue;
    if (K.attribute("paralelto")) {
      const std::string target = PdfAttr(K, "paralelto");
      pugi::xml_node beside;
      // The search stops at K, so a neighbour has to stand before it. With split grids the first
      // part is found, as later parts have "1" added to their name.
      for (pugi::xml_node b = node4.first_child(); b && b != K; b = b.next_sibling())
        if (b.type() == pugi::node_element && SameText(PdfAttr(b, "name"), target)) {
          beside = b;
          break;
        }
      if (!beside) continue;
      // A control beside one that stands beside another has no page number
      // of its own: it goes where that one went.
      const int pageNo = beside.attribute("pageno") ? PdfAttrInt(beside, "pageno")
                                                    : drawnOn[LowerCase(PdfAttr(beside, "name"))];
      // An unknown name gives 0 from drawnOn, which this range test catches before Pages is
      // indexed with pageNo - 1.
      if (pageNo < 1 || pageNo > static_cast<int>(AOwner.Pages.size())) continue;
      drawnOn[LowerCase(PdfAttr(K, "name"))] = pageNo;
      active_page = AOwner.Pages[pageNo - 1].get();
      pageref = std::to_string(pageNo);
      active_pnl = active_page->Panels[2].get();
      CreateControl(active_pnl, K);
      // drawnAny and lastTop stay as they were, so a control beside another does not affect the
      // next page break.
      continue;
    }
    const int t = PdfAttrInt(K, "top");
    // Needed where the tops show no break: a grid at 0 continued at 1 looks like a control further
    // down the same page.
    const bool sentOn = std::find(nextPageGrids_.begin(), nextPageGrids_.end(), K) != nextPageGrids_.end();
    // drawnAny keeps a first control that was sent on from leaving an empty page, since PrintPage
    // has just added one.
    if (drawnAny && (sentOn || t < lastTop || (IsGrid(K) && t <= lastTop))) {
      // pageref is the page last used by a control beside another. If that is page 2 and pgcount
      // is 3, the later page exists already and is used instead of adding a fourth.
      if (pageref != "0" && TextToInt(pageref) + 1 <= pgcount) {
        pageref = std::to_string(pgcount);
        active_page = AOwner.Pages.back().get();
      } else {
        AddNewPage();
        active_page = AOwner.Pages.back().get();
      }
      active_pnl = active_page->Panels[2].get();
    }
    // Kept for controls that name this one in paralelto, which are drawn later and look their page
    // up here.
    SetPdfAttr(K, "pageno", std::to_string(pgcount));
    CreateControl(active_pnl, K);
    drawnAny = true;
    lastTop = t;
  }
}

}  // namespace qv
