// The renderer on the test engines: data sources and their encoded lines,
// record values in SQL as data, grids from data sources with their title
// rows, lines and fillers, several records through pglist, and pictures.
#include "pdfprint/uPDFPrint.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "base/uQvException.h"
#include "database/uDBTestProject.h"
#include "database/uDbDialect.h"
#include "metadata/uQvProvider.h"
#include "pdfprint/uPDFPrintTestSupport.h"
#include "platform/pdf/MetafileFixtures.h"
#include "structure/uStructDef.h"
#include "structure/uStructLinks.h"
#include "testsupport/TestData.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace testing {
namespace {

namespace fs = std::filesystem;

// Encodes a 2 by 2 picture of one red, one green, one blue and one white pixel with the stb writer
// passed in. The writer may hand over its bytes in several calls, so the callback appends to the
// string behind ctx.
std::string Picture(int (*write)(stbi_write_func*, void*, int, int, int, const void*)) {
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::string out;
  write([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, 2, 2, 3, rgb);
  return out;
}
// These three bring the stb writers to one signature for Picture. PNG also wants the row length in
// bytes, here 2 * 3 = 6.
int Png(stbi_write_func* f, void* c, int w, int h, int n, const void* d) { return stbi_write_png_to_func(f, c, w, h, n, d, w * n); }
// JPEG takes a quality instead of a row length.
int Jpg(stbi_write_func* f, void* c, int w, int h, int n, const void* d) { return stbi_write_jpg_to_func(f, c, w, h, n, d, 90); }
int Bmp(stbi_write_func* f, void* c, int w, int h, int n, const void* d) { return stbi_write_bmp_to_func(f, c, w, h, n, d); }

// Creates the parent folder first, because an ofstream would not. The stream is a temporary, so
// the file is flushed and closed when the statement ends and callers can read it at once.
void WriteFile(const std::string& file, const std::string& bytes) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The fixture builds its objects on one another: the provider on dbm, the structure on the
// provider, the store on the structure, and each printer on dbm and the store. The raw pointers
// between them make the order of TearDown matter.
class PdfDataTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // A skip in the base SetUp leaves just that function, so it has to be asked for here before
    // the project is used.
    if (IsSkipped()) return;
    project->Load("../pdfprint/pinv");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    // Both folders point to the scratch folder, so the files under it count as inside the allowed
    // folders in the picture test.
    dbm->gf.StartPath = dbm->gf.exepath = services.path();
    provider = std::make_unique<TQvProvider>(dbm.get());
    auto form = std::make_shared<pugi::xml_document>();
    form->load_string(TestDataText("/pdfprint/pinv.xml").c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", form);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->SetPrimaryTableName(sdef->PrimaryTable);
    const std::string db = project->dbType;
    // Quotes a text for the engine under test; the customer names below hold an apostrophe and a
    // backslash, which engines escape differently.
    auto q = [&](const std::string& s) { return QuotedSqlText(db, s); };
    // The amount is SQL text and goes in unquoted. Record 101 names a picture file in code and,
    // through photoref, the photo of record 102; record 103 has an empty photoref.
    for (const auto& [id, docno, cust, amount, code, photoref] :
         std::vector<std::tuple<int, std::string, std::string, std::string, std::string, std::string>>{
             {101, "INV1", "O'Brien", "1234567.50", "pics/by.png", "pinv~photo~102"},
             {102, "INV2", "Back\\slash", "20", "B", "pinv~photo~102~ignored"},
             {103, "INV3", "Third", "30", "C", ""}})
      Exec("insert into pinvhdr (pinvhdrid, docno, custname, amount, code, photoref) values (" + std::to_string(id) +
           ", " + q(docno) + ", " + q(cust) + ", " + amount + ", " + q(code) + ", " + q(photoref) + ")");
    // The price and amount are SQL text, so "null" becomes a real NULL and not a string.
    struct Line {
      int seq;
      const char* docno;
      const char* item;
      std::string descr;
      const char* price;
      const char* amount;
    } lines[] = {
        {1, "INV1", "Bolt", "Steel bolt M8 zinc plated for outdoor use", "null", "10"},
        {2, "INV1", "Nut", "Two\r\nlines", "12", "2.5"},
        {3, "INV1", "Washer", "short", "12.5", "null"},
        {4, "INV1", "Pin", "pin", "1234.5", "0"},
        {1, "INV2", "Gear", "g", "1", "7"},
        {2, "INV2", "Belt", "b", "2", "8"},
        {1, "INV3", "Chain", "c", "3", "9"},
    };
    for (const Line& l : lines)
      Exec("insert into plines (seqno, docno, item, descr, price, amount) values (" + std::to_string(l.seq) + ", " +
           q(l.docno) + ", " + q(l.item) + ", " + q(l.descr) + ", " + l.price + ", " + l.amount + ")");
    // The FIX lines belong to no header record. They are numbered from 1 to 13, so a condition on
    // seqno picks out as many rows as a test wants.
    for (int i = 1; i <= 13; ++i)
      Exec("insert into plines (seqno, docno, item) values (" + std::to_string(i) + ", 'FIX', 'f" + std::to_string(i) + "')");
    // Record 101 is the current one at the start of each test; a test that needs another calls
    // Load itself.
    Load(101);
  }
  // Destroys the objects in the reverse order of their making, so none outlives what it points to.
  // This also runs after a skipped SetUp, where resetting the empty pointers does nothing.
  void TearDown() override {
    printer.reset();
    store.reset();
    sdef.reset();
    provider.reset();
    dbm.reset();
    // The links are reached through a function and outlive the fixture, so they are replaced with
    // a fresh value for the next test.
    StructDefLinks() = TStructDefLinks();
  }

  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // Makes one record current and notes its id in loads. Render also hands this method to the
  // printer, so loads shows which records the printer asked for.
  void Load(double id) {
    loads.push_back(id);
    store->ClearFieldList();
    store->LoadTrans(id);
  }
  // Stores the picture bytes as the image rows of `table` for `where`.
  void StoreImage(const std::string& table, const std::string& insert, const std::string& where,
                  const std::string& bytes) {
    // The row has to exist first: the insert leaves out the picture, and WriteBlob then gets the
    // column img and the condition that finds this row.
    Exec(insert);
    const std::string file = services.File("upload.bin");
    WriteFile(file, bytes);
    dbm->WriteBlob("img", table, where, file);
    // Removed again because the picture test compares the full list of entries in this folder.
    fs::remove(file);
  }
  // Prints the layout with a new printer, which stays alive so that a test can look into it
  // afterwards. The layout is changed by the printing, and every call writes the same out.pdf, so
  // results must be read before the next call.
  std::string Render(pugi::xml_document& layout, const std::vector<std::string>& records = {}) {
    printer = std::make_unique<TPDFPrint>(dbm.get());
    printer->PDFXML = &layout;
    printer->PDFFileName = services.File("out.pdf");
    printer->storedata = store.get();
    for (const std::string& r : records) printer->pglist.Add(r);
    // Without a record list the printer gets no loader and prints whatever the store holds.
    if (!records.empty()) printer->SetStoreData = [this](double id) { Load(id); };
    // Cleared right before printing, so loads then holds this run's loads alone and not the one
    // from SetUp.
    loads.clear();
    printer->CreatePDF();
    return printer->PDFFileName;
  }
  // The data-source lines of `source`.
  std::vector<std::string> LinesOf(const std::string& source) {
    // The comma belongs to the comparison, so a source whose name merely begins with the same
    // letters is not picked up. It reads the current printer, so Render must have run.
    std::vector<std::string> out;
    for (const std::string& l : TPDFPrintProbe::Lines(*printer).Items())
      if (l.rfind(source + ",", 0) == 0) out.push_back(l);
    return out;
  }

  // Declared first and so destroyed last, after the objects that use files in this folder.
  ScratchFolder services;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TPDFPrint> printer;
  std::vector<double> loads;
};

// Gives an empty node for an unknown name; pugixml lets its attributes be read, and they come out
// empty.
pugi::xml_node Source(pugi::xml_document& layout, const std::string& name) {
  return layout.document_element().child("datasource").child("sqls").find_child_by_attribute("name", name.c_str());
}

// Follows the sources of one layout from their SQL to the encoded lines, then to the attributes
// written back into the layout, and last to the text of the page.
TEST_P(PdfDataTest, DataSourcesGiveEncodedLinesWithWrappedCellsAndRecordValuesAsData) {
  auto layout = Layout("datasources.xml");
  const std::string file = Render(*layout);

  const std::vector<std::string> items = LinesOf("items");
  // Bolt wraps in its 80-point column; the CR LF of Nut's description makes two lines.
  std::vector<std::string> flags, descr;
  // "items," is six characters long, so position 6 holds the flag: T starts a record and F
  // continues it.
  for (const std::string& l : items) flags.push_back(l.substr(6, 1));
  // Three lines for Bolt, two for Nut and one each for Washer and Pin make 7. The bound also
  // protects the fixed indexes below.
  ASSERT_GE(items.size(), 7u);
  EXPECT_EQ(flags.front(), "T");
  EXPECT_EQ(flags[1], "F");
  EXPECT_NE(items[0].find("$$item__Bolt$$"), std::string::npos) << items[0];
  EXPECT_NE(items[0].find("$$price__0.00$$"), std::string::npos) << "an empty float";
  std::string bolt;
  size_t at = 0;
  // Joins the description pieces of the first record, whose line count depends on the font
  // measuring. It stops at the next T, leaving at on the first line of Nut.
  for (; at < items.size() && (at == 0 || flags[at] == "F"); ++at) {
    // 7 is the length of "descr__", so from points to the first character of the value.
    const size_t from = items[at].find("descr__") + 7;
    bolt += (bolt.empty() ? "" : " ") + items[at].substr(from, items[at].find("$$", from) - from);
  }
  EXPECT_EQ(bolt, "Steel bolt M8 zinc plated for outdoor use");
  // The price 12 comes out as 12.00, while amount keeps its own form 2.5.
  EXPECT_EQ(items[at], "items,T,$$item__Nut$$descr__Two$$price__12.00$$amount__2.5$$$$");
  // A continuation line names every column but fills just the wrapped one, so the values of a
  // record are not counted twice in a total.
  EXPECT_EQ(items[at + 1], "items,F,$$item__$$descr__lines$$price__$$amount__$$$$");
  EXPECT_NE(items[at + 2].find("$$price__12.50$$"), std::string::npos);
  EXPECT_NE(items.back().find("$$price__1234.50$$"), std::string::npos);

  // Rows: data lines; one title row; the bound grid gets them all.
  const pugi::xml_node src = Source(*layout, "items");
  // The rows attribute counts data lines without the title row; srows includes it.
  EXPECT_EQ(src.attribute("rows").as_int(), static_cast<int>(items.size()));
  EXPECT_STREQ(src.attribute("trcount").value(), "1");
  EXPECT_EQ(src.attribute("srows").as_int(), static_cast<int>(items.size()) + 1);
  const pugi::xml_node grid = layout->document_element().child("page").child("controls").child("p1").child("grid");
  EXPECT_EQ(grid.attribute("rows").as_int(), static_cast<int>(items.size()) + 1);
  // The word eieie stands for an empty title cell, here the extra column that BuildGridTitles puts
  // at the end.
  EXPECT_EQ(TPDFPrintProbe::Titles(*printer)[0], "items,T$$Item$$Description$$Price$$eieie$$");

  // Record values: inside quotes escaped for the engine, outside quotes a number only.
  EXPECT_EQ(LinesOf("byname"), std::vector<std::string>{"byname,T,$$hits__1$$$$"});
  EXPECT_EQ(LinesOf("bynum"), std::vector<std::string>{"bynum,T,$$numhits__1$$$$"});
  EXPECT_TRUE(LinesOf("bad").empty()) << "a name outside quotes fails its source only";
  EXPECT_STREQ(Source(*layout, "bad").attribute("trcount").value(), "0");
  EXPECT_FALSE(Source(*layout, "bad").attribute("rows"));
  EXPECT_EQ(LinesOf("param"), std::vector<std::string>{"param,T,$$pdocno__INV1$$$$"});
  EXPECT_TRUE(LinesOf("broken").empty());
  // A name-value source has no T or F flag after its name.
  EXPECT_EQ(LinesOf("rates"), std::vector<std::string>{"rates,taxrate__18$$$$"});
  EXPECT_TRUE(LinesOf("three").empty()) << "a name-value source needs exactly two columns";

  const std::string text = PageText(file);
  EXPECT_NE(text.find("O'Brien"), std::string::npos) << text;
  // 10 + 2.5 + 0 makes 12.5; the NULL amount of Washer adds nothing.
  EXPECT_NE(text.find("12.5"), std::string::npos) << "the total of amount over items";
  EXPECT_NE(text.find("18"), std::string::npos) << "a name-value source's value";
  EXPECT_NE(text.find("Description"), std::string::npos);
  EXPECT_NE(text.find("1,234.50"), std::string::npos) << "numeric cells get thousands separators";

  // The backslash of record 102 stays data on MySQL and MariaDB too.
  Load(102);
  // A fresh layout, since the first rendering wrote its row counts into the other one.
  auto again = Layout("datasources.xml");
  Render(*again);
  EXPECT_EQ(LinesOf("byname"), std::vector<std::string>{"byname,T,$$hits__1$$$$"});
  // Blanks inside the braces do not change which field is meant.
  EXPECT_EQ(TPDFPrintProbe::ReplaceFieldTags(*printer, "x = '{custname}' and y = '{ custname }'"),
            IsMySqlFamily(project->dbType) ? "x = 'Back\\\\slash' and y = 'Back\\\\slash'"
                                           : "x = 'Back\\slash' and y = 'Back\\slash'");
  Load(101);
  // The amount 1234567.50 goes in as a plain number without its trailing zero, and a brace that is
  // never closed stays as it is.
  EXPECT_EQ(TPDFPrintProbe::ReplaceFieldTags(*printer, "where c = '{custname}' and a = {amount} {open"),
            "where c = 'O''Brien' and a = 1234567.5 {open");
  // O'Brien is no number, so outside quotes it is refused and does not become part of the
  // statement.
  EXPECT_THROW(TPDFPrintProbe::ReplaceFieldTags(*printer, "where id = {custname}"), QvException);
}

// Replays the printing of one grid and takes down what each row looked like when its turn came.
TEST_P(PdfDataTest, GridRowsPrintTitlesLinesBetweenRecordsAndTheFootLine) {
  auto layout = Layout("datasources.xml");
  Render(*layout);
  TPdfGridPanel* grid = nullptr;
  for (const auto& c : TPDFPrintProbe::Pages(*printer)[0]->Panels[2]->Controls)
    if (c->Name == "itemgrid") grid = dynamic_cast<TPdfGridPanel*>(c.get());
  ASSERT_NE(grid, nullptr);
  const std::vector<std::string> items = LinesOf("items");
  ASSERT_EQ(grid->RowCount, static_cast<int>(items.size()) + 1);
  // A copy of one row's look. It has to be copied because the grid uses the same child components
  // for every row.
  struct Row {
    std::string item, price;
    bool bold;
    unsigned box, bottom;
  };
  std::vector<Row> rows;
  // In the child names, b stands before the index of a cell's box and bb before that of its bottom
  // line.
  auto rect = [&](const std::string& n) { return dynamic_cast<TPdfRect*>(grid->Child(n))->LineColour; };
  TPDFPrintProbe::PrintGrid(*printer, *grid, [&](int) {
    auto* item = dynamic_cast<TPdfText*>(grid->Child("itemgrid_0"));
    auto* price = dynamic_cast<TPdfText*>(grid->Child("itemgrid_2"));
    rows.push_back({item->Text, price->Text, item->Font.Bold, rect("itemgrid_b_0"), rect("itemgrid_bb_0")});
  });
  constexpr unsigned kBlack = 0, kRed = 0xFF0000, kWhite = 0xFFFFFF;
  EXPECT_EQ(rows[0].item, "Item");
  EXPECT_TRUE(rows[0].bold);
  EXPECT_EQ(rows[0].price, "Price") << "title cells stay unchanged";
  EXPECT_EQ(rows[0].box, kBlack) << "the head line";
  EXPECT_EQ(rows[1].item, "Bolt");
  EXPECT_FALSE(rows[1].bold);
  // Cells of a right-aligned column get a blank on each side.
  EXPECT_EQ(rows[1].price, " 0.00 ");
  EXPECT_EQ(rows[1].bottom, kBlack) << "the first data row under the head line";
  // The second line of Bolt carries the flag F, so its item cell is empty and its lines are
  // painted white.
  EXPECT_EQ(rows[2].item, "");
  EXPECT_EQ(rows[2].box, kWhite) << "no line inside one record";
  EXPECT_EQ(rows[2].bottom, kWhite);
  // The row of Nut is searched for, because how many lines Bolt takes depends on the font.
  size_t nut = 0;
  while (nut < rows.size() && rows[nut].item != "Nut") ++nut;
  ASSERT_LT(nut, rows.size());
  EXPECT_EQ(rows[nut].box, kRed) << "later records in the built line colour";
  EXPECT_EQ(rows[nut].price, " 12.00 ");
  EXPECT_EQ(rows.back().item, "Pin");
  EXPECT_EQ(rows.back().price, " 1,234.50 ");
  EXPECT_EQ(rows.back().bottom, kBlack) << "the foot line under the last row";
}

// A layout whose grid shows the first `records` FIX lines.
std::string FixedLayout(int records, const std::string& gridAttrs) {
  // Builds a layout with one grid and a text box under it. The grid is designed from 50 to 80 and
  // the box stands at 90. With records 0 the condition on seqno matches nothing, which gives an
  // empty grid. The less-than sign is escaped because the SQL stands inside XML.
  return "<root name=\"Fixed\"><reportheader height=\"0\"/><reportfooter height=\"0\"/><page><pageheader height=\"0\"/>"
         "<pagefooter height=\"0\"/><controls height=\"700\"><p1>"
         "<g name=\"g\" type=\"grid\" datasource=\"fix\" top=\"50\" left=\"0\" height=\"30\" cols=\"1\" colnames=\"item,\" "
         "colwidths=\"100,\" rowheight=\"14\" startrow=\"0\" heading=\"Item,\" " + gridAttrs + "/>"
         "<b name=\"below\" type=\"textbox\" top=\"90\" left=\"0\" width=\"100\" height=\"14\" bold=\"0\" italic=\"0\" constant=\"Below\"/>"
         "</p1></controls></page><datasource><sqls><s name=\"fix\">select item from plines where docno = 'FIX' and seqno &lt;= " +
         std::to_string(records) + " order by seqno</s></sqls></datasource></root>";
}

TEST_P(PdfDataTest, FixedRowGridsAreFilledUpAndEmptyGridsMayHide) {
  // With one title row, 4 records are filled up to the fixed 10 by 6 fillers, while 13 need 5 more
  // to reach 18. An empty source gets 5 fillers for 5 fixed rows, and none without the attribute.
  struct Case {
    int records;
    std::string attrs;
    std::string rows;  // the source's rows afterwards
    int fillers;
  } cases[] = {
      {4, "fixedrows=\"10\"", "10", 6},
      {13, "fixedrows=\"10\"", "18", 5},  // 18 is a multiple of 10 - 1 title row
      {0, "fixedrows=\"5\"", "5", 5},
      {0, "", "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " " + c.attrs);
    auto layout = LayoutText(FixedLayout(c.records, c.attrs));
    Render(*layout);
    EXPECT_EQ(Source(*layout, "fix").attribute("rows").value(), c.rows);
    EXPECT_STREQ(Source(*layout, "fix").attribute("trcount").value(), "1");
    int fillers = 0;
    // A filler is a record of its own with an empty item. Every FIX row has an item, so no real
    // row is counted here.
    for (const std::string& l : LinesOf("fix")) fillers += l == "fix,T,$$item__$$$$";
    EXPECT_EQ(fillers, c.fillers);
  }
  // Fixed rows that leave no row beside the title row could never end.
  auto endless = LayoutText(FixedLayout(3, "fixedrows=\"1\""));
  // Takes away the file of the cases above; otherwise the check after the exception would find
  // that one.
  fs::remove(services.File("out.pdf"));
  try {
    Render(*endless);
    ADD_FAILURE() << "rendered";
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("would never end"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(services.File("out.pdf")));

  // An empty grid hidden with showemptyg "false": what stood below closes up.
  const double shownY = [&] {
    // The position is read inside the lambda, before the hidden grid is rendered over the same
    // out.pdf.
    auto layout = LayoutText(FixedLayout(0, ""));
    return WordsOf(ReadWords(Render(*layout)), "Below")[0].y;
  }();
  // Written in capitals to show that the case of the value does not matter.
  auto hidden = LayoutText(FixedLayout(0, "showemptyg=\"FALSE\""));
  const std::string file = Render(*hidden);
  EXPECT_EQ(PageText(file).find("Item"), std::string::npos);
  // Shown, the text stands at 90 - 20 = 70; hidden, it stands at 50, so the difference is 20. The
  // y of a word grows downwards.
  const double hiddenY = WordsOf(ReadWords(file), "Below")[0].y;
  // Shown, the grid's title row moves what follows by its drawn height less
  // its designed height less 7 (17 - 37); hidden, it closes up to the grid's top.
  EXPECT_NEAR(shownY - hiddenY, (90 - 20) - 50, 0.5);
}

// The layout has two pages. Each record after the first gets copies of both, with its id in
// recordid, and its own copies of the data sources.
TEST_P(PdfDataTest, SeveralRecordsPrintOneAfterTheOtherThroughPglist) {
  auto layout = Layout("records.xml");
  const std::string file = Render(*layout, {"101", "102", "103"});
  pugi::xml_node controls = layout->document_element().child("page").child("controls");
  std::vector<std::string> pages;
  for (pugi::xml_node p : controls.children()) pages.push_back(std::string(p.name()) + "/" + p.attribute("recordid").value());
  // The pages of the first record are the layout's own, so their recordid is empty.
  EXPECT_EQ(pages, (std::vector<std::string>{"p1/", "p2/", "p3/102", "p4/102", "p5/103", "p6/103"}));
  // Copied names start with p_ and the number of the further record: 1 for record 102 and 2 for
  // record 103. The sourcesql of a copied control gets the same prefix and so finds the copied
  // source.
  EXPECT_STREQ(controls.child("p3").first_child().attribute("name").value(), "p_1doc");
  EXPECT_STREQ(controls.child("p6").child("sum").attribute("sourcesql").value(), "p_2lines");
  const pugi::xml_node copy = Source(*layout, "p_2lines");
  EXPECT_STREQ(copy.attribute("recid").value(), "103");
  EXPECT_EQ(loads.front(), 101) << "the first record is loaded for its data source too";

  // Three records of two pages each make six.
  EXPECT_EQ(ReadPdfInfo(file).pages, 6);
  const char* docnos[] = {"INV1", "INV1", "INV2", "INV2", "INV3", "INV3"};
  for (int page = 1; page <= 6; ++page)
    EXPECT_NE(PageText(file, page).find(std::string("Header ") + docnos[page - 1]), std::string::npos) << page;
  EXPECT_NE(PageText(file, 1).find("Bolt"), std::string::npos);
  EXPECT_NE(PageText(file, 3).find("Belt"), std::string::npos) << "the copied source ran for record 102";
  const std::string four = PageText(file, 4);
  // The backslash is printed once on every engine, as escaping belongs to the SQL text and not to
  // the page.
  EXPECT_NE(four.find("Back\\slash"), std::string::npos) << four;
  // The amounts of INV2 are 7 and 8.
  EXPECT_NE(four.find("15"), std::string::npos) << "the total of the copy's own source";
  EXPECT_NE(four.find("Gear"), std::string::npos) << "a field of the copy's own source";
  EXPECT_NE(PageText(file, 6).find("Chain"), std::string::npos);
  EXPECT_NE(PageText(file, 6).find("Third"), std::string::npos) << "the report footer of the last record";
}

// Counts the pictures that reach the document for records 101 and 103, and checks that no picture
// files stay behind.
TEST_P(PdfDataTest, PicturesComeFromImageTablesTheLayoutAndFilesInsideTheFolders) {
  const std::string png = Picture(Png), jpg = Picture(Jpg), bmp = Picture(Bmp);
  StoreImage("pinvphoto", "insert into pinvphoto (recordid, blobno, ftype) values (101, 1, 'png')", "recordid=101", png);
  StoreImage("pinvphoto", "insert into pinvphoto (recordid, blobno, ftype) values (102, 1, 'jpg')", "recordid=102", jpg);
  // The type 1 at the start and " EMF" at offset 40 belong to an EMF header. All else is zero, the
  // record size included, so the bytes look like a metafile but cannot be played.
  std::string emf(44, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  StoreImage("pinvphoto", "insert into pinvphoto (recordid, blobno, ftype) values (103, 1, 'emf')", "recordid=103", emf);
  StoreImage("pdfimage", "insert into pdfimage (pdfname, name, blobno) values ('Invoice', 'LOGO.bmp', 1)",
             "pdfname='Invoice'", bmp);
  WriteFile(services.File("pics/in.png"), png);
  // This is the path that record 101 holds in its code field.
  WriteFile(services.File("pics/by.png"), png);
  // A second scratch folder, which is neither the start path nor the program path set in SetUp.
  ScratchFolder elsewhere;
  WriteFile(elsewhere.File("out.png"), png);

  // Gives fresh text for each rendering. The path outside is known only at run time, so it
  // replaces the 7 letters of OUTSIDE.
  auto layoutText = [&] {
    std::string xml = TestDataText("/pdfprint/pictures.xml");
    xml.replace(xml.find("OUTSIDE"), 7, elsewhere.File("out.png"));
    return xml;
  };
  auto layout = LayoutText(layoutText());
  std::string file = Render(*layout);
  // logo (page header), photo (png), other (jpg of record 102), inside, by file; not outside.
  EXPECT_EQ(ImagePages(file).size(), 5u);
  {
    TPDFPrint second(dbm.get());  // another call with the same folder keeps its own files
    auto again = LayoutText(layoutText());
    second.PDFXML = again.get();
    second.PDFFileName = services.File("second.pdf");
    second.storedata = store.get();
    second.CreatePDF();
    // Checked before the comparison, since an empty name would also differ from the first
    // printer's folder.
    EXPECT_FALSE(TPDFPrintProbe::PictureFolder(second).empty());
    EXPECT_NE(TPDFPrintProbe::PictureFolder(second), TPDFPrintProbe::PictureFolder(*printer));
    EXPECT_TRUE(fs::exists(TPDFPrintProbe::PictureFolder(second)));
  }
  // The picture folder still exists after CreatePDF, so the printer has to go before the folder is
  // listed.
  printer.reset();
  std::vector<std::string> entries = services.Entries();
  // A folder listing has no fixed order.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"out.pdf", "pics", "second.pdf"})) << "picture files are removed";

  Load(103);  // a broken metafile and an empty imgsource: no picture, the document still made
  layout = LayoutText(layoutText());
  file = Render(*layout);
  // Of the five pictures of record 101, the logo and the file inside the folder remain. The photo
  // is broken, photoref is empty, and the code "C" names no picture file.
  EXPECT_EQ(ImagePages(file).size(), 2u);
  EXPECT_EQ(ReadPdfInfo(file).pages, 1);

  // Metafiles that play are drawn, through a bitmap of their size.
  for (const auto& [type, bytes] : {std::pair<std::string, std::string>{"emf", qv::pdf::testing::Emf()},
                                    std::pair<std::string, std::string>{"wmf", qv::pdf::testing::Wmf()}}) {
    SCOPED_TRACE(type);
    // The broken row goes first, so that recordid=103 again finds exactly one row.
    Exec("delete from pinvphoto where recordid=103");
    StoreImage("pinvphoto", "insert into pinvphoto (recordid, blobno, ftype) values (103, 1, '" + type + "')",
               "recordid=103", bytes);
    Load(103);
    layout = LayoutText(layoutText());
    file = Render(*layout);
    // The two pictures from before and the metafile, which now plays.
    EXPECT_EQ(ImagePages(file).size(), 3u);
  }
}

QV_ON_EVERY_ENGINE(PdfDataTest);

}  // namespace
}  // namespace testing
}  // namespace qv
