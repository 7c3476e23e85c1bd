// TPDFPrint: one control of the layout built on a band panel (text box,
// label, box, image, grid skeleton), the ordering of controls by top, and the
// lookups that give a control its value.
#include <algorithm>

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

constexpr unsigned kWhite = 0xFFFFFF;

std::string ItemAt(const std::vector<std::string>& items, size_t i) {
  return i < items.size() ? items[i] : std::string();
}

void DefaultAttr(pugi::xml_node node, const char* name, const char* value) {
  if (PdfAttr(node, name).empty()) SetPdfAttr(node, name, value);
}

// Scans data-source lines for FieldName: its value in the first line that
// has it. The data-source name and the flag of a row line are dropped first;
// with a source tag only lines holding it count, cut to 500 characters.
std::string ScanLines(const TStringList& lines, const std::string& FieldName,
                      const std::string* sourceTag) {
  const bool limited = sourceTag != nullptr;
  auto cut = [&](std::string s) { return limited && s.size() > 500 ? s.substr(0, 500) : s; };
  std::string value;
  // For "src,T,$$A__1$$$$" the first comma drops "src" and the second drops "T", leaving
  // "$$A__1$$$$" to search. The first line that has the field ends the scan, even when its value
  // there is empty.
  for (const std::string& entry : lines.Items()) {
    if (sourceTag && entry.find(*sourceTag) == std::string::npos) continue;
    size_t comma = entry.find(',');
    std::string rest = comma == std::string::npos ? std::string() : cut(entry.substr(comma + 1));
    comma = rest.find(',');
    if (comma != std::string::npos) rest = cut(rest.substr(comma + 1));
    if (FindLineElement(rest, FieldName, limited, value)) return value;
  }
  return "";
}

}  // namespace

pugi::xml_node TPDFPrint::SortControlsByTop(pugi::xml_node Node) {
  std::vector<std::pair<int, pugi::xml_node>> kids;
  // The elements are collected before any is moved, because moving a node changes the sibling
  // links this loop follows. A "top" that is not an integer raises here, while the tree is still
  // in its old order.
  for (pugi::xml_node n = Node.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) kids.emplace_back(PdfAttrInt(n, "top"), n);
  // An exchange sort of adjacent pairs by strictly smaller top: stable.
  std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each move puts a node last, so after the loop the elements stand in sorted order, behind any
  // nodes that are not elements. Tops of 30, 10 and 20 end as 10, 20, 30.
  for (auto& kid : kids) Node.append_move(kid.second);
  return Node;
}

void TPDFPrint::LoadPicture(TPdfImage& Image, const std::string& file) {
  try {
    // Pictures are kept by file name, so a logo repeated on each page is loaded once. A file that
    // fails to load is not entered and is tried again the next time.
    auto it = pictures_.find(file);
    if (it == pictures_.end()) it = pictures_.emplace(file, PReport1->LoadPicture(file)).first;
    Image.Picture = it->second;
    Image.Loaded = true;
  } catch (const QvException& e) {
    // The failure is traced and the image stays without a picture, so one bad file does not stop
    // the document.
    Trace("          Image " + Image.Name + " not drawn: " + e.what());
  }
}

void TPDFPrint::CreateControl(TPdfPanel* Panel, pugi::xml_node Node) {
  (void)PdfAttr(Node, "name");
  // The defaults are written into the node, where the builders below read them. An empty attribute
  // is treated like an absent one.
  DefaultAttr(Node, "fontname", "fnArial");
  DefaultAttr(Node, "fontsize", "10");
  DefaultAttr(Node, "fontcolor", "clBlack");
  DefaultAttr(Node, "linecolor", "clBlack");
  DefaultAttr(Node, "titlecolor", "clBlack");
  // The new type stays in the layout node. SetControlValues handles "memo" differently from
  // "textbox", for example in its line breaks, so it has to see the node before this line does.
  if (PdfAttr(Node, "type") == "memo") SetPdfAttr(Node, "type", "textbox");
  // The type is matched in any case, and a type that is none of the four builds nothing.
  const std::string kind = LowerCase(PdfAttr(Node, "type"));
  if (kind == "textbox") CreateTextBox(Panel, Node);
  else if (kind == "box") CreateBox(Panel, Node);
  else if (kind == "image") CreateImage(Panel, Node);
  else if (kind == "grid") CreateGrid(Panel, Node);
}

void TPDFPrint::CreateTextBox(TPdfPanel* Panel, pugi::xml_node Node) {
  const std::string name = PdfAttr(Node, "name");
  auto text = std::make_unique<TPdfText>();
  text->Left = PdfAttrInt(Node, "left");
  text->Top = PdfAttrInt(Node, "top");
  text->Height = PdfAttrInt(Node, "height");
  text->Width = PdfAttrInt(Node, "width");
  const std::string al = PdfAttr(Node, "al");
  // Left-aligned text, or text with no alignment given, wraps. Right and centred text stays
  // unwrapped and takes the other branch below.
  text->WordWrap = al.empty() || SameText(al, "left");
  text->Name = name;
  text->Font.Size = 12;
  // A size of 0 or less is drawn at 12. An absent size does not get that far, as CreateControl has
  // already set it to 10.
  if (Node.attribute("fontsize") && PdfAttrInt(Node, "fontsize") > 0) text->Font.Size = PdfAttrInt(Node, "fontsize");
  if (!PdfAttr(Node, "fontcolor").empty()) text->Font.Colour = ColourToRGB(PdfAttr(Node, "fontcolor"));
  // Text that is neither a number nor true or false raises here, before anything has been added to
  // the panel.
  text->Font.Bold = PdfTextToBool(PdfAttr(Node, "bold"));
  text->Font.Italic = PdfTextToBool(PdfAttr(Node, "italic"));
  text->Font.Name = PdfAttr(Node, "fontname");
  const std::string constant = PdfAttr(Node, "constant");
  if (text->WordWrap) {
    text->Text = constant;
  } else {
    // Zero amounts are left blank in right and centred text for exactly these four spellings;
    // "0.00" is printed. Wrapped text shows a zero as it is.
    const bool zero = constant == "0" || constant == "00" || constant == ".00" || constant == ".0";
    text->Text = zero ? std::string() : constant;
    text->Alignment = SameText(al, "right") ? TPdfAlignment::Right : TPdfAlignment::Center;
  }
  // Ownership passes to the panel here, so the code below works through the returned reference and
  // not through the moved pointer.
  TPdfText& placed = Panel->Add(std::move(text), true);
  Trace("          " + name + "= " + placed.Text);
  if (!PdfIsTrue(PdfAttr(Node, "border"))) return;
  auto rect = std::make_unique<TPdfRect>();
  rect->Name = "B" + dbm->gf.GetNumber();
  AOwner.Names.Claim(rect->Name);
  rect->LineColour = ColourToRGB(PdfAttr(Node, "linecolor"));
  rect->Left = placed.Left;
  rect->Top = placed.Top;
  rect->Height = placed.Height;
  // The frame takes over the text's position before the text is shifted inside it, so this order
  // matters. For text at left 100, top 50, the frame stands at 100, 50; wrapped text moves to 101,
  // 51, while unwrapped text moves to 100, 51 and its frame is one unit wider.
  if (placed.WordWrap) {
    rect->Width = placed.Width;
    placed.Left = rect->Left + 1;
    placed.Top = rect->Top + 1;
  } else {
    rect->Width = placed.Width + 1;
    placed.Left = rect->Left;
    placed.Top = rect->Top + 1;
  }
  // The frame goes to active_pnl while the text went to Panel. Callers must pass the active panel,
  // as BuildBand does, or the two would be separated.
  active_pnl->Add(std::move(rect), false);
}

void TPDFPrint::CreateBox(TPdfPanel* Panel, pugi::xml_node Node) {
  auto rect = std::make_unique<TPdfRect>();
  // The page number and the panel's name are part of the name, so a box repeated in a band has a
  // different name on each page.
  rect->Name = PdfAttr(Node, "name") + std::to_string(pgcount) + active_pnl->Name;
  AOwner.Names.Claim(rect->Name);
  rect->Top = PdfAttrInt(Node, "top");
  rect->Left = PdfAttrInt(Node, "left");
  rect->Height = PdfAttrInt(Node, "height");
  rect->Width = PdfAttrInt(Node, "width");
  rect->LineColour = ColourToRGB(PdfAttr(Node, "linecolor"));
  if (!PdfAttr(Node, "thick").empty()) {
    // "thick" counts from 1: 1 gives line width 0 and 3 gives 2. A value of 0 or less keeps the
    // rectangle's default width.
    const int width = PdfAttrInt(Node, "thick") - 1;
    if (width >= 0) rect->LineWidth = width;
  }
  if (!PdfAttr(Node, "linestyle").empty()) rect->LineStyle = PdfAttrInt(Node, "linestyle");
  Trace("          " + rect->Name + "= Shape");
  active_pnl->Add(std::move(rect), false);
}

void TPDFPrint::CreateImage(TPdfPanel* Panel, pugi::xml_node Node) {
  const std::string name = PdfAttr(Node, "name");
  auto image = std::make_unique<TPdfImage>();
  image->Name = name + active_pnl->Name;
  AOwner.Names.Claim(image->Name);
  image->Top = PdfAttrInt(Node, "top") - 5;
  image->Left = PdfAttrInt(Node, "left");
  image->Height = PdfAttrInt(Node, "height");
  image->Width = PdfAttrInt(Node, "width");
  const std::string field = PdfAttr(Node, "field"), constant = PdfAttr(Node, "constant"),
                    source = PdfAttr(Node, "imgsource");
  std::string file;
  // The first of field, constant and source that is not empty decides, even if it leads to no
  // file. A constant alone has a second chance, through the control's name.
  if (!field.empty()) {
    file = GetFieldImage(field);
  } else if (!constant.empty()) {
    file = ReadablePicture(constant);
    if (file.empty()) file = GetImage(name);
  } else if (!source.empty()) {
    file = GetSourceImage(source);
  }
  // Without a file the image is still added to the panel, just with no picture.
  if (!file.empty()) LoadPicture(*image, file);
  Trace("          " + image->Name + "= Image");
  active_pnl->Add(std::move(image), false);
}

void TPDFPrint::CreateGrid(TPdfPanel* Panel, pugi::xml_node Node) {
  const std::string name = PdfAttr(Node, "name");
  const int left = PdfAttrInt(Node, "left"), top = PdfAttrInt(Node, "top");
  // This and the two returns below come before anything is added to the grid lists, so a skipped
  // grid leaves no entry behind.
  if (PdfAttr(Node, "rows").empty()) return;
  const int rows = PdfAttrInt(Node, "rows");
  DefaultAttr(Node, "showemptyg", "true");
  const std::string trcount = PdfAttr(Node, "trcount");
  int titleCount = 0;
  // The row count includes the title rows, so rows equal to "trcount" means that there is no data.
  // Such a grid is skipped when the layout asks for that with showemptyg "false".
  if (SameText(PdfAttr(Node, "showemptyg"), "false") && TryTextToInt(trcount, titleCount) && rows == titleCount)
    return;
  if (PdfAttr(Node, "cols").empty() || PdfAttr(Node, "colnames").empty()) return;
  DefaultAttr(Node, "headline", "true");
  // These lists run in parallel: one grid's entries share an index, and grid_count_pos records it
  // as "name=index". An Add left out of one list would shift the entries of the grids after it.
  const size_t index = Grid_props.Add(PdfAttr(Node, "cols") + "," + PdfAttr(Node, "colnames"));
  Grid_Start_Pos.Add(PdfAttr(Node, "startrow"));
  Grid_Title.Add(PdfAttr(Node, "heading"));
  grid_title_color.Add(PdfAttr(Node, "titlecolor"));
  grid_count_pos.Add(name + "=" + std::to_string(index));
  // With two title rows and a headline the entry is "2,1"; without the headline it is "2,0".
  grid_title_rcount.Add(trcount + (PdfIsTrue(PdfAttr(Node, "headline")) ? ",1" : ",0"));
  grid_Data_source.Add(PdfAttr(Node, "datasource"));

  auto grid = std::make_unique<TPdfGridPanel>();
  grid->Name = name;
  AOwner.Names.Claim(name);
  Trace("          " + name + "= Table");
  const int rowheight = PdfAttrInt(Node, "rowheight");
  grid->Top = top;
  grid->Left = left;
  grid->Height = rows * rowheight;
  grid->ColCount = 1;
  grid->RowCount = rows;
  grid->Tag = PdfAttr(Node, "datasource").empty() ? 0 : 1;
  // The hooks capture this renderer by pointer, so it must still exist whenever the grid runs
  // them.
  grid->BeforePrint = [this](TPdfGridPanel& g) { GridBeforePrint(g); };
  grid->BeforePrintChild = [this](TPdfGridPanel& g) { GridBeforePrintChild(g); };
  grid->AfterPrint = [this](TPdfGridPanel& g) { GridAfterPrint(g); };

  const int cols = PdfAttrInt(Node, "cols");
  // The text left after each comma is cut to 200 characters, so a long list can lose its last
  // items. ItemAt then yields "": a column without a type is left-aligned, and one without a width
  // raises in TextToInt.
  const std::vector<std::string> widths = PdfListItems(PdfAttr(Node, "colwidths"), 200);
  const std::vector<std::string> types = PdfListItems(PdfAttr(Node, "coltypes"), 200);
  const std::string lineColourText = PdfAttr(Node, "linecolor");
  // "showhg" and "showvg" override "showg" by being present, even when they are empty.
  const std::string hFlag = Node.attribute("showhg") ? PdfAttr(Node, "showhg") : PdfAttr(Node, "showg");
  const std::string vFlag = Node.attribute("showvg") ? PdfAttr(Node, "showvg") : PdfAttr(Node, "showg");
  const unsigned lineColour = ColourToRGB(lineColourText);
  // Lines that are switched off are still built, but in white.
  const unsigned hColour = PdfIsTrue(hFlag) ? lineColour : kWhite;
  const unsigned vColour = PdfIsTrue(vFlag) ? lineColour : kWhite;
  const int fontsize = PdfAttrInt(Node, "fontsize");
  const unsigned fontColour = ColourToRGB(PdfAttr(Node, "fontcolor"));
  // x is the left edge of the next label and total the sum of the column widths. With widths 50
  // and 30 the labels start at 2 and 53 and their boxes at 0 and 51. The first box is 52 wide and
  // ends in column 51, so neighbouring boxes share one border column.
  int x = 2, total = 0;
  for (int i = 0; i < cols; ++i) {
    const std::string cell = name + "_" + std::to_string(i);
    auto label = std::make_unique<TPdfText>();
    label->Name = cell;
    AOwner.Names.Claim(cell);
    label->Width = TextToInt(ItemAt(widths, i));
    label->Left = x;
    label->Height = rowheight;
    label->Text = cell;
    label->Font.Name = PdfAttr(Node, "fontname");
    label->Font.Size = fontsize > 0 ? fontsize : 12;
    label->Font.Colour = fontColour;
    label->Alignment = SameText(ItemAt(types, i), "n") ? TPdfAlignment::Right : TPdfAlignment::Left;
    total += label->Width;

    auto box = std::make_unique<TPdfRect>();
    box->Name = name + "_b_" + std::to_string(i);
    box->Width = label->Width + 2;
    box->Left = label->Left - 2;
    box->Height = label->Height + 1;
    box->Top = 0;
    box->LineColour = hColour;
    auto leftLine = std::make_unique<TPdfRect>();
    leftLine->Name = name + "_bl_" + std::to_string(i);
    leftLine->Top = 0;
    leftLine->Height = label->Height + 1;
    leftLine->Width = 1;
    leftLine->Left = label->Left - 2;
    leftLine->LineColour = vColour;
    // A left line that is switched off starts one unit lower. It is brought to the front below,
    // and at full height its white would cover the start of the box's top line.
    if (SameText(vFlag, "false")) {
      leftLine->LineColour = kWhite;
      leftLine->Top = 1;
      leftLine->Height = label->Height;
    }
    auto bottom = std::make_unique<TPdfRect>();
    bottom->Name = name + "_bb_" + std::to_string(i);
    // With a row height of 20 the box is 21 high and this line lies at 20, on the box's last row.
    bottom->Top = box->Top + box->Height - 1;
    bottom->Width = box->Width;
    bottom->Height = 1;
    bottom->Left = box->Left;
    bottom->LineColour = hColour;
    auto right = std::make_unique<TPdfRect>();
    right->Name = name + "_br_" + std::to_string(i);
    right->Top = box->Top;
    right->Left = box->Left + box->Width - 1;
    right->Height = box->Height;
    right->Width = 1;
    right->LineColour = vColour;
    // The label moves only now, because the box and the left line took their positions from its
    // Left. Moving it earlier would shift them too.
    if (label->Alignment == TPdfAlignment::Right) label->Left -= 2;
    label->Top = box->Top + 2;
    x += box->Width - 1;
    for (const std::string& n : {box->Name, leftLine->Name, bottom->Name, right->Name}) AOwner.Names.Claim(n);
    grid->AddChild(std::move(label));
    grid->AddChild(std::move(box));
    TPdfRect& front = grid->AddChild(std::move(leftLine));
    grid->AddChild(std::move(bottom));
    grid->AddChild(std::move(right));
    // The left line is raised after all five parts have been added, so it lies above the box and
    // the bottom and right lines of its own column.
    grid->BringToFront(&front);
  }
  grid->Width = total + 10;
  active_pnl->Add(std::move(grid), false);
}

std::string TPDFPrint::GetControlValue(const std::string& FieldName) {
  if (SameText(FieldName, "pageno")) return std::to_string(pgcount);
  // Pages may still be added while this one is being built, so the total is returned as a mark and
  // not as a number.
  if (SameText(FieldName, "pages")) return kPdfPagesMark;
  // The first row of the loaded record goes first. An empty value there counts as not found, and
  // the data-source lines are searched instead.
  std::string value = storedata ? storedata->GetFieldValue(FieldName, 1) : std::string();
  if (value.empty()) value = GetSQLValue(FieldName);
  return value;
}

std::string TPDFPrint::GetSourceControlValue(const std::string& FieldName, const std::string& SourceTag) {
  if (SameText(FieldName, "pageno")) return std::to_string(pgcount);
  if (SameText(FieldName, "pages")) return kPdfPagesMark;
  // The loaded record is not consulted here: a control bound to a source gets its value from that
  // source's lines or stays empty.
  return GetSourceSQLValue(FieldName, SourceTag);
}

std::string TPDFPrint::GetSQLValue(const std::string& FieldName) {
  try {
    return ScanLines(FromSQLResultSet, FieldName, nullptr);
  } catch (const std::exception& e) {
    Trace(std::string("Executing GetSQLValue - Error : ") + e.what());
    return "";
  }
}

std::string TPDFPrint::GetSourceSQLValue(const std::string& FieldName, const std::string& SourceTag) {
  return ScanLines(FromSQLResultSet, FieldName, &SourceTag);
}

}  // namespace qv
