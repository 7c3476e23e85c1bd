// GetDepentendFieldValues end to end through qvhost, on every test engine:
// the order form fsdep — a select field with a filled and a calculated
// dependent, a search field, and an item grid with a calculated column.
#include <gtest/gtest.h>

#include <string>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

// The form is kept as text so that each test can edit it by find and replace. The field nodes name
// no DC; their place after a dc node is the only link to it here, so a moved field changes its DC.
// In a58 the first letter tells how the dependent gets its value: f fills it from the chosen
// source row, e computes its a13 expression. So "fcustcity,eremarks" on customer first takes the
// city of the chosen customer, then computes remarks, whose expression is custcity. The text of
// a58 and the closing root tag are search targets further down and must stay as written.
const char* const kDepForm =
    "<root tree=\"\" primaryfield=\"docno\"><fsdep cat=\"tstruct\"><a1>fsdep</a1><a2>Order</a2></fsdep>"
    "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
    "<docno cat=\"field\"><a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></docno>"
    "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
    "<a6>select</a6><a7><a26 table=\"fdcust\">custname</a26>"
    "<a22>select fdcustid, custname, city from fdcust order by custname</a22></a7>"
    "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17><a58>fcustcity,eremarks</a58></customer>"
    "<custcity cat=\"field\"><a1>custcity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
    "<a6>fill</a6><a7><a27>customer</a27><a28>city</a28></a7><a9>True</a9><a12>True</a12><a15>True</a15></custcity>"
    "<remarks cat=\"field\"><a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>"
    "<a6>to be calculated</a6><a7/><a9>True</a9><a12>True</a12><a13>custcity</a13></remarks>"
    "<picked cat=\"field\"><a1>picked</a1><a2>Picked</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
    "<a6>select</a6><a7><a22>select custname, city from fdcust {dynamicfilter custname~Name} order by custname</a22></a7>"
    "<a9>True</a9><a12>False</a12><a15>True</a15><a58>estatus</a58></picked>"
    "<status cat=\"field\"><a1>status</a1><a2>Status</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
    "<a6>to be calculated</a6><a7/><a9>True</a9><a12>True</a12><a13>picked</a13></status>"
    "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>fditems</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
    "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></item>"
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
    "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15><a58>elineamt</a58></qty>"
    "<lineamt cat=\"field\"><a1>lineamt</a1><a2>Line</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
    "<a6>to be calculated</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15><a13>qty * 2</a13></lineamt>"
    "</root>";

// Each test stores the form it needs, posts the field values a client would hold on screen, and
// compares the answer's body. The posted record id is 0 in these calls, so what is computed comes
// from the posted values and from the fdcust table, not from a stored order.
class DependentsE2E : public FormHostTest {
 protected:
  // A skip or fatal failure in the base SetUp only leaves that function, so it has to be asked for
  // here before the form is stored. The edit ignores the text of fsord.xml and puts kDepForm in
  // its place.
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fsdep", "fsord.xml", [](std::string& xml) { xml = kDepForm; });
  }
  // The attributes are added to the request's root and the values become its child nodes. The op
  // parameter lets the same request go to the fast twin of the operation.
  std::string Dependents(const std::string& attributes, const std::string& values,
                         const std::string& session = "fs1", const std::string& op = "GetDepentendFieldValues") {
    return Body(Call(op, {{"xml", Request("transid=\"fsdep\" recordid=\"0\" " + attributes, values, session)},
                          {"sxml", ""}}));
  }
  // The state right after a user picks customer 2: the new id and name are there, while custcity
  // and remarks are still blank. A Delhi in the answer therefore comes from the server's fill. The
  // name holds double quotes, which the answers write as ^^dq.
  static std::string ChangedCustomer() {
    return "<docno>N-1</docno><customer id=\"2\">Beta \"Traders\"</customer><custcity></custcity>"
           "<remarks></remarks><picked></picked><status></status>";
  }
  // Header values for the tests where another field changes. The customer's text is just x, so
  // these tests depend on no customer name; picked carries the search text.
  static std::string Header(const std::string& customer, const std::string& picked = "") {
    return "<docno>N-1</docno><customer id=\"" + customer + "\">x</customer><custcity></custcity>"
           "<remarks></remarks><picked>" + picked + "</picked><status></status>";
  }
};

TEST_P(DependentsE2E, AChangedFieldAnswersItsDCOnceAndTheFieldsItFillsAndComputes) {
  // Customer 2 gives custcity Delhi, and remarks, computed from custcity, gives Delhi as well,
  // which holds only if the fill runs before the computation. In the grid case row 2 has qty 5, so
  // lineamt is 5 * 2 = 10.00 with the column's two decimals; row 1, which would give 4.00, must
  // not appear. The whole body is compared, so an extra or reordered node fails the test.
  EXPECT_EQ(Dependents("field=\"customer\"", ChangedCustomer()),
            "{\"data\":[{\"n\":\"DC1\",\"v\":\"1\",\"t\":\"dc\"},{\"n\":\"qvp_recid1\",\"v\":\"0\",\"r\":\"0\",\"t\":\"s\"},"
            "{\"n\":\"custcity\",\"v\":\"Delhi\",\"r\":\"0\",\"t\":\"s\"},"
            "{\"n\":\"remarks\",\"v\":\"Delhi\",\"r\":\"0\",\"t\":\"s\"}]}");
  // A grid column: only its row, with the column computed from it.
  EXPECT_EQ(Dependents("field=\"qty\" activerow=\"2\"",
                       Header("1") + "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                     "<item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>"),
            "{\"data\":[{\"n\":\"DC2\",\"v\":\"2\",\"t\":\"dc\",\"hasdatarows\":\"yes\"},"
            "{\"n\":\"qvp_recid2\",\"v\":\"0\",\"r\":\"2\",\"t\":\"s\"},"
            "{\"n\":\"lineamt\",\"v\":\"10.00\",\"r\":\"2\",\"t\":\"s\"}]}");
  // Without activerow the first row; a field without dependents, or none
  // of the form, answers nothing of its own.
  EXPECT_NE(Dependents("field=\"qty\"", Header("1") + "<item rowno=\"1\">bolt</item><qty rowno=\"1\">4</qty>")
                .find("{\"n\":\"lineamt\",\"v\":\"8.00\",\"r\":\"1\""),
            std::string::npos);
  // Neither case is an error: docno is on the form but has no a58 list, and nosuch is not on the
  // form at all.
  EXPECT_EQ(Dependents("field=\"docno\"", Header("1")), "");
  EXPECT_EQ(Dependents("field=\"nosuch\"", Header("1")), "");
}

TEST_P(DependentsE2E, ASearchFieldAnswersItsMatchOrClearsItselfAndAnswersAPageOfTheList) {
  // The part that both full answers below share. It ends in a comma because the status node is
  // appended directly to it.
  const std::string data = "{\"data\":[{\"n\":\"DC1\",\"v\":\"1\",\"t\":\"dc\"},"
                           "{\"n\":\"qvp_recid1\",\"v\":\"0\",\"r\":\"0\",\"t\":\"s\"},";
  // One match: rcount is 1, idupdate is yes, and status is computed from the value found.
  EXPECT_EQ(Dependents("field=\"picked\"", Header("1", "Alpha Stores")),
            data + "{\"n\":\"status\",\"v\":\"Alpha Stores\",\"r\":\"0\",\"t\":\"s\"}]}"
                   "*$*{\"pickdata\":[{\"rcount\":\"1\"},{\"idupdate\":\"yes\"},{\"fname\":\"picked\"},"
                   "{\"fvalue\":\"Alpha Stores\"}]}");
  // The search matches inside a name, not only at its start: "a" finds both Alpha Stores and Beta
  // "Traders". Two matches are no selection, so status is computed as empty, idupdate is no, the
  // names come back joined by ~ and a message names the field by its caption, Picked.
  EXPECT_EQ(Dependents("field=\"picked\"", Header("1", "a")),
            data + "{\"n\":\"status\",\"v\":\"\",\"r\":\"0\",\"t\":\"s\"}]}"
                   "*$*{\"pickdata\":[{\"rcount\":\"2\"},{\"idupdate\":\"no\"},{\"fname\":\"picked\"},"
                   "{\"fvalue\":\"Alpha Stores~Beta ^^dqTraders^^dq\"}]}"
                   "*$*{\"message\":[{\"msg\":\"Invalid selection a in Picked\"}]}");
  // The requested page; the fast twin writes its rows as objects.
  const std::string paged = Dependents("field=\"picked\" pageno=\"2\" pagesize=\"1\"", Header("1", "a"));
  // With one row to a page and the names in custname order, page 2 holds the second match, Beta.
  EXPECT_NE(paged.find("{\"fvalue\":\"Beta ^^dqTraders^^dq\"}"), std::string::npos) << paged;
  const std::string fast = Dependents("field=\"picked\"", Header("1", "a"), "fs1", "FastGetDepentendFieldValues");
  EXPECT_NE(fast.find("{\"dfname\":\"\"},{\"data\":[{\"i\":\"Alpha Stores\",\"v\":\"\"},"
                      "{\"i\":\"Beta ^^dqTraders^^dq\",\"v\":\"\"}]}"),
            std::string::npos)
      << fast;
  // The search value is data, whatever it holds.
  const std::string quoted = Dependents("field=\"picked\"", Header("1", "x' or '1'='1"));
  // The value with its quotes is compared as text. No customer name contains it, so rcount is 0
  // and the pickdata has neither idupdate nor fvalue.
  EXPECT_NE(quoted.find("{\"pickdata\":[{\"rcount\":\"0\"},{\"fname\":\"picked\"}]}"), std::string::npos) << quoted;
}

// An activerow that is present but blank is refused, unlike a missing one, which means the first
// row. The number's text is quoted in the message as it was sent.
TEST_P(DependentsE2E, BadNumbersMissingAttributesAndUsersWithoutAccessAreRefused) {
  struct Case {
    std::string attributes, session, message;
  } cases[] = {
      {"field=\"qty\" activerow=\"\"", "fs1", "'' is not a valid integer value"},
      {"field=\"qty\" frameno=\"x\"", "fs1", "'x' is not a valid integer value"},
      {"field=\"customer\"", "fs3", "User does not have access to this structure..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dependents(c.attributes, Header("1"), c.session), "{\"error\":[{\"msg\":\"" + c.message + "\"}]}")
        << c.attributes;
  // Written out by hand to leave out the field attribute, and compared without Body, so the
  // complete answer has to be this one error.
  EXPECT_EQ(Call("GetDepentendFieldValues",
                 {{"xml", "<root sessionid=\"fs1\" qvpapp=\"proj\" recordid=\"0\" transid=\"fsdep\"/>"}, {"sxml", ""}}),
            R"({"error":[{"msg":"field tag not specified in call to webservice GetDepentendFieldValues"}]})");
}

// Adds a fill grid for dc2 whose query takes :custcity, and names it twice in customer's list.
TEST_P(DependentsE2E, AFillGridDependentFillsItsGridAgainEachTimeItIsNamed) {
  StoreForm("fsdep", "fsord.xml", [](std::string& xml) {
    xml = kDepForm;
    // 29 is the length of the searched text, so the two must change together. The g entries stand
    // after fcustcity because the grid's query needs the city that this entry fills.
    xml.replace(xml.find("<a58>fcustcity,eremarks</a58>"), 29, "<a58>fcustcity,gdc2,gdc2</a58>");
    xml.insert(xml.rfind("</root>"),
               "<fga cat=\"fillgrid\"><a4>Customers</a4><a5>select custname as item, fdcustid as qty from fdcust "
               "where city = :custcity order by fdcustid</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty></a7>"
               "<a9>False</a9></fga>");
  });
  const std::string answer = Dependents("field=\"customer\"", ChangedCustomer());
  EXPECT_NE(answer.find("{\"n\":\"custcity\",\"v\":\"Delhi\""), std::string::npos) << answer;
  // Finding the same row 1 item a second time shows that the grid was filled once for each gdc2.
  // The assertion comes before the second search because npos + 1 is 0, which would start that
  // search at the front again.
  const size_t first = answer.find("{\"n\":\"item\",\"v\":\"Beta ^^dqTraders^^dq\",\"r\":\"1\"");
  ASSERT_NE(first, std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"n\":\"item\",\"v\":\"Beta ^^dqTraders^^dq\",\"r\":\"1\"", first + 1), std::string::npos)
      << answer;
  // Alpha Stores is not a Delhi customer, so its absence shows that the query was restricted by
  // the newly filled city.
  EXPECT_EQ(answer.find("Alpha"), std::string::npos) << answer;
}

// The dependents list reads the same in the text form a loader writes and in
// the element form a publication writes: the same fills, computations and
// drop-down fill names, also on the quick path of the client's copy.
TEST_P(DependentsE2E, BothFormsOfTheDependentsListGiveTheSameDependents) {
  // The element form of customer's list names remarks before custcity, the reverse of the text
  // form. The expected answer is the same for both, so the fill has to come first whatever the
  // order of the list.
  const std::pair<std::string, std::string> elementForm[] = {
      {"<a58>fcustcity,eremarks</a58>", "<a58><e>remarks</e><f>custcity</f></a58>"},
      {"<a58>estatus</a58>", "<a58><e>status</e></a58>"},
      {"<a58>elineamt</a58>", "<a58><e>lineamt</e></a58>"},
  };
  for (const bool elements : {false, true}) {
    SCOPED_TRACE(elements ? "element form" : "text form");
    std::string form = kDepForm;
    // Each searched text must occur in kDepForm exactly as written: a find that fails gives npos,
    // and replace then throws.
    if (elements)
      for (const auto& [text, element] : elementForm) form.replace(form.find(text), text.size(), element);
    StoreForm("fsdep", "fsord.xml", [&](std::string& xml) { xml = form; });
    EXPECT_EQ(Dependents("field=\"customer\"", ChangedCustomer()),
              "{\"data\":[{\"n\":\"DC1\",\"v\":\"1\",\"t\":\"dc\"},{\"n\":\"qvp_recid1\",\"v\":\"0\",\"r\":\"0\",\"t\":\"s\"},"
              "{\"n\":\"custcity\",\"v\":\"Delhi\",\"r\":\"0\",\"t\":\"s\"},"
              "{\"n\":\"remarks\",\"v\":\"Delhi\",\"r\":\"0\",\"t\":\"s\"}]}");
    EXPECT_NE(Dependents("field=\"qty\" activerow=\"2\"",
                         Header("1") + "<item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                       "<item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>")
                  .find("{\"n\":\"lineamt\",\"v\":\"10.00\",\"r\":\"2\""),
              std::string::npos);
    // Loading the form has to name custcity as the field the drop-down fills and to bring the
    // value Delhi for it, so this covers the list's reading outside the dependents call.
    const std::string loaded = Body(
        Call("DoFormLoad", {{"xml", Request("transid=\"fsdep\" recordid=\"\"", "<docno>A-1</docno>")}, {"sxml", ""}}));
    EXPECT_NE(loaded.find("\"dpm\":\"custcity\""), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("\"dp\":\"Delhi\""), std::string::npos) << loaded;
    std::string client = form;
    // Only the six characters of "<fsdep" are replaced; the blank before cat stays and separates
    // the new attribute from it.
    client.replace(client.find("<fsdep cat"), 6, "<fsdep wsflds=\"true~docno~~\"");
    // Called directly because Dependents does not pass a form in sxml, which is where the client's
    // copy goes.
    const std::string quick = Body(Call(
        "GetDepentendFieldValues",
        {{"xml", Request("transid=\"fsdep\" recordid=\"0\" field=\"customer\"", ChangedCustomer())}, {"sxml", client}}));
    EXPECT_NE(quick.find("{\"n\":\"custcity\",\"v\":\"Delhi\""), std::string::npos) << quick;
  }
}

// A grid column with a pop-up DC of its own: the DC is filled again for
// the edited row and answered under it.
TEST_P(DependentsE2E, APopUpDependentIsFilledForTheParentRow) {
  // The searched text includes item's closing tag and the line break before it, so it must match
  // fdord.xml to the blank. The replacement closes item itself and puts lotbtn right behind it,
  // among the fields of dc2. In the new list, ddc3 is the entry that names the pop-up DC.
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string item = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </item>";
    xml.replace(xml.find(item), item.size(),
                "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15><a58>ddc3</a58></item>"
                "<lotbtn cat=\"field\"><a1>lotbtn</a1><a2>Lots</a2><a3>Character</a3><a4>1</a4><a5>0</a5>"
                "<a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15></lotbtn>");
    xml.insert(xml.rfind("</root>"),
               "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lots</a2><a3>3</a3><a5>fdlots</a5><a6>True</a6><a17>True</a17>"
               "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>item</a20><a21>lotbtn</a21>"
               "<a24 firm=\"t\"><s>select city as lot from fdcust order by fdcustid</s></a24></a9></dc3>"
               "<sub3_item cat=\"field\"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>"
               "<lot cat=\"field\"><a1>lot</a1><a2>Lot</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></lot>");
  });
  // The edited row of dc2 comes first, then dc3 with one row for each customer in id order: Pune,
  // then Delhi. That gives DC3 the value 2 and the rows i1,i2, and sub3_item repeats the parent
  // row's bolt in both.
  EXPECT_EQ(Body(Call("GetDepentendFieldValues",
                      {{"xml", Request("transid=\"fdord\" recordid=\"0\" field=\"item\" activerow=\"1\"",
                                       "<docno>N</docno><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>")},
                       {"sxml", ""}})),
            "{\"data\":[{\"n\":\"DC2\",\"v\":\"1\",\"t\":\"dc\",\"hasdatarows\":\"yes\"},"
            "{\"n\":\"qvp_recid2\",\"v\":\"0\",\"r\":\"1\",\"t\":\"s\"},"
            "{\"n\":\"DC3\",\"v\":\"2\",\"cr\":\"i1,i2\",\"t\":\"dc\",\"hasdatarows\":\"yes\"},"
            "{\"n\":\"qvp_recid3\",\"v\":\"0\",\"r\":\"1\",\"t\":\"s\"},{\"n\":\"sub3_item\",\"v\":\"bolt\",\"r\":\"1\",\"t\":\"s\"},"
            "{\"n\":\"lot\",\"v\":\"Pune\",\"r\":\"1\",\"t\":\"s\"},"
            "{\"n\":\"qvp_recid3\",\"v\":\"0\",\"r\":\"2\",\"t\":\"s\"},{\"n\":\"sub3_item\",\"v\":\"bolt\",\"r\":\"2\",\"t\":\"s\"},"
            "{\"n\":\"lot\",\"v\":\"Delhi\",\"r\":\"2\",\"t\":\"s\"}]}");
}

// The TEST_P cases above run only through this line, which gives the suite its engines.
QV_ON_EVERY_ENGINE(DependentsE2E);

}  // namespace
}  // namespace qv::testing
