// The quick dependents end to end through qvhost, on every test engine: the
// order form fqdep — a select field with a filled, a computed and a picked
// dependent, and an item grid with a computed column — in the client's copy
// with the quick-path descriptor.
#include <gtest/gtest.h>

#include <string>

#include "services/form/FormHostTest.h"
#include "services/form/QuickFormFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// validrow: the expression of the grid's "validrow2" field.
std::string DepForm(const std::string& validrow = "{F}", const std::string& lineamt = "qty * 2") {
  // The customer's a58 drives most tests here. In this form its first letter goes with how the
  // dependent gets its value: f with the filled custcity, e with the calculated remarks and city2,
  // s with the selected status. The status field carries an empty a58 and docno none at all, a
  // difference the refusal cases rely on. The lineamt and validrow arguments are pasted into the
  // XML unescaped, so an expression holding "<" or "&" would break the form.
  std::string xml =
      "<root tree=\"\" primaryfield=\"docno\"><fqdep cat=\"tstruct\"><a1>fqdep</a1><a2>Order</a2></fqdep>"
      "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
      "<docno cat=\"field\"><a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
      "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></docno>"
      "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
      "<a6>select</a6><a7><a26 table=\"fdcust\">custname</a26>"
      "<a22>select fdcustid, custname, city from fdcust order by custname</a22></a7>"
      "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17><a58>fcustcity,eremarks,sstatus,ecity2</a58></customer>"
      "<custcity cat=\"field\"><a1>custcity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
      "<a6>fill</a6><a7><a27>customer</a27><a28>city</a28></a7><a9>True</a9><a12>True</a12><a15>True</a15>"
      "</custcity>"
      "<remarks cat=\"field\"><a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>"
      "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>custcity</a13></remarks>"
      "<status cat=\"field\"><a1>status</a1><a2>Status</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
      "<a6>select</a6><a7><a22>select custname from fdcust order by custname</a22></a7>"
      "<a9>True</a9><a12>True</a12><a15>True</a15><a58></a58></status>"
      "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>fditems</a5><a6>True</a6></dc2>"
      "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
      "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></item>"
      "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
      "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15><a58>elineamt</a58></qty>"
      "<lineamt cat=\"field\"><a1>lineamt</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
      "<a6>calculate</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15><a13>" + lineamt + "</a13></lineamt>"
      "<city2 cat=\"field\"><a1>city2</a1><a2>Ship to</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
      "<a6>calculate</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15><a13>custcity</a13></city2>"
      "<validrow2 cat=\"field\"><a1>validrow2</a1><a2>Valid</a2><a3>Character</a3><a4>1</a4><a5>0</a5>"
      "<a6>calculate</a6><a7/><a9>False</a9><a12>False</a12><a15>True</a15><a13>" + validrow + "</a13></validrow2>"
      "</root>";
  WithDcNumbers(xml);
  return xml;
}

// Two definitions of the form are in play: the one stored on the server and the one a client sends
// as sxml. The tests let them differ on purpose, so that an answer shows which of the two was
// used.
class QuickDependentsE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so without this
    // check the form would be stored on a fixture that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    // The lambda overwrites the text it is handed, so the content of fsord.xml plays no part in
    // the definition that gets stored.
    StoreForm("fqdep", "fsord.xml", [](std::string& xml) { xml = DepForm(); });
  }
  // The client's copy computes the line amount its own way: only the
  // stored definition runs.
  static std::string Client(const std::string& wsflds) {
    // With qty 5 the stored "qty * 2" gives 10.00, while this copy would give 15.00, so a line
    // amount in an answer tells which definition was run.
    std::string xml = DepForm("{F}", "qty * 3");
    // Only the six characters "<fqdep" are replaced, so the cat attribute stays behind the new
    // wsflds. If the tag were not found, replace would throw std::out_of_range.
    xml.replace(xml.find("<fqdep cat"), 6, "<fqdep wsflds=\"" + wsflds + "\"");
    return xml;
  }
  // The request is for a new record (recordid 0), which is why the record ids in the answers are
  // "0". The descriptor and the session have working defaults, so a failure case can change one of
  // them and leave the rest valid.
  std::string Dependents(const std::string& attributes, const std::string& values,
                         const std::string& wsflds = "true~docno~~", const std::string& session = "fs1") {
    return Call("GetDepentendFieldValues",
                {{"xml", Request("transid=\"fqdep\" recordid=\"0\" " + attributes, values, session)},
                 {"sxml", Client(wsflds)}});
  }
  // City and remarks are sent empty, so any value they have in an answer was produced by the call.
  // The status is sent filled, so an answer can show whether it was kept or emptied. The customer
  // goes in as raw element text: double quotes are fine there, "&" or "<" would not be.
  static std::string Header(const std::string& customer) {
    return "<docno>N-1</docno><customer>" + customer + "</customer><custcity></custcity><remarks></remarks>"
           "<status>Alpha Stores</status>";
  }
};

// Four calls follow the same dependents under different input: a changed customer, the same
// through the fast service, an emptied customer, and rows in the grid. The last call changes qty
// in row 2 instead: 5 * 2 gives lineamt 10.00 for that row alone, and row 1 is not answered
// although it was sent.
TEST_P(QuickDependentsE2E, AChangedFieldAnswersItsDCOnceAndWhatItFillsComputesAndClears) {
  const std::string answer = Dependents("field=\"customer\"", Header("Beta \"Traders\""));
  // The timing fragment is checked on the raw answer, because the text that Body returns for the
  // comparisons below no longer holds it.
  EXPECT_NE(answer.find("#$#{\"timetaken\":[{\"total\":\""), std::string::npos) << answer;
  // Order matters here: custcity is first filled with Delhi, then remarks is calculated from it.
  // Calculated first, remarks would have come out empty, as the request sends no city. The status
  // keeps the value sent, and city2 is absent because no grid row was sent and validrow2 is "{F}".
  EXPECT_EQ(Body(answer),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"custcity","v":"Delhi","r":"0","t":"s"},{"n":"remarks","v":"Delhi","r":"0","t":"s"},)"
            R"({"n":"status","v":"Alpha Stores","r":"0","idcol":"no","id":"0","oldid":"0","t":"c"}]})");
  // The fast twin takes the same road.
  EXPECT_EQ(Body(Call("FastGetDepentendFieldValues",
                      {{"xml", Request("transid=\"fqdep\" recordid=\"0\" field=\"customer\"", Header("Beta \"Traders\""))},
                       {"sxml", Client("true~docno~~")}})),
            Body(answer));
  // Emptied: the picked dependent without an expression is emptied with it.
  EXPECT_EQ(Body(Dependents("field=\"customer\"", Header(""))),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"custcity","v":"","r":"0","t":"s"},{"n":"remarks","v":"","r":"0","t":"s"},)"
            R"({"n":"status","v":"","r":"0","idcol":"no","id":"0","oldid":"0","t":"c"}]})");
  // A grid column that depends on the field: every row of the grid.
  EXPECT_EQ(Body(Dependents("field=\"customer\"",
                            Header("Beta \"Traders\"") + "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                                        "<item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>")),
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"custcity","v":"Delhi","r":"0","t":"s"},{"n":"remarks","v":"Delhi","r":"0","t":"s"},)"
            R"({"n":"status","v":"Alpha Stores","r":"0","idcol":"no","id":"0","oldid":"0","t":"c"},)"
            R"({"n":"DC2","v":"2","t":"dc","hasdatarows":"yes"},)"
            R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"qvp_recid2","v":"0","r":"2","t":"s"},)"
            R"({"n":"city2","v":"Delhi","r":"1","t":"s"},{"n":"city2","v":"Delhi","r":"2","t":"s"}]})");
  // A grid column: only its row, with the column computed from it.
  EXPECT_EQ(Body(Dependents("field=\"qty\" activerow=\"2\"",
                            Header("Alpha Stores") + "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                                     "<item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>")),
            R"({"data":[{"n":"DC2","v":"2","t":"dc","hasdatarows":"yes"},)"
            R"({"n":"qvp_recid2","v":"0","r":"2","t":"s"},{"n":"lineamt","v":"10.00","r":"2","t":"s"}]})");
}

// The customer lists city2, a grid column, as a dependent, but these requests send no grid rows.
// Whether a first row is made for it then hangs on the validrow2 expression of the stored form.
TEST_P(QuickDependentsE2E, AnEmptyDependentGridIsWrittenOnlyWhenItsValidRowSaysSo) {
  // The text stops before the closing "]}", so that it can be ended at once or continued with the
  // DC2 entries.
  const std::string header =
      R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
      R"({"n":"custcity","v":"Delhi","r":"0","t":"s"},{"n":"remarks","v":"Delhi","r":"0","t":"s"},)"
      R"({"n":"status","v":"Alpha Stores","r":"0","idcol":"no","id":"0","oldid":"0","t":"c"})";
  EXPECT_EQ(Body(Dependents("field=\"customer\"", Header("Beta \"Traders\""))), header + "]}");
  // Only the stored form changes to "{T}"; the copy from Client still says "{F}". The different
  // answer below therefore comes from the stored expression.
  StoreForm("fqdep", "fsord.xml", [](std::string& xml) { xml = DepForm("{T}"); });
  // The grid now has one row, number 1 with record id 0, and it carries only the dependent city2.
  // The validrow2 field decides about the row but is not answered itself.
  EXPECT_EQ(Body(Dependents("field=\"customer\"", Header("Beta \"Traders\""))),
            header + R"(,{"n":"DC2","v":"1","t":"dc","hasdatarows":"yes"},)"
                     R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"city2","v":"Delhi","r":"1","t":"s"}]})");
}

// Two steps are chained: the customer fills custcity, and the grid query then selects by that
// city. The request sends custcity empty, so the row for Delhi can only appear if the query sees
// the newly filled value.
TEST_P(QuickDependentsE2E, AFillGridDependentFillsItsGridAgain) {
  // Applied to both the stored form and the client's copy, so that the fill grid and the shortened
  // dependents list are the same in both.
  const auto withFillGrid = [](std::string& xml) {
    // This text must match the a58 in DepForm exactly, or the replace below throws. The new list
    // drops remarks, status and city2, so the first two are missing from the answer; city2 still
    // appears, as a column of the refilled grid.
    const std::string deps = "<a58>fcustcity,eremarks,sstatus,ecity2</a58>";
    xml.replace(xml.find(deps), deps.size(), "<a58>fcustcity,gdc2</a58>");
    // The query's aliases item and qty are the names that a7 maps to the grid's columns. Since
    // fdcustid is used as the quantity, the expected numbers follow from the customer's id: id 2
    // gives qty 2.00 and lineamt 4.00, where the client's own expression would give 6.00.
    xml.insert(xml.rfind("</root>"),
               "<fga cat=\"fillgrid\"><a4>Customers</a4><a5>select custname as item, fdcustid as qty from fdcust "
               "where city = :custcity order by fdcustid</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty></a7>"
               "<a9>False</a9></fga>");
  };
  StoreForm("fqdep", "fsord.xml", [&](std::string& xml) {
    xml = DepForm();
    withFillGrid(xml);
  });
  // The third part of the descriptor pairs the grid dc2 with its fill grid fga, the element that
  // withFillGrid adds to this copy on the next line.
  std::string client = Client("true~docno~dc2`fga~");
  withFillGrid(client);
  const std::string answer =
      Body(Call("GetDepentendFieldValues",
                {{"xml", Request("transid=\"fqdep\" recordid=\"0\" field=\"customer\" dcname=\"dc1,dc2\"",
                                 Header("Beta \"Traders\""))},
                 {"sxml", client}}));
  // The grid's rows from the query on the new city, its columns computed
  // by the stored definition.
  EXPECT_EQ(answer,
            R"({"data":[{"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
            R"({"n":"custcity","v":"Delhi","r":"0","t":"s"},)"
            R"({"n":"DC2","v":"1","cr":"d*,i1","t":"dc","hasdatarows":"yes"},)"
            R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"item","v":"Beta ^^dqTraders^^dq","r":"1","t":"s"},)"
            R"({"n":"qty","v":"2.00","r":"1","t":"s"},{"n":"lineamt","v":"4.00","r":"1","t":"s"},)"
            R"({"n":"city2","v":"Delhi","r":"1","t":"s"},{"n":"validrow2","v":"F","r":"1","t":"s"}]})");
}

// A grid column whose pop-up DC hangs at one of its dependents: the DC is
// filled again for the edited row.
TEST_P(QuickDependentsE2E, APopUpDCAtADependentIsFilledForTheParentRow) {
  // Turns the order form into one with a pop-up: item gets the dependents dc3 and lotbtn, and dc3
  // names dc2 as its parent, item as the field it takes over and lotbtn as the field it hangs at.
  const auto withLots = [](std::string& xml) {
    // The line break and the two spaces are part of the match, so this depends on the layout of
    // fdord.xml. If the file is indented differently, find fails and the replace throws.
    const std::string item = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </item>";
    xml.replace(xml.find(item), item.size(),
                "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15><a58>ddc3,elotbtn</a58></item>"
                "<lotbtn cat=\"field\"><a1>lotbtn</a1><a2>Lots</a2><a3>Character</a3><a4>1</a4><a5>0</a5>"
                "<a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15></lotbtn>");
    // The query returns only lot, one row for each customer. The value of sub3_item is not among
    // its columns, so the "bolt" expected there has to come from the parent row's item.
    xml.insert(xml.rfind("</root>"),
               "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lots</a2><a3>3</a3><a5>fdlots</a5><a6>True</a6><a17>True</a17>"
               "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>item</a20><a21>lotbtn</a21>"
               "<a24 firm=\"t\"><s>select city as lot from fdcust order by fdcustid</s></a24></a9></dc3>"
               "<sub3_item cat=\"field\"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>"
               "<lot cat=\"field\"><a1>lot</a1><a2>Lot</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></lot>");
    WithDcNumbers(xml);
  };
  // Unlike the other tests, this one edits the form file's own text, and it stores under fdord, so
  // the fqdep form from SetUp is left as it was.
  StoreForm("fdord", "formdata/fdord.xml", withLots);
  std::string client = TestDataText("/formdata/fdord.xml");
  withLots(client);
  client.replace(client.find("<fdord cat"), 6, "<fdord wsflds=\"true~docno~~\"");
  const std::string answer =
      Body(Call("GetDepentendFieldValues",
                {{"xml", Request("transid=\"fdord\" recordid=\"0\" field=\"item\" activerow=\"1\"",
                                 "<docno>N</docno><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>")},
                 {"sxml", client}}));
  // The item's a58 names dc3 before lotbtn, yet the answer has the parent grid with lotbtn first
  // and the pop-up DC after it. Only the beginning is compared as a whole; the pop-up's rows are
  // searched for below.
  EXPECT_TRUE(answer.starts_with(R"({"data":[{"n":"DC2","v":"1","t":"dc","hasdatarows":"yes"},)"
                                 R"({"n":"qvp_recid2","v":"0","r":"1","t":"s"},{"n":"lotbtn","v":"","r":"1","t":"s"},)"
                                 R"({"n":"DC3","v":"2","t":"dc","hasdatarows":"yes"},)"))
      << answer;
  // Both lots of the row's pop-up DC, under the parent row's item.
  for (const char* row : {R"({"n":"qvp_recid3","v":"0","r":"1","t":"s"},{"n":"sub3_item","v":"bolt","r":"1","t":"s"})",
                          R"({"n":"sub3_item","v":"bolt","r":"2","t":"s"},{"n":"lot","v":"Delhi","r":"2","t":"s"})"})
    EXPECT_NE(answer.find(row), std::string::npos) << answer;
}

// The cases differ in how far a call gets: an empty answer, a refusal made from the client's copy
// or the request alone, or an error found once the project is open.
TEST_P(QuickDependentsE2E, WhatTheClientsCopySaysDecidesBeforeAnythingOpens) {
  struct Case {
    std::string attributes, wsflds, session, body;
  };
  // The text breaks off inside the msg value, so each case supplies the message together with the
  // closing quote and brackets.
  const std::string error = R"({"error":[{"msg":")";
  // A field with no a58 and a field with an empty one end differently: docno gives an empty body,
  // status gives an error. A descriptor is refused both when its first part is empty and when it
  // is just "true" without the other parts.
  const Case cases[] = {
      // Nothing of the call's own: a field without a58, one the form lacks.
      {"field=\"docno\"", "true~docno~~", "fs1", ""},
      {"field=\"nosuch\"", "true~docno~~", "fs1", ""},
      // Refused before the project opens: "*$*" and the error alone.
      {"field=\"status\"", "true~docno~~", "fs1", "*$*" + error + R"(No Dependant field to refresh..."}]})"},
      {"field=\"customer\"", "~docno~~", "fs1", "*$*" + error + R"(Quick dc load Structure XML not valid..."}]})"},
      {"field=\"customer\"", "true", "fs1", "*$*" + error + R"(Quick dc load Structure XML not valid..."}]})"},
      {"", "true~docno~~", "fs1",
       "*$*" + error + R"(field tag not specified in call to webservice GetDepentendFieldValues"}]})"},
      // After it: the timing fragment first.
      {"field=\"customer\"", "true~docno~~", "fs3", error + R"(User does not have access to this structure..."}]})"},
      {"field=\"customer\" activerow=\"x\"", "true~docno~~", "fs1", error + R"('x' is not a valid integer value"}]})"},
  };
  for (const Case& c : cases) {
    const std::string answer = Dependents(c.attributes, Header("Alpha Stores"), c.wsflds, c.session);
    // The "*$*" prefix of the expected body selects the check. These answers are compared raw and
    // in full, which also proves that they carry no timing fragment. The other cases, including
    // those with an empty body, must contain one.
    if (c.body.starts_with("*$*")) {
      EXPECT_EQ(answer, c.body) << c.attributes << " " << c.wsflds;
    } else {
      EXPECT_TRUE(answer.find("{\"timetaken\"") != std::string::npos) << answer;
      EXPECT_EQ(Body(answer), c.body) << c.attributes << " " << c.wsflds;
    }
  }
}

// TEST_P bodies run only for the parameters their suite is instantiated with, so a new test in
// this suite is covered by this line, while a new fixture class needs its own.
QV_ON_EVERY_ENGINE(QuickDependentsE2E);

}  // namespace
}  // namespace qv::testing
