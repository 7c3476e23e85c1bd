// GetSearchVal end to end through qvhost, on every test engine: the header
// form fsord searched by its fields, paged and counted, with the columns of
// a search definition, by a field's own search SQL, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "services/form/FormOpsFixture.h"

namespace qv::testing {
namespace {

class SearchValE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("insert into fdhdr (fdhdrid, docno, customer, amount, status) values (103, 'A-3', 1, 7, 'Open')");
  }
  std::string Search(const std::string& fields, const std::string& searchfor, const std::string& value,
                     const std::string& attributes = "", const std::string& session = "fs1") {
    return Body(Call("GetSearchVal", {{"s", Request("transid=\"fsord\" " + attributes,
                                                    "<fields>" + fields + "</fields><searchfor>" + searchfor +
                                                        "</searchfor><value>" + value + "</value>",
                                                    session)},
                                      {"sxml", ""}}));
  }
  // "totalrows|col=value(cap),...;..." of an answer's response.
  static std::string Rows(const std::string& answer) {
    pugi::xml_document doc;
    if (!doc.load_string(answer.c_str())) return "<not xml: " + answer + ">";
    const pugi::xml_node response = doc.document_element().child("response");
    if (!response) return "<no response: " + answer + ">";
    std::string out = std::string(response.attribute("totalrows").value()) + "|";
    for (pugi::xml_node row : response.children("row")) {
      if (out.back() != '|') out += ";";
      std::string cells;
      for (pugi::xml_node c : row.children())
        cells += (cells.empty() ? "" : ",") + std::string(c.name()) + "=" + c.text().get() +
                 (c.attribute("cap").value()[0] ? "(" + std::string(c.attribute("cap").value()) + ")" : "");
      out += cells;
    }
    return out;
  }
};

TEST_P(SearchValE2E, RecordsMatchingTheSearchPageByPage) {
  struct Case {
    std::string fields, searchfor, value, attributes, rows;
  } cases[] = {
      {"Order no,status", "docno", "A%", "", "|fdhdrid=101,docno=A-1(Order no),status=Open(Status);"
                                             "fdhdrid=103,docno=A-3(Order no),status=Open(Status)"},
      // Page 1 counts, later pages do not; a page of one row.
      {"docno", "docno", "%", "pageno=\"1\" pagesize=\"2\"", "3|fdhdrid=101,docno=A-1(Order no);fdhdrid=103,docno=A-3(Order no)"},
      {"docno", "docno", "%", "pageno=\"2\" pagesize=\"2\"", "|fdhdrid=102,docno=B'2(Order no)"},
      {"docno", "docno", "Z%", "pageno=\"1\" pagesize=\"2\"", "0|"},
      // Without a page size every record comes, counted on page 1.
      {"docno", "docno", "%", "pageno=\"1\"",
       "3|fdhdrid=101,docno=A-1(Order no);fdhdrid=103,docno=A-3(Order no);fdhdrid=102,docno=B'2(Order no)"},
      // An empty item ends the list; an unknown column is dropped; the
      // search field joins the columns.
      {"status,,remarks", "docno", "B%", "", "|fdhdrid=102,docno=B'2(Order no),status=Closed(Status)"},
      {"nosuch", "amount", "7", "", "|fdhdrid=103,amount=7.00(Amount)"},
      // The source-key field searches its source's text.
      {"docno", "customer", "beta%", "", "|fdhdrid=102,docno=B'2(Order no),customer=Beta \"Traders\"(Customer)"},
      // A value is one literal, whatever it holds.
      {"docno", "docno", "x' or '1'='1", "", "|"},
      // A backslash cannot end the literal on MariaDB either.
      {"docno", "docno", "\\') or 1=1 -- ", "", "|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rows(Search(c.fields, c.searchfor, c.value, c.attributes)), c.rows)
        << c.fields << " / " << c.searchfor << " / " << c.value << " " << c.attributes;
  // A search on a field the form does not have answered every record.
  EXPECT_EQ(Search("docno", "nosuch", "A%"), "<error>The search field nosuch is not a field of the form.</error>");
  // The answer is the request with the response added.
  const std::string answer = Search("docno", "docno", "A-1");
  EXPECT_TRUE(answer.starts_with("<root sessionid=\"fs1\"")) << answer;
  EXPECT_NE(answer.find("<fields>docno</fields>"), std::string::npos) << answer;
}

// The value is a LIKE pattern: "%" and "_" are wildcards, a backslash takes
// the next character as written, and one at the end stands for itself.
TEST_P(SearchValE2E, TheValueIsALikePatternWhoseBackslashEscapes) {
  Exec("insert into fdhdr (fdhdrid, docno, customer, amount, status) values (104, 'P%1', 1, 1, 'Open'), "
       "(105, 'P_1', 1, 1, 'Open'), (106, 'PX1', 1, 1, 'Open'), (107, " +
       std::string(GetParam() == "postgre" ? "'P\\'" : "'P\\\\'") + ", 1, 1, 'Open')");
  struct Case {
    std::string value, docnos;
  } cases[] = {
      {"P%", "P%1,PX1,P\\,P_1"},
      {"P_1", "P%1,PX1,P_1"},
      {"P\\%1", "P%1"},
      {"P\\_1", "P_1"},
      {"P\\", "P\\"},
      {"P\\\\", "P\\"},
      {"%\\", "P\\"},
  };
  for (const Case& c : cases) {
    const std::string answer = Search("", "docno", c.value);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(answer.c_str())) << answer;
    std::vector<std::string> docnos;
    for (pugi::xml_node row : doc.document_element().child("response").children("row"))
      docnos.push_back(row.child("docno").text().get());
    std::sort(docnos.begin(), docnos.end());
    std::string joined;
    for (const std::string& d : docnos) joined += (joined.empty() ? "" : ",") + d;
    EXPECT_EQ(joined, c.docnos) << c.value << ": " << answer;
  }
}

TEST_P(SearchValE2E, ASearchDefinitionOrAFieldsOwnSearchSql) {
  // The definition with the highest level among those that apply.
  Exec("insert into searchdef (transid, username, userlevel, props) values "
       "('fsord', 'all', 1, 'a\nb\nc\nremarks\n100\n'), ('fsord', 'admin', 2, 'a\nb\nc\nstatus\n80\nOrder no\n60\n'), "
       "('fsord', 'clerk', 5, 'a\nb\nc\namount\n50\n')");
  EXPECT_EQ(Rows(Search("amount", "docno", "B%")), "|fdhdrid=102,docno=B'2(Order no),status=Closed(Status)");
  Exec("update searchdef set props = 'a\nb\nc\nstatus\n' where username = 'admin'");
  EXPECT_EQ(Search("amount", "docno", "B%"),
            "<error>The search definition of fsord has a column without a width</error>");
  Exec("delete from searchdef");
  // The last column's field has its own search SQL: the value goes in as data.
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string at = "<a1>remarks</a1>";
    xml.replace(xml.find(at), at.size(),
                at + "<a64><l>select fdhdrid, remarks from fdhdr where docno = {remarks} order by fdhdrid</l></a64>");
  });
  EXPECT_EQ(Rows(Search("docno,remarks", "remarks", "A-1")), "|fdhdrid=101,remarks=say \"hi\"(Remarks)");
  EXPECT_EQ(Rows(Search("docno,remarks", "remarks", "B'2")), "|fdhdrid=102,remarks=(Remarks)");
  EXPECT_EQ(Rows(Search("docno,remarks", "remarks", "x' or 'a'='a")), "|");
}

TEST_P(SearchValE2E, TheFormsViewFilterAndSearchConditionNarrowTheSearch) {
  // The definition's view filter, computed for the call, joins the where.
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string at = "  <actions>";
    xml.replace(xml.find(at), at.size(),
                "<viewfilter cat=\"field\"><a1>viewfilter</a1><a2>View filter</a2><a3>Character</a3><a4>200</a4>"
                "<a5>0</a5><a6>calculate</a6><a7/><a9>False</a9><a12>True</a12>"
                "<a13>{and a1.status = 'Closed'}</a13><a15>True</a15></viewfilter>" + at);
  });
  EXPECT_EQ(Rows(Search("docno", "docno", "%")), "|fdhdrid=102,docno=B'2(Order no)");
  // The form's stored search condition, in the statement's aliases.
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string at = "<a18>True</a18>";
    xml.replace(xml.find(at), at.size(), at + "<a19><l>fdhdr.status = 'Open' and fdhdr.amount &gt; 10</l></a19>");
  });
  EXPECT_EQ(Rows(Search("docno", "docno", "%")), "|fdhdrid=101,docno=A-1(Order no)");
}

TEST_P(SearchValE2E, RefusalsAnswerTheXmlErrorForm) {
  ExpectRefusedBeforeTheProject("GetSearchVal", "s",
                                "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\"><fields>docno</fields></root>",
                                {{"sessionid=\"fs1\" ", "Sessionid not specified in GetSearchVal"},
                                 {"qvpapp=\"proj\" ", "qvpapp tag not specified in call to GetSearchVal WebService"},
                                 {"transid=\"fsord\"", "transid tag not specified in call to GetSearchVal WebService"}},
                                true, true);
  struct Case {
    std::string searchfor, value, attributes, session, answer;
  } cases[] = {
      {"amount", "1 or 1=1", "", "fs1", "<error>Incorrect numeric value has been entered for search value.</error>"},
      {"docdate", "tomorrow", "", "fs1", "<error>Incorrect date value has been entered for search value.</error>"},
      {"docno", "A%", "pageno=\"x\"", "fs1", "<error>'x' is not a valid integer value</error>"},
      {"docno", "A%", "", "fs3", "<error>User does not have access to this structure...</error>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Search("docno", c.searchfor, c.value, c.attributes, c.session), c.answer) << c.value;
}

QV_ON_EVERY_ENGINE(SearchValE2E);

}  // namespace
}  // namespace qv::testing
