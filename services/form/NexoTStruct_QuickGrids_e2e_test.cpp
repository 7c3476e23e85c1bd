// The grid dependents refresh, the quick DC load, grid rows and fill grid,
// and the spreadsheet import end to end: qvhost serving libNexoTStruct.so,
// on every test engine. The order form fdord: header dc1 with a total over
// the item grid dc2, a line number and a ship date in the grid, fill grids
// from the customer table.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

// A calculated numeric field whose expression sums qty over the grid rows. Rows of 2 and 5 make it
// 7.00, so nearly every expected answer below shows through this one value which grid rows the
// server counted.
const char* const kTotal =
    "<ordtotal cat=\"field\"><a1>ordtotal</a1><a2>Total</a2><a3>Numeric</a3><a4>14</a4><a5>2</a5>"
    "<a6>calculate</a6><a7/><a9>True</a9><a10>True</a10><a12>True</a12><a13>total({qty})</a13><a15>True</a15></ordtotal>";
// The two grid fields behave differently on purpose. The line number is calculated from the row's
// position, so row 3 gets 30 and shows which row the server computed. The ship date is entered,
// which gives the import test a date cell to convert.
const char* const kGridFields =
    "<lineno cat=\"field\"><a1>lineno</a1><a2>Line</a2><a3>Numeric</a3><a4>4</a4><a5>0</a5>"
    "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>activerow * 10</a13><a15>True</a15></lineno>"
    "<shipdate cat=\"field\"><a1>shipdate</a1><a2>Ship date</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5>"
    "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></shipdate>";

// A fill grid of the item grid: the customers' names as items, their ids as
// quantities.
std::string FillGrid(const std::string& name, const std::string& props, const std::string& where = "") {
  // The condition in `where` is pasted between the table name and "order by", so it must start
  // with a blank and be escaped for XML ("&lt;"). The fixed order by id makes Alpha Stores row 1
  // and the second customer row 2 on each engine. The <a7> part maps the query's columns to the
  // grid fields item and qty.
  return "<" + name + " cat=\"fillgrid\"><a4>" + name + " caption</a4><a5>select custname as item, fdcustid as qty " +
         "from fdcust" + where + " order by fdcustid</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty></a7>" + props +
         "</" + name + ">";
}

// Every field element of the definition names its DC ("dcno"), as the
// quick builds read them.
std::string WithDCNumbers(const std::string& xml) {
  pugi::xml_document doc;
  doc.load_string(xml.c_str());
  // Holds the number of the last DC passed. The walk goes in document order, so a field takes the
  // DC element that precedes it, and a field ahead of the first DC would get an empty number.
  std::string dc;
  for (pugi::xml_node n : doc.document_element().children()) {
    const std::string cat = n.attribute("cat").value();
    if (cat == "dc") dc = n.child("a3").text().get();
    // Only elements of category "field" are numbered; the fill grids are left as they are.
    if (cat == "field") n.append_attribute("dcno").set_value(dc.c_str());
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Fixture that stores the extended fdord before each test and wraps its calls. In the tests below
// session fs1 is let through and fs3 is refused access.
class NexoTStructQuickGridsE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before the form is stored.
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
      // Placed directly before the element of dc2, the total ends the fields of dc1 and is
      // numbered as a header field.
      xml.insert(xml.find("<dc2 cat"), kTotal);
      // Makes ordtotal a dependent of qty. This must come before the fill grids are inserted: each
      // of them holds a "</qty>" in its column mapping, and rfind would then hit the last of those
      // instead of the field.
      xml.insert(xml.rfind("</qty>"), "<a58>eordtotal</a58>");
      // Appended at the end, the two fields fall under the last DC, the item grid. The fill grids
      // cover the cases below: fga for the load and the plain run, fgp appends, fgi initialises,
      // fgo follows the default rule, and fge selects no customer because no id is below 0.
      xml.insert(xml.rfind("</root>"), std::string(kGridFields) + FillGrid("fga", "<a9>True</a9>") +
                                           FillGrid("fgp", "<a8>True</a8><a18>Append rows to grid</a18>") +
                                           FillGrid("fgi", "<a8>True</a8><a18>Initialize grid and add</a18>") +
                                           FillGrid("fgo", "<a8>True</a8>") +
                                           FillGrid("fge", "", " where fdcustid &lt; 0"));
      // Runs last so that the inserted total, line number and ship date are numbered along with
      // the stored fields.
      xml = WithDCNumbers(xml);
    });
  }
  // A call of session `session` on fdord; sxml the quick-path header with
  // `wsflds`, or empty for the normal path.
  std::string Op(const std::string& operation, const std::string& attributes, const std::string& children = "",
                 const std::string* wsflds = nullptr, const std::string& session = "fs1") {
    // The pointer tells "no quick header" (null) from "a header with an empty descriptor". The
    // descriptor has parts parted by "~": a flag, a field list, the fill grids by DC and the
    // fields by DC, as in "true~docno~dc2`fga~".
    const std::string sxml = wsflds ? "<root><fdord wsflds=\"" + *wsflds + "\"/></root>" : "";
    return Call(operation, {{"xml", Request("transid=\"fdord\" " + attributes, children, session)}, {"sxml", sxml}});
  }
  std::string Quick(const std::string& operation, const std::string& wsflds, const std::string& attributes,
                    const std::string& children = "", const std::string& session = "fs1") {
    // The address of the parameter is enough, as Op reads the descriptor before it returns.
    return Op(operation, attributes, children, &wsflds, session);
  }
  static std::string Message(const std::string& answer) {
    const Json j = Json::parse(Body(answer), nullptr, false);
    if (!j.is_object() || !j.contains("error")) return "<no error: " + answer + ">";
    return j["error"][0].value("msg", "");
  }
  static bool Keyed(const std::string& answer) { return answer.starts_with("{\"appsessionkey\""); }
  // Searched anywhere in the answer, because the session key may stand in front of the timing
  // fragment.
  static bool Timed(const std::string& answer) { return answer.find("{\"timetaken\"") != std::string::npos; }
};

// The refusal that session fs3 gets in each table of failures below.
const std::string kNoAccess = "User does not have access to this structure...";
// Shared by the quick operations tested here except the spreadsheet import, which has a text of
// its own.
const std::string kInvalid = "Quick dc load Structure XML not valid...";
// The header part of every answer below: DC1 and the total over the grid.
std::string Header(const std::string& total) {
  // The total is passed as text because the answer carries it formatted to the field's two
  // decimals, "7.00" and not 7.
  return R"({"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},{"n":"ordtotal","v":")" + total +
         R"(","r":"0","t":"s"})";
}
// The customers filled into the grid by fga.
const std::string kCustomers =
    R"({"n":"DC2","v":"2","cr":"d*,i1,i2","t":"dc","hasdatarows":"yes"},)"
    R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"qvp_recid2","v":"0","r":"2","t":"s"},)"
    R"({"n":"item","v":"Alpha Stores","r":"1","t":"s"},{"n":"qty","v":"1.00","r":"1","t":"s"},)"
    R"({"n":"lineno","v":"10","r":"1","t":"s"},{"n":"item","v":"Beta ^^dqTraders^^dq","r":"2","t":"s"},)"
    R"({"n":"qty","v":"2.00","r":"2","t":"s"},{"n":"lineno","v":"20","r":"2","t":"s"})";

TEST_P(NexoTStructQuickGridsE2E, RefreshGridDependentsAnswersTheGridsDependentsOnBothPaths) {
  const std::string rows = ItemRows({"bolt:2", "nut:5"});
  // The quick build takes the whole grid DC, also with an empty field list.
  const std::string quick = "true~docno~~", bare = "true~~~";
  // The null stands for the normal path. It needs the cast because a braced list of nullptr and
  // string pointers has no common type for the loop to deduce.
  for (const std::string* path : {static_cast<const std::string*>(nullptr), &quick, &bare}) {
    const std::string answer = Op("RefreshGridDependents", "dcname=\"dc2\"", rows, path);
    // The form data alone, behind the key: no timing fragment.
    EXPECT_TRUE(Keyed(answer)) << answer;
    EXPECT_FALSE(Timed(answer)) << answer;
    // 2 + 5 = 7.00. Neither DC2 nor a grid row is in the answer, only the header field that
    // depends on the grid.
    EXPECT_EQ(Body(answer), "{\"data\":[" + Header("7.00") + "]}") << (path ? "quick" : "normal");
  }
  // Each named grid in turn, up to the first empty item.
  EXPECT_EQ(Body(Op("RefreshGridDependents", "dcname=\"dc2,dc2\" dcnames=\"dc1\"", rows)),
            "{\"data\":[" + Header("7.00") + R"(,{"n":"ordtotal","v":"7.00","r":"0","t":"s"}]})");
  // The empty item ends the list before dc9 is reached; dc9 would otherwise be refused as no DC of
  // this form.
  EXPECT_EQ(Body(Op("RefreshGridDependents", "dcname=\"dc2,,dc9\"", rows)), "{\"data\":[" + Header("7.00") + "]}");
}

TEST_P(NexoTStructQuickGridsE2E, RefreshGridDependentsRefusesWhatNamesNoGrid) {
  struct Case {
    std::string request;  // attributes after sessionid, or a whole request
    const char* wsflds;
    std::string session, message;
  };
  // On the normal path the list is split at the commas, so "dc2,dc" fails at its second name and
  // the whole call is an error. The quick path cuts the leading "dc" and reads the rest as one
  // number, hence '2,dc1' in the message.
  const Case cases[] = {
      {"<root qvpapp=\"proj\" transid=\"fdord\" dcname=\"dc2\"/>", nullptr, "", "Sessionid not specified in RefreshGridDependents"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>", "true~~~", "",
       "dcname tag not specified in call to webservice RefreshGridDependents"},
      {"dcname=\"dc2\"", "~docno~~", "fs1", kInvalid},
      // A name without its number never stands for the grid before it.
      {"dcname=\"dc\"", nullptr, "fs1", "The DC name 'dc' has no DC number"},
      {"dcname=\"dc2,dc\"", nullptr, "fs1", "The DC name 'dc' has no DC number"},
      {"dcname=\"dc\"", "true~~~", "fs1", "The DC name 'dc' has no DC number"},
      {"dcname=\"dcx\"", nullptr, "fs1", "'x' is not a valid integer value"},
      {"dcname=\"dc9\"", nullptr, "fs1", "DC 9 is not a DC of this form"},
      // The quick path refreshes one grid.
      {"dcname=\"dc2,dc1\"", "true~~~", "fs1", "'2,dc1' is not a valid integer value"},
      {"dcname=\"dc2\"", nullptr, "fs3", kNoAccess},
      {"dcname=\"dc2\"", "true~~~", "fs3", kNoAccess},
  };
  for (const Case& c : cases) {
    // An empty session marks a request written out in full, which is how the cases leave out the
    // session id or the dcname.
    const std::string request = c.session.empty() ? c.request : Request("transid=\"fdord\" " + c.request, "", c.session);
    const std::string sxml = c.wsflds ? std::string("<root><fdord wsflds=\"") + c.wsflds + "\"/></root>" : "";
    // The whole answer is compared, not its Body, so these errors must come with neither a session
    // key nor a timing fragment, even when access is refused.
    EXPECT_EQ(Call("RefreshGridDependents", {{"xml", request}, {"sxml", sxml}}),
              R"({"error":[{"msg":")" + c.message + R"("}]})")
        << c.request;
  }
}

TEST_P(NexoTStructQuickGridsE2E, QuickLoadDCCombosFillsTheListedDCAsTheNormalLoadDoes) {
  const std::string empty = "<item rowno=\"1\"></item>";
  const std::string filled = Quick("LoadDCCombos", "true~docno~dc2`fga~", "dcname=\"dc2\"", empty);
  EXPECT_TRUE(Keyed(filled) && Timed(filled)) << filled;
  // The total is 1.00 + 2.00 from the customers' ids. The quotes around Traders arrive as ^^dq,
  // the answer's spelling of a double quote inside a value.
  EXPECT_EQ(Body(filled), "{\"data\":[" + Header("3.00") + "," + kCustomers + "]}");
  EXPECT_EQ(Body(filled), Body(Op("LoadDCCombos", "dcname=\"dc2\"", empty)));
  // Held back by "T" alone, and for a saved record: the DC as it stands.
  const std::string unfilled =
      R"({"data":[{"n":"DC2","v":"1","cr":"i1","t":"dc","hasdatarows":"no"},{"n":"qvp_recid2","v":"0","r":"1","t":"s"},)"
      R"({"n":"lineno","v":"10","r":"1","t":"s"}]})";
  // Without the fill the grid is a single row with its line number 10, and no header part is
  // answered.
  EXPECT_EQ(Body(Quick("LoadDCCombos", "true~~dc2`fga~", "dcname=\"dc2\" nofill=\"T\"")), unfilled);
  EXPECT_EQ(Body(Quick("LoadDCCombos", "true~~dc2`fga~", "dcname=\"dc2\" nofill=\"t\"")),
            "{\"data\":[" + Header("3.00") + "," + kCustomers + "]}");
  // A record id other than 0 marks the record as saved, and the fill grid must not run over it
  // although the descriptor lists it.
  const std::string saved = Quick("LoadDCCombos", "true~~dc2`fga~", "dcname=\"dc2\"",
                                   "<qvp_recid1>101</qvp_recid1><docno>A-1</docno>");
  EXPECT_EQ(saved.find("Alpha"), std::string::npos) << saved;
  // A DC with items of its own in the DC field list, matched exactly.
  EXPECT_EQ(Body(Quick("LoadDCCombos", "true~~~dc2`item,dc21`qty", "dcname=\"dc2\"")), unfilled);
  // "dc1" is in a fill-grid list naming dc12 only. A header DC answers its
  // computed fields, without the drop-downs of the normal load.
  const std::string dc1 = Quick("LoadDCCombos", "true~remarks~dc12`fga~", "dcname=\"dc1\"", "<remarks>hi</remarks>");
  EXPECT_TRUE(Keyed(dc1) && Timed(dc1)) << dc1;
  // No grid rows were sent, so the total is 0.00. The remarks value is listed and sent, yet it is
  // not answered because it is not computed.
  EXPECT_EQ(Body(dc1), "{\"data\":[" + Header("0.00") + "]}") << dc1;

  struct Case {
    std::string wsflds, attributes, session, message;
    bool timed;
  };
  // The flag is checked even when the fill-grid list is right. Entry dc21 does not count for dc2.
  // In the last case dc9 is listed and so gets past the list check, and is refused only when the
  // form turns out to have no such DC; like the access refusal, that answer carries the timing
  // fragment.
  const Case cases[] = {
      {"true~~~", "dcname=\"dc2\"", "fs1", "No autofill/autofield for quick dc load...", false},
      {"true~~~dc21`item", "dcname=\"dc2\"", "fs1", "No autofill/autofield for quick dc load...", false},
      {"~~dc2`fga~", "dcname=\"dc2\"", "fs1", kInvalid, false},
      {"true~~dc2`fga~", "", "fs1", "dcname tag not specified in call to webservice LoadDCCombos", false},
      {"true~~dc2`fga~", "dcname=\"dc2\"", "fs3", kNoAccess, true},
      {"true~~dc9`fga~", "dcname=\"dc9\"", "fs1", "DC 9 is not a DC of this form", true},
  };
  for (const Case& c : cases) {
    const std::string answer = Quick("LoadDCCombos", c.wsflds, c.attributes, "", c.session);
    EXPECT_EQ(Body(answer), R"({"error":[{"msg":")" + c.message + R"("}]})") << c.wsflds;
    EXPECT_EQ(Timed(answer), c.timed) << answer;
  }
}

TEST_P(NexoTStructQuickGridsE2E, QuickGridRowsAnswerTheNewRowAndTheDependentsAlone) {
  const std::string rows = ItemRows({"bolt:2", "nut:5"});
  // The count is 3 but only row 3 is written: its record id and its line number 3 * 10. The total
  // stays 7.00 because the new row has no quantity yet.
  const std::string row3 =
      "{\"data\":[" + Header("7.00") +
      R"(,{"n":"DC2","v":"3","t":"dc","hasdatarows":"yes"},{"n":"qvp_recid2","v":"0","r":"3","t":"s"},)"
      R"({"n":"lineno","v":"30","r":"3","t":"s"}]})";
  // The field lists do not narrow the result: line number 30 is answered whether the descriptor
  // lists docno alone or names lineno under dc2.
  for (const std::string wsflds : {"true~docno~~", "true~~~dc2`lineno,dc1`remarks"}) {
    const std::string added = Quick("AddGridRowValues", wsflds, "recordid=\"0\" dcname=\"2\" rowno=\"3\"", rows);
    EXPECT_TRUE(Keyed(added)) << added;
    EXPECT_FALSE(Timed(added)) << added;
    EXPECT_EQ(Body(added), row3) << wsflds;
  }
  // The client's copy of the form decides nothing that runs: its line
  // number of 99 a row is not computed.
  const std::string copy = "<root><fdord wsflds=\"true~~~\"/><dc2 cat=\"dc\"><a1>dc2</a1><a3>2</a3><a6>True</a6></dc2>"
                           "<lineno cat=\"field\" dcno=\"2\"><a1>lineno</a1><a3>Numeric</a3><a4>4</a4><a5>0</a5>"
                           "<a6>calculate</a6><a13>activerow * 99</a13></lineno></root>";
  // Had the client's expression run, row 3 would show 3 * 99 = 297 instead of 30.
  EXPECT_EQ(Body(Call("AddGridRowValues", {{"xml", Request("transid=\"fdord\" recordid=\"0\" dcname=\"2\" rowno=\"3\"", rows)},
                                           {"sxml", copy}})),
            row3);
  // The client sends the grid as it is after the deletion, so only the nut row is left and the
  // total falls from 7.00 to 5.00. The answer holds the header alone.
  const std::string deleted = Quick("DeleteGridRowValues", "true~~~", "recordid=\"0\" frameno=\"2\"", ItemRows({"nut:5"}));
  EXPECT_FALSE(Timed(deleted)) << deleted;
  EXPECT_EQ(Body(deleted), "{\"data\":[" + Header("5.00") + "]}");

  struct Case {
    std::string operation, wsflds, request, session, message;
  };
  // A refused descriptor reports 0 although the request says row 3, which shows that it is checked
  // before rowno is read. For the deletion a missing frameno reads as DC 0, and a rowno may be
  // left out, as above, but must be a number when given.
  const Case cases[] = {
      // The new row's failures carry its number, 0 before it is read.
      {"AddGridRowValues", "true~~~", "<root qvpapp=\"proj\"/>", "", "Sessionid not specified in AddGridRowValues 0"},
      {"AddGridRowValues", "~~~", "recordid=\"0\" dcname=\"2\" rowno=\"3\"", "fs1", kInvalid + " 0"},
      {"AddGridRowValues", "true~~~", "recordid=\"0\" dcname=\"9\" rowno=\"4\"", "fs1", "DC 9 is not a DC of this form 4"},
      {"AddGridRowValues", "true~~~", "recordid=\"0\" dcname=\"2\" rowno=\"4\"", "fs3", kNoAccess + " 4"},
      {"DeleteGridRowValues", "true~~~", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fdord\"/>", "",
       "recordid tag not specified in call to webservice DeleteGridRowValues"},
      {"DeleteGridRowValues", "true", "recordid=\"0\" frameno=\"2\"", "fs1", kInvalid},
      {"DeleteGridRowValues", "true~~~", "recordid=\"0\"", "fs1", "DC 0 is not a DC of this form"},
      {"DeleteGridRowValues", "true~~~", "recordid=\"0\" frameno=\"2\" rowno=\"x\"", "fs1", "'x' is not a valid integer value"},
      {"DeleteGridRowValues", "true~~~", "recordid=\"0\" frameno=\"2\"", "fs3", kNoAccess},
  };
  for (const Case& c : cases) {
    const std::string request = c.session.empty() ? c.request : Request("transid=\"fdord\" " + c.request, "", c.session);
    EXPECT_EQ(Call(c.operation, {{"xml", request}, {"sxml", "<root><fdord wsflds=\"" + c.wsflds + "\"/></root>"}}),
              R"({"error":[{"msg":")" + c.message + R"("}]})")
        << c.operation << " " << c.request;
  }
}

TEST_P(NexoTStructQuickGridsE2E, QuickFillGridRunsTheFillGridOrWritesThePickedRows) {
  const std::string rows = ItemRows({"bolt:2", "nut:5"});
  // An empty GridList asks the server to run the fill grid's query; one with rows supplies the
  // picked rows instead.
  const std::string ran = Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fga\"", "<GridList/>" + rows);
  EXPECT_TRUE(Keyed(ran) && Timed(ran)) << ran;
  // The client's bolt and nut rows are replaced, not added to: the total is 3.00, not 10.00.
  EXPECT_EQ(Body(ran), "{\"data\":[" + Header("3.00") + "," + kCustomers + "]}");
  // A run that yields no rows still answers the DC.
  EXPECT_EQ(Body(Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fge\"", "<GridList/>")),
            "{\"data\":[" + Header("0.00") + R"(,{"n":"DC2","v":"1","cr":"d*","t":"dc","hasdatarows":"no"}]})");

  // The upper-case ITEM and the apostrophe are deliberate: cell names match in any case, and the
  // quote has to come through unchanged.
  const std::string picked =
      "<GridList><r><ITEM>pick 1</ITEM><qty>10</qty></r><r><item>pick' 2</item><qty>20</qty></r></GridList>";
  // Appending after the two rows the client shows: only the new rows, as
  // the client's rows 1 and 2 after its own.
  const std::string appended =
      Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fgp\" noofrows=\"2\"", rows + picked);
  // The total covers all four rows, 2 + 5 + 10 + 20 = 37.00. The new rows are really rows 3 and 4,
  // as "cr" and the line numbers 30 and 40 show, while their "r" counts from 1 again.
  EXPECT_EQ(Body(appended),
            "{\"data\":[" + Header("37.00") +
                R"(,{"n":"DC2","v":"2","cr":"i3,i4","t":"dc","hasdatarows":"yes"},)"
                R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"qvp_recid2","v":"0","r":"2","t":"s"},)"
                R"({"n":"item","v":"pick 1","r":"1","t":"s"},{"n":"qty","v":"10.00","r":"1","t":"s"},)"
                R"({"n":"lineno","v":"30","r":"1","t":"s"},{"n":"item","v":"pick' 2","r":"2","t":"s"},)"
                R"({"n":"qty","v":"20.00","r":"2","t":"s"},{"n":"lineno","v":"40","r":"2","t":"s"}]})");
  // Initialising: the picked rows alone; the default rule writes over from
  // row 1 and keeps the rest; on one row holding data nothing is filled.
  const std::string five = ItemRows({"a:1", "b:1", "c:1", "d:1", "e:1"});
  EXPECT_EQ(GridValues(Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fgi\"", five + picked), "item"),
            "1:pick 1|2:pick' 2");
  // Two picked rows overwrite a and b, and c stays as row 3. With fgi above, five client rows
  // shrink to the two picked ones.
  EXPECT_EQ(GridValues(Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fgo\"", ItemRows({"a:1", "b:1", "c:1"}) + picked),
                       "item"),
            "1:pick 1|2:pick' 2|3:c");
  const std::string kept = Quick("DoFillGridValues", "true~~~", "frameno=\"2\" fgname=\"fgo\"", ItemRows({"a:1"}) + picked);
  EXPECT_TRUE(Timed(kept)) << kept;
  // "*$*" parts the fragments of an answer, so its absence means that no form data follows the
  // timing fragment.
  EXPECT_EQ(kept.find("*$*"), std::string::npos) << kept;

  struct Case {
    std::string wsflds, attributes, children, session, message;
    bool timed;
  };
  // A missing target DC is refused without the timing fragment, a missing GridList with it. In the
  // last case the access refusal is the answer even though noofrows is empty.
  const Case cases[] = {
      {"~~~", "frameno=\"2\" fgname=\"fga\"", "<GridList/>", "fs1", kInvalid, false},
      {"true~~~", "fgname=\"fga\"", "<GridList/>", "fs1", "Target DC tag not specified in call to webservice DoFillGridValues",
       false},
      {"true~~~", "frameno=\"2\" fgname=\"fga\"", "", "fs1", "GridList not specified in call to webservice DoFillGridValues",
       true},
      {"true~~~", "frameno=\"2\" fgname=\"nosuch\"", picked, "fs1", "DC 2 has no fill grid 'nosuch'", true},
      {"true~~~", "frameno=\"two\" fgname=\"fga\"", picked, "fs1", "'two' is not a valid integer value", true},
      {"true~~~", "frameno=\"2\" fgname=\"fga\" noofrows=\"\"", picked, "fs3", kNoAccess, true},
  };
  for (const Case& c : cases) {
    const std::string answer = Quick("DoFillGridValues", c.wsflds, c.attributes, c.children, c.session);
    EXPECT_EQ(Body(answer), R"({"error":[{"msg":")" + c.message + R"("}]})") << c.attributes;
    EXPECT_EQ(Timed(answer), c.timed) << answer;
  }
}

TEST_P(NexoTStructQuickGridsE2E, SpreadsheetRowsBecomeTheGridsFirstRows) {
  // Five rows on the client, three imported: cells by name in any case, an
  // empty cell recomputed, a date of 1900 or earlier stored empty.
  const std::string imported = Quick(
      "DoExcelImportValues", "true~~~", "frameno=\"2\"",
      ItemRows({"a:1", "b:1", "c:1", "d:1", "e:1"}) +
          "<GridList><r><item>x</item><QTY>3</QTY></r><r><Item> y </Item><shipdate>31/12/1900</shipdate></r>"
          "<r><shipdate>01/01/1901</shipdate></r></GridList>");
  EXPECT_TRUE(Keyed(imported) && Timed(imported)) << imported;
  std::string recids;
  // The record ids of all five rows come before the first cell value, including those of rows the
  // import did not touch.
  for (int r = 1; r <= 5; ++r) recids += R"({"n":"qvp_recid2","v":"0","r":")" + std::to_string(r) + R"(","t":"s"},)";
  // The total is 3 + 1 + 1 + 1 + 1 = 7.00, as rows without a qty cell keep the client's 1. Item "
  // y " is trimmed, and row 2 has no ship date because 31/12/1900 is stored empty, while one day
  // later in row 3 is kept. Only the imported rows 1 to 3 get a line number; d and e come back as
  // sent.
  EXPECT_EQ(Body(imported),
            "{\"data\":[" + Header("7.00") + R"(,{"n":"DC2","v":"5","cr":"i1,i2,i3","t":"dc","hasdatarows":"yes"},)" +
                recids +
                R"({"n":"item","v":"x","r":"1","t":"s"},{"n":"qty","v":"3.00","r":"1","t":"s"},)"
                R"({"n":"lineno","v":"10","r":"1","t":"s"},{"n":"item","v":"y","r":"2","t":"s"},)"
                R"({"n":"qty","v":"1.00","r":"2","t":"s"},{"n":"lineno","v":"20","r":"2","t":"s"},)"
                R"({"n":"item","v":"c","r":"3","t":"s"},{"n":"qty","v":"1.00","r":"3","t":"s"},)"
                R"({"n":"lineno","v":"30","r":"3","t":"s"},{"n":"shipdate","v":"01/01/1901","r":"3","t":"s"},)"
                R"({"n":"item","v":"d","r":"4","t":"s"},{"n":"qty","v":"1.00","r":"4","t":"s"},)"
                R"({"n":"item","v":"e","r":"5","t":"s"},{"n":"qty","v":"1.00","r":"5","t":"s"}]})");
  // No rows: the timing fragment alone.
  const std::string none = Quick("DoExcelImportValues", "true~~~", "frameno=\"2\"", "<GridList/>");
  EXPECT_TRUE(Timed(none)) << none;
  EXPECT_EQ(none.find("*$*"), std::string::npos) << none;

  const std::string invalid = "Quick DoExcelImportValues Structure XML not valid...";
  const std::string row = "<GridList><r><item>x</item></r></GridList>";
  struct Case {
    std::string sxml, attributes, children, session, message;
    bool timed;
  };
  // The descriptor is checked first: with both it and frameno missing, the descriptor is reported.
  // An empty frameno counts as given and then fails as a number, with the timing fragment. The
  // per-DC field list is read as well, so "dcx" is refused although the target is dc2.
  const Case cases[] = {
      {"", "frameno=\"2\"", row, "fs1", invalid, false},
      {"<root><fdord/></root>", "frameno=\"2\"", row, "fs1", invalid, false},
      {"<root><fdord wsflds=\"~~~\"/></root>", "frameno=\"2\"", row, "fs1", invalid, false},
      {"", "", row, "fs1", invalid, false},
      {"<root><fdord wsflds=\"true~~~\"/></root>", "", row, "fs1",
       "Target DC tag not specified in call to webservice DoFillGridValues", false},
      {"<root><fdord wsflds=\"true~~~\"/></root>", "frameno=\"\"", row, "fs1", "'' is not a valid integer value", true},
      {"<root><fdord wsflds=\"true~~~\"/></root>", "frameno=\"2\"", "", "fs1",
       "GridList not specified in call to webservice DoExcelImportValues", true},
      {"<root><fdord wsflds=\"true~~~dcx`item\"/></root>", "frameno=\"2\"", row, "fs1", "'x' is not a valid integer value",
       true},
      {"<root><fdord wsflds=\"true~~~\"/></root>", "frameno=\"2\"",
       "<GridList><r><shipdate>no date</shipdate></r></GridList>", "fs1", "'no date' is not a valid date", true},
      {"<root><fdord wsflds=\"true~~~\"/></root>", "frameno=\"2\"", row, "fs3", kNoAccess, true},
  };
  for (const Case& c : cases) {
    // Built with Call rather than Quick because the cases also vary the structure itself: none at
    // all, or a header without a descriptor.
    const std::string answer = Call(
        "DoExcelImportValues", {{"xml", Request("transid=\"fdord\" " + c.attributes, c.children, c.session)}, {"sxml", c.sxml}});
    EXPECT_EQ(Body(answer), R"({"error":[{"msg":")" + c.message + R"("}]})") << c.sxml << " " << c.attributes;
    EXPECT_EQ(Timed(answer), c.timed) << answer;
  }
}

// A TEST_P body runs only for the parameters its suite is instantiated with; here those are the
// test engines.
QV_ON_EVERY_ENGINE(NexoTStructQuickGridsE2E);

}  // namespace
}  // namespace qv::testing
