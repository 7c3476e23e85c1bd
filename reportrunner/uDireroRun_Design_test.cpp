// Designed report templates on both engines: the data binding of a source
// template (master and detail queries, the detail columns laid out from
// their entries), the design from a row of qv_configure_fast_prints through
// the expression engine's designfastreport, and the designed template
// printing master and detail rows in its columns.
#include <gtest/gtest.h>

#include <map>

#include "database/uXDS.h"
#include "reportrunner/uDireroRunTestFixture.h"

namespace qv::testing {
namespace {

// A test stores the source template and a configuration row first, then uses WithSource and Row to
// call single binding steps, or the engine to run the whole design. Object, Attr and Memos read
// the resulting XML back as short strings.
class DireroDesignTest : public DireroRunTest {
 protected:
  void SetUp() override {
    DireroRunTest::SetUp();
    // A skip inside the base SetUp does not end this function, so it returns by hand before it
    // touches the database.
    if (IsSkipped()) return;
    // Two optional band and picture heights besides the platform's columns.
    Exec("ALTER TABLE qv_configure_fast_prints ADD report_title_height VARCHAR(500), "
         "ADD pf_image_right_height VARCHAR(500)");
  }
  // A configuration row: the design of "designed" from "designsource" for
  // sorder, with `values` over the defaults.
  void ConfigRow(std::map<std::string, std::string> values) {
    // In tbl_detail_band the entries are parted by ~ and their fields by |. After the first field
    // come caption, hidden flag, width, alignment, font name, font size, colour, style and number
    // format. The default shows item as Article, hides qty and prints rate as Price, 80 wide and
    // right aligned.
    std::map<std::string, std::string> row{
        {"form_name", "sorder"},
        {"form_template", "designsource"},
        {"template_name", "designed"},
        {"sql_text", "select docno, remark, total from sorderhdr where sorderhdrid = :recordid"},
        {"detail_datasource_sql_text",
         "select item, qty, rate from sorderitems where sorderhdrid = :recordid order by sorderitemsrow"},
        {"tbl_detail_band", "1|Article~2||yes~3|Price||80|right|||||%2.2n"},
        {"detail_data_frame_type", "all frame lines"},
        {"report_title", "<p>Report of {x [nosuch]}</p>"},
        {"page_header", "<b>Sales order</b>"},
        {"fr_body", "<p>Order {No [docno]} for {C [Remark]} {y [nosuch]}</p>"},
        {"report_summary", "<p>The end</p>"},
        {"page_footer", "<i>Page foot</i>"},
        {"print_app_title", "F"},
        {"print_app_subtitle", "F"},
        {"print_app_logo", "F"},
    };
    // A given value replaces the default of the same key, and a key without a default, such as
    // Paper_Size, adds a column to the insert.
    for (auto& [k, v] : values) row[k] = v;
    // Column names go into the statement as text while the values are bound, so quotes, braces and
    // percent signs in the HTML need no escaping. The id is fixed at 1, so a test that wants
    // another row deletes the old one first.
    std::string names = "qv_configure_fast_printsid", params = ":id";
    qv::sql::Params bound{{"id", qv::sql::ParamType::Number, "1"}};
    for (const auto& [k, v] : row) {
      names += ", " + k;
      params += ", :" + k;
      bound.push_back({k, qv::sql::ParamType::Text, v});
    }
    project->Raw().Execute("INSERT INTO qv_configure_fast_prints (" + names + ") VALUES (" + params + ")", bound);
  }
  std::unique_ptr<TXDS> Row() {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    // No filter: the tests keep a single row in the table, and the query opens on it.
    q->SetSqlText("select * from qv_configure_fast_prints");
    q->open();
    return q;
  }
  // The runner with the source template loaded.
  TDireroRun& WithSource() {
    // The same read and load as at the start of DesignFastReport, which lets a test call the
    // binding steps one at a time.
    TDireroRun& d = ForRecord(5, "designsource", "");
    std::stringstream stm;
    d.ReadFastReport("designsource", stm);
    d.frxReport.LoadFromText(stm.str());
    return d;
  }
  static pugi::xml_node Object(TDireroRun& d, const std::string& name) {
    // Without a match this is an empty node, whose attributes read as empty strings; that is how
    // the tests tell that an object is absent.
    return d.frxReport.Root().select_node(("//*[@Name='" + name + "']").c_str()).node();
  }
  static std::string Attr(pugi::xml_node n, const char* a) { return n.attribute(a).value(); }
  // The memos of a band as "text@left/width" each.
  static std::vector<std::string> Memos(pugi::xml_node band) {
    std::vector<std::string> out;
    for (pugi::xml_node m : band.children("TfrxMemoView"))
      out.push_back(Attr(m, "Text") + "@" + Attr(m, "Left") + "/" + Attr(m, "Width"));
    return out;
  }
};

TEST_P(DireroDesignTest, BindsQueriesAndLaysOutTheDetailColumns) {
  StoreTemplate("designsource", "designsource", "sorder", "pdf");
  // Entries go to the query's columns by position, not by their first field, here a plain x. So A
  // captions item, the second entry hides qty, and C with its width, font and format belongs to
  // rate.
  ConfigRow({{"tbl_detail_band", "x|A~x||yes~x|C||50|center|arial|12|clRed|ITALIC|#,##0.00"}});
  TDireroRun& d = WithSource();
  d.BindDataSource("select docno from sorderhdr where sorderhdrid = :recordid");
  const pugi::xml_node master = Object(d, "DBXQuery1");
  ASSERT_TRUE(master);
  EXPECT_STREQ(master.parent().attribute("Name").value(), "Data");
  // The record id parameter gets a type here; TheReportServiceBindsItsOwnWay expects none for the
  // same query.
  EXPECT_EQ(Attr(master.child("Param"), "DataType"), "ftLargeint");
  EXPECT_EQ(Attr(Object(d, "Master"), "Stretched"), "True");
  EXPECT_EQ(Attr(Object(d, "Second"), "Stretched"), "");  // only the first master band

  std::unique_ptr<TXDS> row = Row();
  d.BindDetailDataSource(*row);
  const pugi::xml_node detail = Object(d, "Detail");
  EXPECT_EQ(Attr(detail, "DataSet"), "DBXQuery2");
  EXPECT_TRUE(Object(d, "DBXQuery2"));
  // A header band made above the detail band, a one-row master band below it.
  const pugi::xml_node header = detail.previous_sibling();
  ASSERT_STREQ(header.name(), "TfrxHeader");
  EXPECT_EQ(Attr(header, "Top"), "200");
  EXPECT_EQ(Attr(detail, "Top"), "240");
  const pugi::xml_node after = detail.next_sibling();
  EXPECT_STREQ(after.name(), "TfrxMasterData");
  EXPECT_EQ(Attr(after, "Top"), "265");  // 240 + 20 + 5, before the height becomes 25
  EXPECT_EQ(Attr(after, "RowCount"), "1");
  // Columns start at 10 and each begins where the one before ended: 10 + 100 = 110. The hidden qty
  // takes no room, otherwise C would start at 210.
  EXPECT_EQ(Memos(header), (std::vector<std::string>{"A@10/100", "C@110/50"}));
  EXPECT_EQ(Memos(detail),
            (std::vector<std::string>{"[DBXQuery2.\"item\"]@10/100", "[DBXQuery2.\"rate\"]@110/50"}));
  // The last memo of each band belongs to rate, the entry with every setting filled in. Data and
  // header share the number format, while the header stays bold whatever style the entry names.
  const pugi::xml_node data = detail.last_child(), head = header.last_child();
  EXPECT_EQ(Attr(data, "Font.Style"), "fsItalic");
  EXPECT_EQ(Attr(head, "Font.Style"), "fsBold");
  EXPECT_EQ(Attr(data, "HAlign"), "haCenter");
  EXPECT_EQ(Attr(data, "Font.Name") + Attr(data, "Font.Size") + Attr(data, "Font.Color"), "arial12clRed");
  EXPECT_EQ(Attr(data, "DisplayFormat.Kind") + " " + Attr(data, "DisplayFormat.FormatStr"), "fkNumeric #,##0.00");
  EXPECT_EQ(Attr(head, "DisplayFormat.FormatStr"), "#,##0.00");
  EXPECT_EQ(Attr(data, "Frame.Typ"), "LRBT");
  // Two heights of 25 read as one string.
  EXPECT_EQ(Attr(header, "Height") + Attr(detail, "Height"), "2525");
}

TEST_P(DireroDesignTest, ColumnEntriesThatDoNotReadAndFrameTypes) {
  StoreTemplate("designsource", "designsource", "sorder", "pdf");
  // In the first case the font size x12 does not read: the item memo is missing, yet qty still
  // starts at 110, so the column kept its place. In the last case the colour is unknown and the
  // memo stays. Columns without an entry are laid out 100 wide.
  struct Case {
    const char* columns;
    const char* frame;
    std::vector<std::string> memos;  // of the detail band
    const char* dataFrame;
  } cases[] = {
      {"1|A|||||x12", "NO FRAME", {"[DBXQuery2.\"qty\"]@110/100", "[DBXQuery2.\"rate\"]@210/100"}, ""},
      {"", "", {}, ""},  // no columns: no detail query, nothing laid out
      {"1|A||||||clNoSuchColour", "", {"[DBXQuery2.\"item\"]@10/100", "[DBXQuery2.\"qty\"]@110/100",
                                        "[DBXQuery2.\"rate\"]@210/100"}, "LRBT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // Row reads without a filter, so the row of the previous case has to go before the next is
    // added.
    Exec("DELETE FROM qv_configure_fast_prints");
    ConfigRow({{"tbl_detail_band", c.columns}, {"detail_data_frame_type", c.frame}});
    TDireroRun& d = WithSource();
    std::unique_ptr<TXDS> row = Row();
    d.BindDetailDataSource(*row);
    const pugi::xml_node detail = Object(d, "Detail");
    EXPECT_EQ(Memos(detail), c.memos);
    // An empty column list must leave the template without a detail query, any other list must
    // create it.
    EXPECT_EQ(static_cast<bool>(Object(d, "DBXQuery2")), *c.columns != 0);
    if (!c.memos.empty()) {
      // The last memo is the rate column, which no case gives a faulty entry, so its frame shows
      // the frame type alone.
      EXPECT_EQ(Attr(detail.last_child(), "Frame.Typ"), c.dataFrame);
    }
  }
  // An unknown colour stops that memo's font: it keeps its text and bounds.
  TDireroRun& d = WithSource();
  // The table still holds the row of the last case, the one with the unknown colour.
  std::unique_ptr<TXDS> row = Row();
  d.BindDetailDataSource(*row);
  const pugi::xml_node first = Object(d, "Detail").first_child();
  // The size was written before the colour failed and the font name was not.
  EXPECT_EQ(Attr(first, "Font.Size"), "10");
  EXPECT_EQ(Attr(first, "Font.Name"), "");
}

TEST_P(DireroDesignTest, DesignsAndPrintsAMasterWithItsDetailRows) {
  StoreTemplate("designsource", "designsource", "sorder", "pdf");
  // A second detail row with a quantity above a thousand in its rate, so that the format %2.2n
  // shows its grouping: 1234.5 prints as 1,234.50.
  Exec("INSERT INTO SORDERITEMS (SORDERITEMSID, SORDERHDRID, SORDERITEMSROW, ITEM, QTY, RATE) "
       "VALUES (30, 5, 2, 'ink', 3, 1234.5)");
  Exec("UPDATE SORDERHDR SET REMARK = 'ACME' WHERE SORDERHDRID = 5");
  ConfigRow({{"report_title_height", "120"},
             {"print_app_title", "T"},
             {"print_app_logo", "t"},
             {"pf_image_right", "photo"},
             {"pf_image_right_height", "30"},
             {"Paper_Size", "A4"},
             {"Paper_Width", "210"},
             {"Paper_Height", "297"}});
  Direro("", "");
  // Form, source and target are given in another case than the row holds them, to show that the
  // lookup ignores case. The link row below is still found under designed, the spelling of the
  // table.
  engine->CoreParser->RegisterVar("target", 'c', "Designed");
  ASSERT_TRUE(engine->CoreParser->Evaluate("designfastreport({SORDER}, {DesignSource}, :target)"))
      << engine->CoreParser->ErrorMsg;
  EXPECT_EQ(engine->CoreParser->Value, "Designed template created.");
  auto link = project->Raw().Query("SELECT transid, output, efont FROM qvfastlink WHERE caption = 'designed'");
  ASSERT_EQ(link->RecordCount(), 1u);
  // Form, output and efont joined. The row names no output format, so pdf is the default of
  // SaveDesignedTemplate.
  EXPECT_EQ(link->Text(0) + link->Text(1) + link->Text(2), "sorderpdfT");

  // The stored template as the design left it.
  TDireroRun& d = ForRecord(5, "designed", "designed.pdf");
  std::stringstream stm;
  d.ReadFastReport("designed", stm);
  d.frxReport.LoadFromText(stm.str());
  EXPECT_EQ(Attr(Object(d, "Master"), "DataSet"), "DBXQuery1");
  // Both master fields are now references. Remark keeps the capital of the placeholder although
  // the query says remark, and the unknown nosuch stays in braces.
  EXPECT_EQ(Attr(Object(d, "BodyHtml"), "HTML"),
            "<p>Order [DBXQuery1.\"docno\"] for [DBXQuery1.\"Remark\"] {y [nosuch]}</p>");
  const std::string title = Attr(Object(d, "TitleHtml"), "HTML");
  EXPECT_EQ(title.rfind("<div style=\"text-align: center;\"><img src=\"{AppLogo [AppLogo]}\"", 0), 0u) << title;
  // The title heading stands between the logo and the row's own text. The subtitle flag is F, so
  // no second heading comes between them.
  EXPECT_NE(title.find("</div><h1 style=\"font-family:verdana; font-size: 24px; text-align: center;\">"
                       "{AppTitle [AppTitle]}</h1><p>Report of"),
            std::string::npos)
      << title;
  // The view takes its 120 from the row and the band follows it.
  EXPECT_EQ(Attr(Object(d, "TitleHtml"), "Height") + "/" + Attr(Object(d, "Title"), "Height"), "120/120");
  EXPECT_EQ(Attr(Object(d, "FootPicture"), "DataField") + Attr(Object(d, "FootPicture"), "Height"), "photo30");
  EXPECT_EQ(Attr(Object(d, "Plain"), "DataField"), "");
  EXPECT_EQ(Attr(Object(d, "Page1"), "PaperSize") + "/" + Attr(Object(d, "Page1"), "PaperWidth"), "9/210");

  // Registered after the design, so finding the text in the PDF proves that the stored placeholder
  // is filled at print time.
  engine->CoreParser->RegisterVar("AppTitle", 'c', "Quvex Demo");
  d.PrintQvreport();
  const std::string text = PdfText(d.fastpath + d.outfile);
  for (const char* part : {"Quvex Demo", "Sales order", "Order SO5 for ACME", "Article", "Price", "pen", "5.00",
                           "ink", "1,234.50", "The end", "Page foot"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("qty"), std::string::npos) << text;  // the hidden column
  // The detail columns print in their laid-out places: the price right of the article.
  const size_t line = text.find("pen");
  // The text from pen to the end of its line must hold 5.00, so article and price share one
  // printed row.
  const size_t eol = text.find('\n', line);
  EXPECT_NE(text.substr(line, eol - line).find("5.00"), std::string::npos) << text;

  // No row for the names: nothing is designed.
  Exec("DELETE FROM qvfastlink");
  engine->CoreParser->Evaluate("designfastreport({sorder}, {designsource}, {other})");
  EXPECT_EQ(project->Raw().Query("SELECT caption FROM qvfastlink")->RecordCount(), 0u);
}

// The report service binds its own way: no record-id typing, and an empty
// column list lays out every column with the defaults.
TEST_P(DireroDesignTest, TheReportServiceBindsItsOwnWay) {
  StoreTemplate("designsource", "designsource", "sorder", "pdf");
  ConfigRow({{"tbl_detail_band", ""}});
  // The service name sits on the database manager's settings and not on the runner, which is why
  // the test clears it again at the end.
  dbm->gf.CallService = "NexoIViewRest";
  TDireroRun& d = WithSource();
  d.BindDataSource("select docno from sorderhdr where sorderhdrid = :recordid");
  EXPECT_EQ(Attr(Object(d, "DBXQuery1").child("Param"), "DataType"), "");
  std::unique_ptr<TXDS> row = Row();
  d.BindDetailDataSource(*row);
  EXPECT_EQ(Memos(Object(d, "Detail")),
            (std::vector<std::string>{"[DBXQuery2.\"item\"]@10/100", "[DBXQuery2.\"qty\"]@110/100",
                                      "[DBXQuery2.\"rate\"]@210/100"}));
  dbm->gf.CallService.clear();
}

QV_ON_EVERY_ENGINE(DireroDesignTest);

}  // namespace
}  // namespace qv::testing
