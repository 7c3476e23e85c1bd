// The form service's DC, fill-grid and grid-row operations end to end:
// qvhost serving libNexoTStruct.so, on every test engine. The order form
// fdord with its item grid (dc2), a total over the grid in dc1 and fill
// grids from the customer table.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

// A fill grid of the item grid: the customers' names as items, their ids as
// quantities.
std::string FillGrid(const std::string& name, const std::string& props, const std::string& where = "",
                     const std::string& map = "<item>item</item><qty>qty</qty>") {
  // The where text goes into the definition as raw XML, so a less-than sign in it has to arrive
  // escaped. Any where adds plist="docno" to the query element, whether or not the text uses
  // :docno. The fixed order by fdcustid gives the tests a known row order, and props land after
  // the column map.
  return "<" + name + " cat=\"fillgrid\"><a4>" + name + " caption</a4><a5" + (where.empty() ? "" : " plist=\"docno\"") +
         ">select custname as item, fdcustid as qty from fdcust" + where + " order by fdcustid</a5><a6>dc2</a6><a7>" +
         map + "</a7>" + props + "</" + name + ">";
}

// Calculated on the server from the qty column of the grid. Being outside the grid it is read back
// under row 0, so quantities 1 and 2 show as "0:3.00".
const char* const kTotal =
    "<ordtotal cat=\"field\"><a1>ordtotal</a1><a2>Total</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5>"
    "<a6>calculate</a6><a7/><a9>True</a9><a10>True</a10><a12>True</a12><a13>total({qty})</a13><a15>True</a15></ordtotal>";

// A test first stores its own variant of the form with Order, then posts requests through Op and
// reads refusals with Message. Sessions fs1 and fs3 stand for a user with access to the form and
// one without.
class NexoTStructGridsE2E : public FormHostTest {
 protected:
  // The order form with the total and the fill grids `fills` (and more
  // elements), stored as the server's definition.
  void Order(const std::string& fills) {
    // The order of the edits matters: the last "</qty>" has to be found before the fills go in,
    // because the default column map of a fill grid also ends an element with "</qty>" and would
    // be hit instead. A marker missing from the form file makes insert throw, since find then
    // returns npos.
    StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) {
      // Placed just ahead of dc2, so that the total belongs to dc1 and not to the item grid.
      xml.insert(xml.find("<dc2 cat"), kTotal);
      xml.insert(xml.rfind("</qty>"), "<a58>eordtotal</a58>");
      xml.insert(xml.rfind("</root>"), fills);
    });
  }
  // Posts one request for fdord with an empty sxml. Tests that leave out required attributes or
  // send a structure in sxml use Call directly.
  std::string Op(const std::string& operation, const std::string& attributes, const std::string& children = "",
                 const std::string& session = "fs1") {
    return Call(operation, {{"xml", Request("transid=\"fdord\" " + attributes, children, session)}, {"sxml", ""}});
  }
  // Gives the msg of the first error. An answer without one comes back whole behind "<no error",
  // so a failed comparison shows what the server really sent and a test can check for that prefix.
  static std::string Message(const std::string& answer) {
    // Parsing with exceptions off yields a discarded value for text that is not JSON. That value
    // is no object, so it ends in the "<no error" branch instead of throwing.
    const Json j = Json::parse(Body(answer), nullptr, false);
    if (!j.is_object() || !j.contains("error")) return "<no error: " + answer + ">";
    return j["error"][0].value("msg", "");
  }
};

// The requests are written out by hand because Request and Op would fill in the very attributes
// whose absence is tested.
TEST_P(NexoTStructGridsE2E, EachOperationChecksItsAttributesInOrder) {
  struct Case {
    std::string operation, request, message;
  };
  // Each XML request carries the attributes checked earlier and lacks the one its message names,
  // which pins the order of the checks. The Fast operations report under the plain operation's
  // name. AddGridRowValues ends its messages with a number that is not the row asked for: further
  // down, rowno 1 gives 8 for a refused user and 0 for a bad dcname.
  const std::vector<Case> cases = {
      {"LoadDCCombos", "<root qvpapp=\"proj\" transid=\"fdord\" dcname=\"dc1\"/>", "Sessionid not specified in LoadDCCombos"},
      {"FastLoadDCCombos", "<root sessionid=\"fs1\" transid=\"fdord\" dcname=\"dc1\"/>",
       "qvpapp tag not specified in call to webservice LoadDCCombos"},
      {"RefreshDC", "<root sessionid=\"fs1\" qvpapp=\"proj\" dcname=\"dc1\"/>",
       "transid tag not specified in call to webservice RefreshDC"},
      {"GetSubGridDropDown", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>",
       "dcname tag not specified in call to webservice GetSubGridDropDown"},
      {"DoFillGridValues", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>",
       "Target DC tag not specified in call to webservice DoFillGridValues"},
      {"FastDoFillGridValues", "<root qvpapp=\"proj\"/>", "Sessionid not specified in DoFillGridValues"},
      {"AddGridRowValues", "<root qvpapp=\"proj\"/>", "Sessionid not specified in AddGridRowValues 1"},
      {"AddGridRowValues", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>",
       "recordid tag not specified in call to webservice AddGridRowValues 3"},
      {"AddGridRowValues", "not xml", "Invalid XML : No document element found 1"},
      {"DeleteGridRowValues", "<root sessionid=\"fs1\" qvpapp=\"proj\" recordid=\"0\"/>",
       "transid tag not specified in call to webservice DeleteGridRowValues"},
  };
  for (const Case& c : cases) {
    const std::string answer = Call(c.operation, {{"xml", c.request}, {"sxml", ""}});
    // The whole answer is compared, so nothing may stand before or after the error object. The raw
    // literal closes at its first parenthesis and quote, which is why the message is joined in
    // between two literals.
    EXPECT_EQ(answer, R"({"error":[{"msg":")" + c.message + R"("}]})") << c.operation;
  }
  // This operation answers XML, so its errors come as an error element, which Message cannot read.
  EXPECT_EQ(Call("GetFillGridValues", {{"xml", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>"}, {"sxml", ""}}),
            "<error>Target DC tag not specified in call to webservice GetFillGridValues</error>");
}

TEST_P(NexoTStructGridsE2E, EveryOperationRefusesAUserWithoutAccessToTheForm) {
  // The form and its fill grid are stored first, so that the refusals come from the user's rights
  // and not from a missing definition.
  Order(FillGrid("fga", "<a9>True</a9>"));
  const std::string refusal = "User does not have access to this structure...";
  EXPECT_EQ(Message(Op("LoadDCCombos", "dcname=\"dc2\"", "", "fs3")), refusal);
  EXPECT_EQ(Message(Op("RefreshDC", "dcname=\"dc1\"", "", "fs3")), refusal);
  EXPECT_EQ(Message(Op("GetSubGridDropDown", "dcname=\"dc2\"", "", "fs3")), refusal);
  EXPECT_EQ(Message(Op("DoFillGridValues", "frameno=\"2\" fgname=\"fga\"", "", "fs3")), refusal);
  EXPECT_EQ(Message(Op("AddGridRowValues", "recordid=\"0\" dcname=\"2\" rowno=\"1\"", "", "fs3")), refusal + " 8");
  EXPECT_EQ(Message(Op("DeleteGridRowValues", "recordid=\"0\" frameno=\"2\"", "", "fs3")), refusal);
  const std::string xml = Op("GetFillGridValues", "frameno=\"2\" fgname=\"fga\"", "", "fs3");
  EXPECT_EQ(xml, "<error>" + refusal + "</error>");
}

TEST_P(NexoTStructGridsE2E, LoadDCCombosRunsTheAutomaticFillGridOfANewRecordUnlessAskedNot) {
  Order(FillGrid("fga", "<a9>True</a9>"));
  // The one posted row has an empty item, which counts as no data, so the automatic fill grid may
  // run.
  const std::string filled = Op("LoadDCCombos", "dcname=\"dc2\"", "<item rowno=\"1\"></item>");
  EXPECT_NE(filled.find("#$#{\"timetaken\":[{\"total\":\""), std::string::npos) << filled;
  // GridValues lists row:value pairs joined by a bar. The double quotes of the second customer's
  // name travel as ^^dq in the JSON answers.
  EXPECT_EQ(GridValues(filled, "item"), "1:Alpha Stores|2:Beta ^^dqTraders^^dq") << filled;
  // The total is worked out after the fill: ids 1 and 2 became the quantities, so 1 + 2 gives
  // 3.00.
  EXPECT_EQ(GridValues(filled, "ordtotal"), "0:3.00") << filled;
  // Only "T" holds the fill grid back.
  EXPECT_NE(GridValues(Op("FastLoadDCCombos", "dcname=\"dc2\" nofill=\"t\""), "item").find("Alpha"), std::string::npos);
  const std::string held = Op("LoadDCCombos", "dcname=\"dc2\" nofill=\"T\"");
  EXPECT_EQ(GridValues(held, "item").find("Alpha"), std::string::npos) << held;
  // The DC itself must still be answered; without this check an error or an empty answer would
  // pass the line above.
  EXPECT_NE(Body(held).find("{\"n\":\"DC2\""), std::string::npos) << held;
  // A saved record's grid is not filled.
  const std::string saved = Op("LoadDCCombos", "dcname=\"dc2\"", "<qvp_recid1>101</qvp_recid1><docno>A-1</docno><item rowno=\"1\"></item>");
  EXPECT_EQ(saved.find("Alpha"), std::string::npos) << saved;
  // A grid holding data is not filled over.
  const std::string kept = Op("LoadDCCombos", "dcname=\"dc2\"", ItemRows({"bolt:4"}));
  EXPECT_EQ(kept.find("Alpha"), std::string::npos) << kept;
  // The v of the DC2 node is 1 for the single posted row. The row-adding test expects 2 for two
  // posted rows.
  EXPECT_NE(Body(kept).find("{\"n\":\"DC2\",\"v\":\"1\""), std::string::npos) << kept;
  // The DC's number is checked.
  for (const std::string dc : {"dc", "dcx", "dc9", "x"})
    EXPECT_FALSE(Message(Op("LoadDCCombos", "dcname=\"" + dc + "\"")).starts_with("<no error")) << dc;
  // The part after "dc" is what gets converted, so the message quotes x and not dcx.
  EXPECT_EQ(Message(Op("LoadDCCombos", "dcname=\"dcx\"")), "'x' is not a valid integer value");
  // A number that converts but names no DC fails later, and that error answer still carries the
  // timing.
  EXPECT_NE(Op("LoadDCCombos", "dcname=\"dc9\"").find("{\"timetaken\""), std::string::npos);
}

TEST_P(NexoTStructGridsE2E, RefreshDCAndSubGridDropDownsAnswerTheJsonAlone) {
  // Adds dc3, a grid tied to the item column of dc2. Its lotrow field calculates activeprow, which
  // makes the parent row the server worked with visible in the answer.
  Order("<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lots</a2><a3>3</a3><a5>fdlots</a5><a6>True</a6><a17>True</a17>"
        "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>item</a20><a21>lotbtn</a21></a9></dc3>"
        "<sub3_item cat=\"field\"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
        "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>"
        "<lot cat=\"field\"><a1>lot</a1><a2>Lot</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
        "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></lot>"
        "<lotrow cat=\"field\"><a1>lotrow</a1><a2>Parent row</a2><a3>Numeric</a3><a4>4</a4><a5>0</a5>"
        "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>activeprow</a13><a15>True</a15></lotrow>");
  const std::string refreshed = Op("RefreshDC", "dcname=\"dc1\"", "<docno>A-9</docno>" + ItemRows({"bolt:2", "nut:5"}));
  EXPECT_TRUE(Body(refreshed).starts_with("{\"data\":[")) << refreshed;
  EXPECT_EQ(refreshed.find("timetaken"), std::string::npos) << refreshed;
  // dc1 is the DC asked for, yet its total is worked out afresh from the posted rows of dc2: 2 + 5
  // gives 7.00.
  EXPECT_EQ(GridValues(refreshed, "ordtotal"), "0:7.00") << refreshed;
  EXPECT_EQ(GridValues(refreshed, "docno"), "0:A-9") << refreshed;

  const std::string sub = Op("GetSubGridDropDown", "dcname=\"dc3\" activerow=\"1\" prow=\"2\"", ItemRows({"bolt:2", "nut:5"}));
  EXPECT_TRUE(Body(sub).starts_with("{\"data\":[")) << sub;
  // activerow chooses the row of dc3 that is answered and prow supplies activeprow, hence row 1
  // with the value 2.
  EXPECT_EQ(GridValues(sub, "lotrow"), "1:2") << sub;
  // The whole text has to be a number; it is not cut down to its leading 2.
  EXPECT_EQ(Message(Op("GetSubGridDropDown", "dcname=\"dc3\" prow=\"2 or 1\"")), "'2 or 1' is not a valid integer value");
}

TEST_P(NexoTStructGridsE2E, GetFillGridValuesOffersTheQueryRowsWithCaptionsWidthsAndWindow) {
  Exec("insert into fillgriddef (transid, fg_name, formsize, colsize) values "
       "('fdord', 'fgm caption', '10,20,300,400', '20,80,120')");
  // fgm: multi-select, a caption by the entry's text; fgs: a query bound to
  // the client's docno.
  Order(FillGrid("fgm", "<a8>True</a8>", "", "<item cap=\"Customer\">item</item><qty cap=\"Number\">QTY</qty>") +
        FillGrid("fgs", "", " where custname &lt;&gt; :docno") +
        FillGrid("fge", "<a8>True</a8>", " where fdcustid &lt; 0"));
  // fgm is the multi-select case with a row in fillgriddef, found by the fill grid's caption, so
  // both the window and the column widths are known.
  const std::string multi = Op("GetFillGridValues", "frameno=\"2\" fgname=\"fgm\"");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(multi.c_str())) << multi;
  pugi::xml_node response = doc.child("root").child("response");
  EXPECT_FALSE(std::string(doc.child("root").attribute("appsessionkey").value()).empty()) << multi;
  EXPECT_STREQ(response.attribute("multiselet").value(), "true");
  pugi::xml_node head = response.child("headrow");
  // The stored formsize comes through unchanged.
  EXPECT_STREQ(head.attribute("tlhw").value(), "10,20,300,400");
  EXPECT_STREQ(head.child("item").text().get(), "Customer");
  // The mapped columns take their widths from the second entry on: of 20,80,120 the item gets 80
  // and qty gets 120.
  EXPECT_STREQ(head.child("item").attribute("width").value(), "80");
  EXPECT_STREQ(head.child("qty").text().get(), "Number");
  EXPECT_STREQ(head.child("qty").attribute("width").value(), "120");
  std::vector<std::string> rows;
  for (pugi::xml_node r : response.children("row"))
    rows.push_back(std::string(r.child("item").text().get()) + "=" + r.child("qty").text().get());
  // XML carries the double quotes as they are, without the ^^dq of the JSON answers. The qty
  // values are found although the map names the column QTY, and the ids show with two decimals.
  EXPECT_EQ(rows, (std::vector<std::string>{"Alpha Stores=1.00", "Beta \"Traders\"=2.00"})) << multi;

  // Not multi-select, no stored sizes: no window, empty widths; the
  // client's value is data, quotes and all.
  for (const auto& [docno, count] : std::vector<std::pair<std::string, size_t>>{
           {"Alpha Stores", 1}, {"Alpha Stores' or '1'='1", 2}}) {
    // The posted docno is bound to :docno. "Alpha Stores" leaves out that customer, so one row
    // remains; the second text equals no customer's name, so both rows stay.
    const std::string single = Op("GetFillGridValues", "frameno=\"2\" fgname=\"fgs\"", "<docno>" + docno + "</docno>");
    pugi::xml_document s;
    ASSERT_TRUE(s.load_string(single.c_str())) << single;
    pugi::xml_node r = s.child("root").child("response");
    EXPECT_STREQ(r.attribute("multiselet").value(), "false") << single;
    EXPECT_FALSE(r.child("headrow").attribute("tlhw")) << single;
    EXPECT_STREQ(r.child("headrow").child("item").attribute("width").value(), "") << single;
    EXPECT_EQ(static_cast<size_t>(std::distance(r.children("row").begin(), r.children("row").end())), count) << single;
  }
  // No rows: a multi-select window says so, and nothing else.
  pugi::xml_document empty;
  // No customer has an id below 0, so the query of fge returns nothing.
  ASSERT_TRUE(empty.load_string(Op("GetFillGridValues", "frameno=\"2\" fgname=\"fge\"").c_str()));
  EXPECT_STREQ(empty.child("root").child("response").attribute("multiselet").value(), "true");
  EXPECT_FALSE(empty.child("root").child("response").first_child());
  // A fill grid the DC does not have: an empty response.
  pugi::xml_document none;
  // fgm is aimed at dc2, so frame 1 does not have it. The response then lacks even the multiselet
  // attribute, which tells this case from a query without rows.
  ASSERT_TRUE(none.load_string(Op("GetFillGridValues", "frameno=\"1\" fgname=\"fgm\"").c_str()));
  EXPECT_FALSE(none.child("root").child("response").first_attribute());
  // rfind from position 0 tests the start of the answer and leaves open what follows the error
  // element.
  EXPECT_EQ(Op("GetFillGridValues", "frameno=\"2\" fgname=\"\"").rfind("<error>FG Name not found...</error>", 0), 0u);
  EXPECT_EQ(Op("GetFillGridValues", "frameno=\"two\" fgname=\"fgm\""),
            "<error>'two' is not a valid integer value</error>");
}

// Contrast with a fill grid that is not multi-select, whose headrow has no tlhw at all when no
// sizes are stored.
TEST_P(NexoTStructGridsE2E, GetFillGridValuesWithoutStoredSizesShowsTheWindowAtZero) {
  Order(FillGrid("fgm", "<a8>True</a8>"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Op("GetFillGridValues", "frameno=\"2\" fgname=\"fgm\"").c_str()));
  EXPECT_STREQ(doc.child("root").child("response").child("headrow").attribute("tlhw").value(), "0,0,0,0");
}

TEST_P(NexoTStructGridsE2E, DoFillGridValuesRunsTheFillGridOrWritesThePickedRows) {
  // Four fill grids on one query: fga is not multi-select, the others are and differ in a18, the
  // text that decides what happens to rows already in the grid. fgo has no a18 and so shows the
  // default.
  Order(FillGrid("fga", "") + FillGrid("fgp", "<a8>True</a8><a18>Append rows to grid</a18>") +
        FillGrid("fgo", "<a8>True</a8>") + FillGrid("fgi", "<a8>True</a8><a18>Initialize grid and add</a18>"));
  // No picked rows: the fill grid runs; the answer is the grid, its total.
  const std::string ran = Op("DoFillGridValues", "frameno=\"2\" fgname=\"fga\"", ItemRows({"bolt:4"}));
  EXPECT_NE(ran.find("#$#{\"timetaken\""), std::string::npos) << ran;
  // The posted bolt row is gone. A fill asked for by name writes over grid data, where
  // LoadDCCombos leaves a grid with data alone.
  EXPECT_EQ(GridValues(ran, "item"), "1:Alpha Stores|2:Beta ^^dqTraders^^dq") << ran;
  EXPECT_EQ(GridValues(ran, "ordtotal"), "0:3.00") << ran;

  // Column names match in any case, as ITEM in the first row shows, and the apostrophe in the
  // second has to survive as part of the value.
  const std::string picked = "<GridList><r><ITEM>pick 1</ITEM><qty>10</qty></r><r><item>pick' 2</item><qty>20</qty></r></GridList>";
  // Appending: after the grid's rows.
  const std::string appended = Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgp\"", ItemRows({"a:1", "b:1"}) + picked);
  EXPECT_EQ(GridValues(appended, "item"), "1:a|2:b|3:pick 1|4:pick' 2") << appended;
  // Rows kept and rows picked both count: 1 + 1 + 10 + 20 gives 32.00.
  EXPECT_EQ(GridValues(appended, "ordtotal"), "0:32.00") << appended;
  // "Add only when grid is empty" on three rows: written over from row 1.
  EXPECT_EQ(GridValues(Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgo\"", ItemRows({"a:1", "b:1", "c:1"}) + picked), "item"),
            "1:pick 1|2:pick' 2|3:c");
  // On one row: filled when the row holds no data, else nothing is filled.
  EXPECT_EQ(GridValues(Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgo\"", "<item rowno=\"1\"></item>" + picked), "item"),
            "1:pick 1|2:pick' 2");
  // The single row holds a:1, so the grid is not empty and the picked rows are dropped. That is no
  // error: the answer is the timing without the *$* that goes with grid data.
  const std::string refused = Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgo\"", ItemRows({"a:1"}) + picked);
  EXPECT_NE(refused.find("#$#{\"timetaken\""), std::string::npos) << refused;
  EXPECT_EQ(refused.find("*$*"), std::string::npos) << refused;
  // Initialising: the picked rows alone.
  EXPECT_EQ(GridValues(Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgi\"", ItemRows({"a:1", "b:1", "c:1"}) + picked), "item"),
            "1:pick 1|2:pick' 2");
  // Picked rows for a fill grid the DC does not have: the timing alone.
  const std::string none = Op("DoFillGridValues", "frameno=\"2\" fgname=\"nosuch\"", picked);
  EXPECT_EQ(none.find("*$*"), std::string::npos) << none;
  // An unknown fill grid passes quietly, but an unknown DC is an error.
  EXPECT_EQ(Message(Op("DoFillGridValues", "frameno=\"7\" fgname=\"fga\"")), "DC 7 is not a DC of this form");
}

TEST_P(NexoTStructGridsE2E, GridRowsAnswerTheNewRowAndTheGridsDependents) {
  // lineno is a grid column that shows the row it was calculated for, times ten, so an answer
  // reveals which rows were worked out.
  Order("<lineno cat=\"field\"><a1>lineno</a1><a2>Line</a2><a3>Numeric</a3><a4>4</a4><a5>0</a5>"
        "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>activerow * 10</a13><a15>True</a15></lineno>");
  // Two rows are posted and row 3 is the one to add; the client does not send the new row itself.
  const std::string added = Op("AddGridRowValues", "recordid=\"0\" dcname=\"2\" rowno=\"3\"", ItemRows({"bolt:2", "nut:5"}));
  EXPECT_TRUE(Body(added).starts_with("{\"data\":[")) << added;
  EXPECT_NE(Body(added).find("{\"n\":\"DC2\",\"v\":\"2\",\"cr\":\"i3\""), std::string::npos) << added;
  EXPECT_EQ(added.find("timetaken"), std::string::npos) << added;
  // Row 3 gives 3 * 10 = 30. The exact match also proves that rows 1 and 2, which would show 10
  // and 20, are not sent again.
  EXPECT_EQ(GridValues(added, "lineno"), "3:30") << added;
  EXPECT_EQ(GridValues(added, "ordtotal"), "0:7.00") << added;
  // This operation takes the bare number in dcname, unlike LoadDCCombos, which takes dc2.
  EXPECT_EQ(Message(Op("AddGridRowValues", "recordid=\"0\" dcname=\"dc2\" rowno=\"1\"")),
            "'dc2' is not a valid integer value 0");
  EXPECT_EQ(Message(Op("AddGridRowValues", "recordid=\"0\" dcname=\"9\" rowno=\"4\"")), "DC 9 is not a DC of this form 4");

  // The client posts the rows that are left after the deletion, so the total is the 5 of the nut
  // row.
  const std::string deleted = Op("DeleteGridRowValues", "recordid=\"0\" frameno=\"2\"", ItemRows({"nut:5"}));
  EXPECT_TRUE(Body(deleted).starts_with("{\"data\":[")) << deleted;
  EXPECT_EQ(deleted.find("timetaken"), std::string::npos) << deleted;
  EXPECT_EQ(GridValues(deleted, "ordtotal"), "0:5.00") << deleted;
  // A missing frameno is not reported as a missing tag but read as DC 0.
  EXPECT_EQ(Message(Op("DeleteGridRowValues", "recordid=\"0\"")), "DC 0 is not a DC of this form");
}

// A filled sxml sends some operations down the quick path. The descriptor here lacks its form-load
// flag, so the refusal text shows which operations went there.
TEST_P(NexoTStructGridsE2E, AQuickPathStructureIsLeftToTheQuickOperations) {
  Order(FillGrid("fga", "<a9>True</a9>"));
  const std::string quick = "<root><fdord wsflds=\"docno\"/></root>";
  const auto call = [&](const std::string& operation, const std::string& attributes) {
    return Call(operation, {{"xml", Request("transid=\"fdord\" " + attributes, "<docno>A-9</docno>")}, {"sxml", quick}});
  };
  // A descriptor without its form-load flag is refused by the quick operations.
  const std::string invalid = "Quick dc load Structure XML not valid...";
  EXPECT_EQ(Message(call("LoadDCCombos", "dcname=\"dc2\"")), invalid);
  EXPECT_EQ(Message(call("FastDoFillGridValues", "frameno=\"2\" fgname=\"fga\"")), invalid);
  EXPECT_EQ(Message(call("AddGridRowValues", "recordid=\"0\" dcname=\"2\"")), invalid + " 0");
  EXPECT_EQ(Message(call("DeleteGridRowValues", "recordid=\"0\" frameno=\"2\"")), invalid);
  // The others read the stored definition whatever the header says.
  EXPECT_EQ(GridValues(call("RefreshDC", "dcname=\"dc1\""), "docno"), "0:A-9");
  // The fill grid fga comes from the stored form, so a headrow in the answer means the descriptor
  // was passed over.
  const std::string offered = call("GetFillGridValues", "frameno=\"2\" fgname=\"fga\"");
  EXPECT_NE(offered.find("<headrow>"), std::string::npos) << offered;
}

TEST_P(NexoTStructGridsE2E, PickedCellsAreValuesAndARecordIdMustBeANumber) {
  // A picked customer of the grid, known by its id.
  Order("<cust cat=\"field\"><a1>cust</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4><a5>0</a5><a6>select</a6>"
        "<a7><a26 table=\"fdcust\">custname</a26><a22>select fdcustid, custname from fdcust order by custname</a22></a7>"
        "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17></cust>" +
        FillGrid("fgc", "<a8>True</a8>", "", "<item>item</item><cust>cname</cust>"));
  // The picked rows carry the query's column names, with the record id of cname in cname__id. The
  // first row has a numeric id and quotes in its item; the second has an id that is not a number.
  const std::string answer = Op("DoFillGridValues", "frameno=\"2\" fgname=\"fgc\"",
                                "<GridList><r><item>x' or '1'='1</item><cname>Beta \"Traders\"</cname>"
                                "<cname__id>2</cname__id></r><r><item>y</item><cname>Alpha Stores</cname>"
                                "<cname__id>1 or 1=1</cname__id></r></GridList>");
  EXPECT_EQ(GridValues(answer, "item"), "1:x' or '1'='1|2:y") << answer;
  // Only the text ahead of *$* is JSON. Without that mark find gives npos and substr keeps the
  // whole body.
  const Json j = Json::parse(Body(answer).substr(0, Body(answer).find("*$*")), nullptr, false);
  ASSERT_TRUE(j.is_object()) << answer;
  // Collected as row:id for the cust nodes, because the id is what shows which record a picked
  // name was tied to.
  std::vector<std::string> ids;
  for (const Json& node : j["data"])
    if (node.value("n", "") == "cust") ids.push_back(node.value("r", "") + ":" + node.value("id", ""));
  // The id that is no number is not taken: the name finds its record.
  EXPECT_EQ(ids, (std::vector<std::string>{"1:2", "2:1"})) << answer;
}

// TEST_P only defines the tests; they run once this line supplies the engines as parameters.
QV_ON_EVERY_ENGINE(NexoTStructGridsE2E);

}  // namespace
}  // namespace qv::testing
