// The pick-list searches end to end through qvhost, on every test engine:
// GetSearchResult, FastGetSearchResult and AutoGetSearchResult over the
// choice form's select fields — the answer forms, fill data, paging and
// counts, the whole list and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "services/form/FormChoiceFixture.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

// Every test starts from the choice form stored as fsch and three customers, keyed 1 to 3; the
// counts and keys expected below rest on the row SetUp adds.
class SearchE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the lines below would run with no engine ready.
    if (IsSkipped() || HasFatalFailure()) return;
    // The callback replaces the whole text it is handed, so nothing of fsord.xml stays in the
    // form.
    StoreForm("fsch", "fsord.xml", [](std::string& xml) { xml = kChoiceForm; });
    // The doubled quote is SQL's escape: the name stored is Gamma O'Neil, whose apostrophe has to
    // come through every answer unchanged.
    Exec("insert into fdcust (fdcustid, custname, city) values (3, 'Gamma O''Neil', 'Pune')");
  }
  // FastGetSearchResult takes its request under "xml", the other two under "s". The empty sqlfield
  // is sent each time because a request without it is refused.
  std::string Search(const std::string& op, const std::string& attributes, const std::string& session = "fs1") {
    return Body(Call(op, {{op == "FastGetSearchResult" ? "xml" : "s",
                           Request("transid=\"fsch\" sqlfield=\"\" " + attributes, "", session)},
                          {"sxml", ""}}));
  }
};

TEST_P(SearchE2E, TheThreeAnswerFormsOfTheSameRows) {
  // The count is 3 because each of the three names holds an "a", not necessarily at its start.
  const std::string head = R"({"pickdata":[{"rcount":"3"},{"fname":"customer"},)";
  // In this form "^" parts a key from its text and "~" parts the rows; a double quote in the data
  // comes as ^^dq.
  EXPECT_EQ(Search("GetSearchResult", "field=\"customer\" value=\"a\""),
            head + R"({"fvalue":"1^Alpha Stores~2^Beta ^^dqTraders^^dq~3^Gamma O'Neil"}]})");
  // Here dfname ends each fill field's name with "^", and "d" pairs the name with the row's value,
  // as in custcity~Pune.
  const std::string fast = head + R"({"dfname":"custcity^"},{"data":[{"i":"Alpha Stores","v":"1","d":"custcity~Pune"},)"
                                  R"({"i":"Beta ^^dqTraders^^dq","v":"2","d":"custcity~Delhi"},)"
                                  R"({"i":"Gamma O'Neil","v":"3","d":"custcity~Pune"}]}]})";
  EXPECT_EQ(Search("FastGetSearchResult", "field=\"customer\" value=\"a\""), fast);
  EXPECT_EQ(Search("AutoGetSearchResult", "field=\"customer\" value=\"a\""), fast);
  // No source key: the display text alone, an empty key, no fill fields.
  EXPECT_EQ(Search("FastGetSearchResult", "field=\"picked\" value=\"beta\""),
            R"({"pickdata":[{"rcount":"1"},{"fname":"picked"},{"dfname":""},{"data":[{"i":"Beta ^^dqTraders^^dq","v":""}]}]})");
  // With no match the fvalue member is left out altogether, not sent empty.
  EXPECT_EQ(Search("GetSearchResult", "field=\"picked\" value=\"zz\""), R"({"pickdata":[{"rcount":"0"},{"fname":"picked"}]})");
  // A "where" inside a subquery or a literal is not the statement's own: the
  // filter opens the statement's where.
  StoreForm("fsch", "fsord.xml", [](std::string& xml) {
    xml = kChoiceForm;
    const std::string plain = "from fdcust {dynamicfilter";
    // The inner select drops customer 1, so Alpha Stores is gone and two of the three names are
    // left to match "a". The operator is written as entities because the statement sits inside
    // XML.
    xml.replace(xml.find(plain), plain.size(),
                "from (select custname, city, 'where' as w from fdcust where fdcustid &lt;&gt; 1) c {dynamicfilter");
  });
  EXPECT_EQ(Search("GetSearchResult", "field=\"picked\" value=\"a\""),
            R"({"pickdata":[{"rcount":"2"},{"fname":"picked"},{"fvalue":"Beta ^^dqTraders^^dq~Gamma O'Neil"}]})");
}

TEST_P(SearchE2E, FillDataKeepsAnEmptyValuesNameAndRowsWithoutTextAreLeftOut) {
  // Three fill fields from the pick list, one source value empty; a row
  // whose display text is empty; a key that needs escaping.
  StoreForm("fsch", "fsord.xml", [](std::string& xml) {
    // The statement gives the key k (the name plus a double quote), the display text, then the
    // source columns north, west and blank. It leaves out customer 2, so only Alpha Stores and
    // customer 3 can come.
    xml = "<root tree=\"\" primaryfield=\"docno\"><fsch cat=\"tstruct\"><a1>fsch</a1><a2>Order</a2></fsch>"
          "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
          "<place cat=\"field\"><a1>place</a1><a2>Place</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
          "<a6>select</a6><a7><a22>select concat(custname, '\"') as k, custname, city as north, "
          "custname as west, '' as blank from fdcust where fdcustid &lt;&gt; 2 order by custname</a22></a7>"
          "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17><a58>farea,fregion,fzone</a58></place>";
    for (const char* f : {"area~north", "region~blank", "zone~west"}) {
      // Each entry is field~source column: "area~north" gives the name area, and the source starts
      // one past the "~", at 5, giving north.
      const std::string name = std::string(f).substr(0, std::string(f).find('~'));
      const std::string source = std::string(f).substr(name.size() + 1);
      xml += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>Character</a3><a4>60</a4>"
             "<a5>0</a5><a6>fill</a6><a7><a27>place</a27><a28>" + source + "</a28></a7><a9>True</a9><a12>True</a12>"
             "<a15>True</a15></" + name + ">";
    }
    xml += "</root>";
  });
  Exec("update fdcust set custname = '' where fdcustid = 3");
  // The blank region keeps its bare name between the "^" signs, so the later fields stay in place.
  // The quote in the key is escaped as \", while display texts use ^^dq.
  EXPECT_EQ(Search("FastGetSearchResult", "field=\"place\" value=\"~\""),
            R"({"pickdata":[{"rcount":"0"},{"fname":"place"},{"dfname":"area^region^zone^"},)"
            R"({"data":[{"i":"Alpha Stores","v":"Alpha Stores\"","d":"area~Pune^region^zone~Alpha Stores"}]}]})");
}

TEST_P(SearchE2E, PagesAndTheirCounts) {
  // Three matches in pages of two leave one row for page 2, and its rcount of 1 is that page's
  // rows, not the total.
  struct Case {
    std::string op, attributes, rcount, rows;
  } cases[] = {
      // Page 1 counts every match, but not for the automatic search.
      {"GetSearchResult", "pageno=\"1\" pagesize=\"2\"", "3", "1^Alpha Stores~2^Beta ^^dqTraders^^dq"},
      {"AutoGetSearchResult", "pageno=\"1\" pagesize=\"2\"", "2",
       R"({"i":"Alpha Stores","v":"1","d":"custcity~Pune"},{"i":"Beta ^^dqTraders^^dq","v":"2","d":"custcity~Delhi"}]})"},
      {"GetSearchResult", "pageno=\"2\" pagesize=\"2\"", "1", "3^Gamma O'Neil"},
      // Without a page number nothing is paged.
      {"GetSearchResult", "pagesize=\"2\"", "3", "1^Alpha Stores~2^Beta ^^dqTraders^^dq~3^Gamma O'Neil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.attributes);
    const std::string answer = Search(c.op, "field=\"customer\" value=\"a\" " + c.attributes);
    EXPECT_NE(answer.find(R"({"rcount":")" + c.rcount + "\"}"), std::string::npos) << answer;
    // The automatic case's rows already close the data list and its object, so only the outer list
    // and object are closed here.
    const std::string rows = c.op == "AutoGetSearchResult" ? "{\"data\":[" + c.rows + "]}" : "{\"fvalue\":\"" + c.rows + "\"}]}";
    // The expected text begins at the opening of the row list, so an extra row before or after the
    // expected ones fails too.
    EXPECT_TRUE(answer.ends_with(rows)) << answer;
  }
  // "~" is the whole list, unpaged and uncounted.
  EXPECT_EQ(Search("GetSearchResult", "field=\"picked\" value=\"~\" pageno=\"1\" pagesize=\"1\""),
            R"({"pickdata":[{"rcount":"0"},{"fname":"picked"},{"fvalue":"Alpha Stores~Beta ^^dqTraders^^dq~Gamma O'Neil"}]})");
}

TEST_P(SearchE2E, RefusalsAnswerTheJsonErrorForm) {
  // Each case cuts one attribute out of this text, so its drop string must match it to the space;
  // value stands last and is cut with the space before it.
  const std::string base = "sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsch\" field=\"customer\" sqlfield=\"\" value=\"a\"";
  struct Case {
    // The message need not name the operation called: FastGetSearchResult refuses in the name of
    // GetSearchResult.
    std::string op, drop, message;
  } cases[] = {
      {"GetSearchResult", "sessionid=\"fs1\" ", "Sessionid not specified in GetSearchResult"},
      {"FastGetSearchResult", "qvpapp=\"proj\" ", "qvpapp tag not specified in call to GetSearchResult WebService"},
      {"AutoGetSearchResult", "transid=\"fsch\" ", "transid tag not specified in call to AutoGetSearchResult WebService"},
      {"GetSearchResult", "field=\"customer\" ", "field tag not specified in call to GetSearchResult WebService"},
      // A missing sqlfield names field.
      {"AutoGetSearchResult", "sqlfield=\"\" ", "field tag not specified in call to AutoGetSearchResult WebService"},
      {"GetSearchResult", " value=\"a\"", "value tag not specified in call to GetSearchResult WebService"},
  };
  for (const Case& c : cases) {
    std::string request = base;
    request.erase(request.find(c.drop), c.drop.size());
    // The answer is compared whole, without the Body call that Search makes.
    EXPECT_EQ(Call(c.op, {{c.op == "FastGetSearchResult" ? "xml" : "s", "<root " + request + "/>"}, {"sxml", ""}}), R"({"error":[{"msg":")" + c.message + "\"}]}")
        << c.op << " " << c.drop;
  }
  // An unknown field is still an error object, though with an empty message, which tells it apart
  // from a search with no match and its rcount of 0.
  EXPECT_EQ(Search("GetSearchResult", "field=\"nosuch\" value=\"a\""), R"({"error":[{"msg":""}]})");
  EXPECT_EQ(Search("GetSearchResult", "field=\"customer\" value=\"a\" pageno=\"one\""),
            R"({"error":[{"msg":"'one' is not a valid integer value"}]})");
  // The message spells out the admitted operators, so a change to that list changes this text.
  EXPECT_EQ(Search("FastGetSearchResult", "field=\"picked\" value=\"x\" cond=\"; drop\""),
            R"({"error":[{"msg":"The search operator ^^dq; drop^^dq is not allowed; use =, <>, !=, <, <=, >, >=, )"
            R"(starts with, ends with, contains or between"}]})");
  // The quote in the value stays data.
  EXPECT_EQ(Search("GetSearchResult", "field=\"picked\" value=\"o' or 1=1 -- \""),
            R"({"pickdata":[{"rcount":"0"},{"fname":"picked"}]})");
  // Search always asks for fsch, so this call is built by hand to ask for fsord under session fs3.
  EXPECT_EQ(Body(Call("GetSearchResult", {{"s", Request("transid=\"fsord\" field=\"customer\" sqlfield=\"\" value=\"a\"",
                                                        "", "fs3")},
                                         {"sxml", ""}})),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
}

// TEST_P bodies run only for the parameters given here; without this line none of the tests above
// would run.
QV_ON_EVERY_ENGINE(SearchE2E);

}  // namespace
}  // namespace qv::testing
