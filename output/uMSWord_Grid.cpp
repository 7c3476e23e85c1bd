// A report grid as an RTF document for mail.
#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "output/uColourText.h"
#include "output/uMSWord.h"
#include "output/uRtfWriter.h"

namespace qv {

namespace {

// Compares exact lower-case words, so "Left", an empty setting or an unknown word centres the
// line.
TRtfWriter::Align LineAlign(const std::string& word) {
  if (word == "left") return TRtfWriter::Align::Left;
  if (word == "right") return TRtfWriter::Align::Right;
  return TRtfWriter::Align::Centre;
}

}  // namespace

// Builds the document from top to bottom (caption, heading lines, table rows, footing lines) and
// saves it as the last step. Errors do not leave the method: a caller learns of one from
// PrintJobException, which is why it is cleared first.
void TMSWord::CopyIViewToWord() {
  PrintJobException.clear();
  try {
    if (!SG) throw QvException("There is no report grid to write");
    const TStringGrid& grid = *SG;
    TRtfWriter rtf;
    if (!Querycaption.empty()) {
      rtf.Paragraph(Querycaption, true, TRtfWriter::Align::Centre);
      rtf.SectionBreak();
    }
    for (const std::string* head : {&Head1, &Head2, &Head3})
      if (!head->empty()) rtf.Paragraph(*head, true, LineAlign(HdrAlign));
    // Column 0 is never written, and a width of 0 hides a column. With three names in ColNames,
    // columns 1 to 3 are candidates, as far as the grid has them.
    std::vector<int> visible;
    const int names = ColNames ? static_cast<int>(ColNames->Count()) : 0;
    for (int c = 1; c <= names && c < grid.ColCount; ++c)
      if (grid.ColWidths[static_cast<size_t>(c)] > 0) visible.push_back(c);
    // Without a visible column no row is written, though headings and footings still are. A
    // visible column also means ColCount is at least 2, so the index of the last column below is
    // valid.
    for (int j = 0; j < grid.RowCount && !visible.empty(); ++j) {
      // The last column carries the row's format marks; they colour the whole row. A row with both
      // marks gets the [GT] colour, as that test runs last.
      const std::string& format = grid.Cells[static_cast<size_t>(grid.ColCount - 1)][static_cast<size_t>(j)];
      std::string colour;
      if (format.find("[ST]") != std::string::npos) colour = TGeneralFunctions::SubTotalColour(format);
      if (format.find("[GT]") != std::string::npos) colour = "clGreen";
      std::optional<unsigned> rgb;
      if (!colour.empty()) rgb = ColourToRGB(colour);
      std::vector<TRtfWriter::Cell> cells;
      for (int c : visible) {
        TRtfWriter::Cell cell;
        cell.text = grid.Cells[static_cast<size_t>(c)][static_cast<size_t>(j)];
        cell.width = grid.ColWidths[static_cast<size_t>(c)];
        cell.bold = j < grid.FixedRows;
        cell.colour = rgb;
        // AlignList counts from 0 and leaves out column 0: grid column 3 reads entry 2. A missing
        // entry leaves the text centred.
        const std::string align =
            AlignList && static_cast<size_t>(c - 1) < AlignList->Count() ? (*AlignList)[static_cast<size_t>(c - 1)] : "";
        // Row 0 is centred whatever its column says, even where FixedRows makes more rows bold.
        cell.align = j == 0 ? TRtfWriter::Align::Centre
                     : !align.empty() && align[0] == 'L' ? TRtfWriter::Align::Left
                     : !align.empty() && align[0] == 'R' ? TRtfWriter::Align::Right
                                                          : TRtfWriter::Align::Centre;
        cells.push_back(std::move(cell));
      }
      rtf.TableRow(cells);
    }
    for (const std::string* foot : {&Foot1, &Foot2})
      if (!foot->empty()) rtf.Paragraph(*foot, true, LineAlign(FtrAlign));
    if (showdetails) rtf.PageFooter(Details);
    std::string file;
    // For mail, ".doc" is added to SaveFile and the name is kept in PrvFile; otherwise SaveFile is
    // used as it stands.
    if (ForMail) file = PrvFile = SaveFile.empty() ? JoinPath(gf().StartPath, TransDesc + ".doc") : SaveFile + ".doc";
    else if (!SaveFile.empty()) file = SaveFile;
    else throw QvException("Showing a Word document to a desktop user is not available on the server");
    rtf.Save(OutputPath(file));
  } catch (const std::exception& e) {
    Failed("ClearObjs", e.what());
  }
}

}  // namespace qv
