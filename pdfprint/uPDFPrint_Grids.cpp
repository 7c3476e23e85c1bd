// TPDFPrint: the print hooks of grid panels (cell texts, title rows, lines
// between records and under the last row), the reading of a grid's data
// rows, its title lines fitted to the column widths, its column list, and
// column totals over a data source.
#include <cmath>
#include <cstdio>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uNumberText.h"
#include "output/uColourText.h"
#include "pdfprint/uPDFPrint.h"
#include "pdfprint/uPDFPrintText.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

using GF = TGeneralFunctions;
// Both values read the same in red-green-blue and in blue-green-red order. White is used to make a
// line disappear on the page.
constexpr unsigned kBlack = 0x000000, kWhite = 0xFFFFFF;

// A colour as a colour text ("$" and blue-green-red hexadecimal).
std::string ColourText(unsigned rgb) {
  // Swaps the outer bytes: red 0xFF0000 becomes "$0000FF", and green stays in the middle.
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  return text;
}

// Gives the whole text when there is no comma. The result is a view into the line, so the line
// must outlive it.
std::string_view BeforeComma(std::string_view s) { return s.substr(0, s.find(',')); }

// Gives an empty view when there is no comma.
std::string_view AfterComma(std::string_view s) {
  const size_t comma = s.find(',');
  return comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
}

// The first letter of a title or foot line after its data-source name.
std::string LineFlag(const std::string& line) { return std::string(AfterComma(line).substr(0, 1)); }

// Fetches a child by name as the wanted type. An absent child and one of another type both end in
// the exception, so callers can use the reference without a check.
template <class T>
T& Component(TPdfGridPanel& grid, const std::string& name) {
  auto* c = dynamic_cast<T*>(grid.Child(name));
  if (!c) throw QvException("The grid " + grid.Name + " has no component " + name);
  return *c;
}

// Reads a list with a range check, so a missing entry stops the printing with a message that names
// the list through what.
const std::string& Entry(const TStringList& list, int index, const char* what) {
  if (index < 0 || static_cast<size_t>(index) >= list.Count())
    throw QvException(std::string("The grid being printed has no ") + what + " " + std::to_string(index));
  return list[static_cast<size_t>(index)];
}

}  // namespace

// Returns the first element in page order bound to the source, or an empty node. Only the
// attribute is lowered, so DataSource must come in lower case.
pugi::xml_node TPDFPrint::FindSourceGrid(const std::string& DataSource) const {
  pugi::xml_node controls = enode.child("page").child("controls");
  for (pugi::xml_node page = controls.first_child(); page; page = page.next_sibling())
    for (pugi::xml_node k = page.first_child(); k; k = k.next_sibling())
      if (k.type() == pugi::node_element && LowerCase(PdfAttr(k, "datasource")) == DataSource) return k;
  return {};
}

// Runs before the rows of a grid part: it resets the row counters and gathers the lines of the
// grid's source. GridBeforePrintChild then runs for each row, and GridAfterPrint closes the part.
void TPDFPrint::GridBeforePrint(TPdfGridPanel& Sender) {
  title_row = 0;
  tot_print_row = 0;
  // GridCount is the index into all the lists kept per grid, such as start rows, sources, column
  // lists and title colours.
  GridCount = TextToInt(grid_count_pos.Values(Sender.Name));
  // Rows are counted from the start row, so a later part of a grid can go on where an earlier one
  // ended.
  current_row = TextToInt(Entry(Grid_Start_Pos, GridCount, "start row"));
  // A grid of store rows has no source, so the lists of the grid printed before it stay filled.
  if (Sender.Tag <= 0) return;
  const std::string ds = LowerCase(Entry(grid_Data_source, GridCount, "data source"));
  // The lines no longer change once the sources ran: a further part of the
  // same grid finds its lists filled already.
  if (gridListsFor_ && *gridListsFor_ == ds) return;
  gridListsFor_ = ds;
  // The lines of all sources share one list. Copying out those of this source lets a row number
  // serve as an index.
  FromSQLGridResultSet.Clear();
  g_curr_titles.Clear();
  g_curr_foot.Clear();
  for (const std::string& line : FromSQLResultSet.Items())
    if (BeforeComma(line) == ds) FromSQLGridResultSet.Add(line);
  for (const std::string& line : grid_titles.Items())
    if (BeforeComma(line) == ds) g_curr_titles.Add(line);
  for (const std::string& line : grid_foot.Items())
    if (BeforeComma(line) == ds) g_curr_foot.Add(line);
}

// Fills the child components for one row. Three counters move together: title_row counts the rows
// of this part, current_row those of the data including title rows, and tot_print_row is compared
// with RowCount to find the last row.
void TPDFPrint::GridBeforePrintChild(TPdfGridPanel& Sender) {
  const std::string& rcount = Entry(grid_title_rcount, GridCount, "title-row count");
  // The entry holds two numbers: how many title rows there are, and 1 if there is a head line.
  title_rows = TextToInt(GF::GetNthString(rcount, 1));
  const bool headLine = GF::GetNthString(rcount, 2) == "1";
  const std::string& props = Entry(Grid_props, GridCount, "column list");
  column_count = TextToInt(GF::GetNthString(props, 1));
  column_names = std::string(AfterComma(props).substr(0, 2000));
  const std::vector<std::string> names = PdfListItems(column_names);
  const bool titleRow = title_row < title_rows;
  // A grid of store rows has title and foot lines only from a grid with a
  // data source printed before it; without them its title rows stay empty
  // and the line under its last row stays as built.
  const bool ownLines = Sender.Tag > 0;
  if (titleRow && (ownLines || title_row < static_cast<int>(g_curr_titles.Count()))) {
    const std::string& line = Entry(g_curr_titles, title_row, "title line");
    pline = LineFlag(line);
    // The search begins after the source name, so the name itself cannot match. In
    // "items,T$$Item$$" the mark is at 6, and the cells start 3 characters later.
    const size_t mark = line.find(pline + "$$", BeforeComma(line).size());
    titlestring = mark == std::string::npos ? std::string() : line.substr(mark + 3);
  } else if (titleRow) {
    pline = "F";
    titlestring.clear();
  } else {
    pline = "T";
  }
  // Must come before the loop, because title rows centre and recolour these same labels. Data rows
  // take their alignment and colour back from the two lists.
  if (column_Alignment.Empty()) {  // the labels as they were built
    for (int i = 0; i < column_count; ++i) {
      const TPdfText& label = Component<TPdfText>(Sender, Sender.Name + "_" + std::to_string(i));
      column_Alignment.Add(label.Alignment == TPdfAlignment::Right ? "r" : "l");
      column_color.Add(ColourText(label.Font.Colour));
    }
  }
  for (int i = 0; i < column_count; ++i) {
    const std::string n = std::to_string(i);
    TPdfText& label = Component<TPdfText>(Sender, Sender.Name + "_" + n);
    TPdfRect& box = Component<TPdfRect>(Sender, Sender.Name + "_b_" + n);
    TPdfRect& bottom = Component<TPdfRect>(Sender, Sender.Name + "_bb_" + n);
    TPdfRect& left = Component<TPdfRect>(Sender, Sender.Name + "_bl_" + n);
    const std::string column = i < static_cast<int>(names.size()) ? names[i] : std::string();
    std::string text;
    if (titleRow) {
      // Cuts the next cell off the front: "Item$$Price$$" gives "Item" and leaves "Price$$" for
      // the next column.
      const size_t mark = titlestring.find("$$");
      text = titlestring.substr(0, mark);
      titlestring = mark == std::string::npos ? std::string() : titlestring.substr(mark + 2);
      // BuildGridTitles writes this word for an empty cell.
      if (text == "eieie") text.clear();
      label.Alignment = TPdfAlignment::Center;
      label.Font.Bold = true;
      label.Font.Colour = ColourToRGB(Entry(grid_title_color, GridCount, "title colour"));
    } else {
      text = Sender.Tag > 0 ? GetGridValue(column, current_row)
                            : (storedata ? storedata->GetFieldValue(column, current_row) : std::string());
      const bool right = column_Alignment[static_cast<size_t>(i)] == "r";
      label.Alignment = right ? TPdfAlignment::Right : TPdfAlignment::Left;
      label.Font.Colour = ColourToRGB(column_color[static_cast<size_t>(i)]);
      label.Font.Bold = false;
      if (right) text = " " + dbm->gf.InsertCommas(text) + " ";
    }
    label.Text = text;
    // Reads the line colours as they were built, before the code below changes them. The copies
    // b1color to b3color let later rows return to them.
    if (title_row == 0 || current_row == 0) {
      bcolor = b1color = ColourText(box.LineColour);
      bbcolor = b2color = ColourText(bottom.LineColour);
      blcolor = b3color = ColourText(left.LineColour);
    }
    // With a head line the title rows are drawn black, and data rows return to the built colours.
    if (headLine) {
      if (titleRow) {
        bcolor = bbcolor = ColourText(kBlack);
      } else {
        bcolor = b1color;
        bbcolor = b2color;
        blcolor = b3color;
      }
    }
    box.LineColour = ColourToRGB(bcolor);
    bottom.LineColour = ColourToRGB(bbcolor);
    box.Visible = bottom.Visible = true;
    // Hides the lines inside one record, for data rows through the flag of their line and for
    // title rows through pline. The left line comes to the front so that the white box does not
    // cover it.
    if ((title_row > title_rows && !RowHasLine(current_row)) || (title_row <= title_rows && pline == "F")) {
      box.LineColour = bottom.LineColour = kWhite;
      left.LineColour = ColourToRGB(blcolor);
      Sender.BringToFront(&left);
    }
    // The first data row carries the head line, so this comes after the whitening and overrides
    // it.
    if (title_row == title_rows && headLine) box.LineColour = bottom.LineColour = kBlack;
    // With 7 lines and one title row, RowCount is 8 and the last row is the one where
    // tot_print_row is 7. The foot line is set last, so it wins over the colours chosen above.
    if ((current_row >= static_cast<int>(FromSQLGridResultSet.Count()) + title_rows ||
         tot_print_row == Sender.RowCount - 1) &&
        (ownLines || !g_curr_foot.Empty())) {
      pfline = LineFlag(Entry(g_curr_foot, 0, "foot line"));
      if (pfline == "T") {
        bottom.LineColour = kBlack;
        Sender.BringToFront(&bottom);
      } else {
        bottom.LineColour = kWhite;
        Sender.BringToFront(&left);
      }
    }
  }
  // The counters move only after all columns are done, since every column of a row needs the same
  // values.
  ++title_row;
  ++current_row;
  ++tot_print_row;
}

// Clearing the two lists makes the next grid read alignment and colours from its own labels.
void TPDFPrint::GridAfterPrint(TPdfGridPanel& Sender) {
  ++GridCount;
  column_Alignment.Clear();
  column_color.Clear();
}

std::string TPDFPrint::GetGridValue(const std::string& ColName, int Row) {
  const int n = static_cast<int>(FromSQLGridResultSet.Count()), t = title_rows;
  if (Row < t || Row >= n + t) return "";
  try {
    std::string value;
    FindLineElement(AfterComma(FromSQLGridResultSet[static_cast<size_t>(Row - t)]), ColName, true, value);
    return value;
  } catch (const std::exception& e) {
    LogError("GetGridValue", e.what());
    return "";
  }
}

// A row outside the data keeps its line. Otherwise the second part of the encoded line decides:
// "items,F,..." continues a record and has none.
bool TPDFPrint::RowHasLine(int Row) {
  const int n = static_cast<int>(FromSQLGridResultSet.Count()), t = title_rows;
  if (Row < t || Row >= n + t) return true;
  return GF::GetNthString(FromSQLGridResultSet[static_cast<size_t>(Row - t)], 2) != "F";
}

// Cuts the next piece of about Count bytes off a title. For "Unit price net" and 7, the head "Unit
// pr" is cut back to "Unit ", then comes "price ", and "net" fits as a whole and sets found.
std::string TPDFPrint::TakeTitlePiece(const std::string& Rest, int Count) {
  if (Count < 0) Count = 0;
  if (static_cast<size_t>(Count) >= Rest.size()) {
    found = true;
    return Rest;
  }
  size_t take = static_cast<size_t>(Count);
  while (take > 0 && (static_cast<unsigned char>(Rest[take]) & 0xC0) == 0x80) --take;  // whole letters
  if (take == 0) {  // at least one letter, so the title is used up in the end
    take = 1;
    while (take < Rest.size() && (static_cast<unsigned char>(Rest[take]) & 0xC0) == 0x80) ++take;
  }
  const std::string head = Rest.substr(0, take);
  // The separator stays with the piece, so the pieces joined together give the title again.
  // Without one after the first character, the word itself is split.
  const size_t cut = head.find_last_of(" ,.");
  if (cut != std::string::npos && cut >= 1) return head.substr(0, cut + 1);
  return head;
}

// Splits the headings of the source's grid into title lines, adds them and one foot line to the
// shared lists, and sets title_rows and fixedrows. Without a grid both numbers become 0 and no
// line is added.
void TPDFPrint::BuildGridTitles(const std::string& DataSource) {
  pugi::xml_node grid = FindSourceGrid(DataSource);
  if (!grid) {
    title_rows = 0;
    fixedrows = 0;
    return;
  }
  fixedrows = PdfAttr(grid, "fixedrows").empty() ? 0 : PdfAttrInt(grid, "fixedrows");
  const std::vector<std::string> titles = PdfListItems(PdfAttr(grid, "heading"));
  const std::vector<std::string> widths = PdfListItems(PdfAttr(grid, "colwidths"));
  const std::string fontname = PdfAttr(grid, "fontname");
  const std::string fontsizeText = PdfAttr(grid, "fontsize");
  const double fontsize = fontsizeText.empty() ? 10 : TextToFloat(fontsizeText);
  // The default size 10 gives 7 here, used both for measuring and as the assumed width of a
  // letter.
  const int S = static_cast<int>(std::trunc(fontsize * 0.75));
  // Defaults are written back into the layout, so later readers of these attributes find a value.
  if (PdfAttr(grid, "showtitle").empty()) SetPdfAttr(grid, "showtitle", "true");
  if (PdfAttr(grid, "headline").empty()) SetPdfAttr(grid, "headline", "true");
  if (!grid.attribute("footline")) SetPdfAttr(grid, "footline", "True");
  else if (PdfAttr(grid, "footline").empty()) SetPdfAttr(grid, "footline", "true");
  const bool showTitle = !SameText(PdfAttr(grid, "showtitle"), "false");
  const bool headLine = !SameText(PdfAttr(grid, "headline"), "false");
  const bool footLine = !SameText(PdfAttr(grid, "footline"), "false");

  std::vector<std::vector<std::string>> columns;
  // Once one title has to be wrapped, all titles after it go through the splitting too.
  bool wrappedBefore = false;
  size_t lines = 1;
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    const int w = TextToInt(i < widths.size() ? widths[i] : std::string());
    const int W = ScreenTextWidth(fontname, S, title);
    // A quarter is added as margin: a title 40 wide needs 50.
    const int m = W + RoundHalfEven(W * 0.25);
    std::vector<std::string> pieces;
    if (m > w || wrappedBefore) {
      wrappedBefore = true;
      // Without a width there is nothing to fit to, so the title stays whole.
      if (w == 0) {
        pieces.push_back(title);
      } else {
        // The letters per piece: a column of 80 with S 7 gives 11 + 2 = 13, or 80 / 8 + 2 = 12 if
        // the title would fit. The 8 also stands in for S when that is 0, which avoids dividing by
        // zero.
        const int n = (m > w ? w / (S > 0 ? S : 8) : w / 8) + 2;
        found = false;
        std::string rest = title;
        // Ends because each piece holds at least one letter.
        while (!rest.empty()) {
          const std::string piece = TakeTitlePiece(rest, n);
          pieces.push_back(piece);
          rest.erase(0, piece.size());
        }
      }
    } else {
      pieces.push_back(title);
    }
    lines = std::max(lines, pieces.size());
    columns.push_back(std::move(pieces));
  }
  columns.emplace_back();  // the empty column at the end
  for (size_t line = 0; line < lines; ++line) {
    // Only the first line can carry the head-line flag T; wrapped lines get F.
    std::string text = DataSource + "," + (line == 0 && headLine ? "T$$" : "F$$");
    for (const auto& column : columns) {
      // Columns with fewer pieces than the tallest one are filled with empty cells.
      const std::string cell = line < column.size() ? column[line] : std::string();
      text += (cell.empty() ? "eieie" : cell) + "$$";
    }
    grid_titles.Add(text);
  }
  // The lines are in the list even when titles are off; with title_rows 0 no row reads them.
  title_rows = showTitle ? static_cast<int32_t>(lines) : 0;
  grid_foot.Add(DataSource + "," + (footLine ? "T$$" : "F$$"));
}

// Gives one entry per column as name, width and type, with a missing part left empty, as in
// "item,100,". The font size and font name follow as entries of their own if the grid sets them;
// without a grid the list is empty.
std::unique_ptr<TStringList> TPDFPrint::GetGridColumns(const std::string& DataSource) {
  auto result = std::make_unique<TStringList>();
  pugi::xml_node grid = FindSourceGrid(DataSource);
  if (!grid) return result;
  const std::vector<std::string> names = PdfListItems(PdfAttr(grid, "colnames"));
  const std::vector<std::string> widths = PdfListItems(PdfAttr(grid, "colwidths"));
  const std::vector<std::string> types = PdfListItems(PdfAttr(grid, "coltypes"));
  for (size_t i = 0; i < names.size(); ++i)
    result->Add(names[i] + "," + (i < widths.size() ? widths[i] : "") + "," + (i < types.size() ? types[i] : ""));
  if (!PdfAttr(grid, "fontsize").empty()) result->Add("fontsize," + PdfAttr(grid, "fontsize"));
  if (!PdfAttr(grid, "fontname").empty()) result->Add("fontname," + PdfAttr(grid, "fontname"));
  return result;
}

// Adds up a column over all lines of the source. Continuation lines and fillers have empty values
// and are passed over, so a wrapped record counts once.
std::string TPDFPrint::GetColumnTotal(const std::string& ColName, const std::string& DataSource) {
  double sum = 0;
  for (const std::string& line : FromSQLResultSet.Items()) {
    if (BeforeComma(line) != DataSource) continue;
    std::string value;
    FindLineElement(AfterComma(line), ColName, true, value);
    if (!Trim(value).empty()) sum += TextToFloat(value);
  }
  // A total of zero is given as an empty text, the same as for a source without lines.
  return sum == 0 ? std::string() : FloatToText(sum);
}

}  // namespace qv
