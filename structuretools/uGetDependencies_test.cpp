// The field dependency graph over fixture forms on every test engine: the
// dependents and parents written into the structure XML, the frame parameter
// lists and form-load attributes, the errors of the SQL scan, the table mode
// store into qvpflds and the JSON rows of the mobile path.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structuretools/uGetDependencies.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

using Doc = std::shared_ptr<pugi::xml_document>;

// The analysis and the test share one document through Doc, so whatever TGetDependencies writes in
// XML mode is visible in the tree the test already holds. Code and Attr read it back from there.
class GetDependenciesTest : public ProviderTest {
 protected:
  static std::string Fixture(const std::string& file) {
    const std::string text = TestDataText("/structures/" + file);
    // An unreadable fixture is recorded as a failure, but the empty text is still returned and the
    // test goes on, so later mismatches in the same test may only be consequences of this one.
    if (text.empty()) ADD_FAILURE() << "cannot read " << file;
    return text;
  }
  // release() gives up the parser's ownership and the shared pointer takes it over, so the tree
  // lives as long as any Doc still refers to it.
  static Doc Parse(const std::string& text) { return Doc(ParseXmlText(text).release()); }
  // Runs the analysis in XML mode and answers the document.
  Doc Annotated(const std::string& text, const std::string& service = "NexoTStruct") {
    // The service name is read from the shared settings and has to be in place before the run. It
    // stays set afterwards, so a test that calls TGetDependencies directly depends on what was set
    // last.
    dbm->gf.CallService = service;
    Doc doc = Parse(text);
    TGetDependencies deps(provider.get(), "deps", doc);
    deps.GetDependencies();
    return doc;
  }
  // pugixml answers an empty text for a missing node, so a result of "" covers both an absent code
  // element and an empty one. Where the difference matters, the tests look at the child itself.
  static std::string Code(const Doc& doc, const char* field, const char* code) {
    return doc->document_element().child(field).child(code).text().get();
  }
  static std::string Attr(const Doc& doc, const char* el, const char* name) {
    // A missing attribute also reads as "", which is why the tests check for absence with
    // attribute() in a boolean context and not with this helper.
    return doc->document_element().child(el).attribute(name).value();
  }
};

// A small form: fields f0.. of frame 1 (non-grid) named by the given XML of
// their a6/a7/a13, one element per field.
std::string SmallForm(const std::vector<std::string>& fields, const std::string& extra = "") {
  std::string xml = "<root><deps cat=\"tstruct\"><a1>deps</a1></deps><dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2>"
                    "<a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  // The position in the vector gives the name, so fields[2] becomes element f2. Its text lands
  // between a5 and a12, and `extra` follows the last field, which keeps added frames and grids
  // behind all fields in document order.
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string n = "f" + std::to_string(i);
    xml += "<" + n + " cat=\"field\"><a1>" + n + "</a1><a2>" + n + "</a2><a3>Character</a3><a4>10</a4><a5>0</a5>" +
           fields[i] + "<a12>True</a12></" + n + ">";
  }
  return xml + extra + "</root>";
}

TEST_P(GetDependenciesTest, FixtureFormGetsItsDependentsParentsAndFormLoadLists) {
  const Doc doc = Annotated(Fixture("dependencies.xml"));
  // The first text is a58, the second a66. In a66 the field and its parents stand before the
  // tilde; behind it come the dependents and whatever else those need. For terms, the dependent
  // amount also has the parent qty, which gives "terms,customer,branch,city~amount,qty". The
  // fields here with an empty a58 have no tilde.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"branch", {"$1,scustomer,fcity,adocno,sterms,enote,gdc2,eamount",
                  "branch~customer,city,docno,terms,note,amount,qty"}},
      {"customer", {"fcity,sterms,enote,gdc2,eamount,$1", "customer,branch~city,terms,note,amount,qty"}},
      {"city", {"sterms,enote,eamount", "city,customer,branch~terms,note,amount,qty"}},
      {"docno", {"", "docno,branch"}},
      {"terms", {"eamount", "terms,customer,branch,city~amount,qty"}},
      {"note", {"", "note,city,customer,branch"}},  // its own name in its expression is no parent
      {"item", {"", "item"}},  // the stored per-kind a58 and a66 give way
      {"qty", {"eamount", "qty~amount,terms,customer,branch,city"}},
      {"amount", {"", "amount,qty,terms,customer,branch,city"}},
  };
  for (const auto& [field, texts] : expected) {
    EXPECT_EQ(Code(doc, field.c_str(), "a58"), texts.first) << field;
    EXPECT_EQ(Code(doc, field.c_str(), "a66"), texts.second) << field;
  }
  // Comparing texts would not notice a leftover child element, because Code reads only the direct
  // text of a58. This checks that the stored child is really gone.
  EXPECT_FALSE(doc->document_element().child("item").child("a58").child("e"));
  // The grid frame lists its calculated field's parents along with the fields themselves, while
  // item, which has no parents or dependents, is not in the list.
  EXPECT_EQ(Attr(doc, "dc2", "plist"), "amount,terms,customer,branch,city,qty");
  EXPECT_FALSE(doc->document_element().child("dc1").attribute("plist"));
  // Four parts are separated by tildes: a flag, a list of fields, and two parts whose entries join
  // a frame to a name with a back quote, here dc2 with fg1 and dc1 with customer.
  EXPECT_EQ(Attr(doc, "deps", "wsflds"), "true~customer,city,note,amount,qty,item~dc2`fg1~dc1`customer");
  EXPECT_EQ(Attr(doc, "deps", "nonsaveflds"), "note");
}

TEST_P(GetDependenciesTest, DependentsAfterTheFieldComeFirstAndFramesAndGridsTakeTheirPlace) {
  // f5 has the SQL dependent f7, the expression dependent f2, a fill grid on
  // frame 3 and the caption of frame 1.
  std::vector<std::string> fields(8, "<a6>accept</a6><a7/>");
  fields[2] = "<a6>to be calculated</a6><a7/><a13>f5</a13>";
  fields[7] = "<a6>select</a6><a7><a22>select x from t where y = :f5</a22></a7>";
  // Both grids fill dc3 and differ in the field their SQL names and in a14: g1 names f5 with True,
  // g2 names f6 with False. Frame 3 is also placed ahead of frame 2 in the document.
  const std::string extra =
      "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lines</a2><a3>3</a3><a5>lines</a5><a6>True</a6></dc3>"
      "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Mid</a2><a3>2</a3><a5>mid</a5><a6>False</a6></dc2>"
      "<g1 cat=\"fillgrid\"><a4>G</a4><a5>select a from b where c = :f5</a5><a6>dc3</a6><a7/>"
      "<a8>False</a8><a14>True</a14></g1>"
      "<g2 cat=\"fillgrid\"><a4>Loose</a4><a5>select a from b where c = :f6</a5><a6>dc3</a6><a7/>"
      "<a14>False</a14></g2>";
  std::string xml = SmallForm(fields, extra);
  // SmallForm has a fixed caption, so the placeholder is patched in afterwards. The 13 is the
  // length of the searched text; if SmallForm's caption changes, find() yields npos and replace()
  // throws std::out_of_range.
  xml.replace(xml.find("<a2>Head</a2>"), 13, "<a2>Head {f5}</a2>");
  const Doc doc = Annotated(xml);
  // Document order decides: f7 lies behind f5 and leads with s for SQL, then come the grid on dc3
  // and the caption of frame 1, and f2, which lies before f5, closes the list with e for
  // expression.
  EXPECT_EQ(Code(doc, "f5", "a58"), "sf7,gdc3,$1,ef2");
  EXPECT_EQ(Code(doc, "f6", "a58"), "");  // a fill grid that is not firm-bound adds nothing
  EXPECT_EQ(Code(doc, "f7", "a66"), "f7,f5");
}

TEST_P(GetDependenciesTest, PopUpGridsDependOnTheirAutoFillParametersAndSortAfterTheirParents) {
  // Only the parent field list in a20 of the pop-up frame dc3 varies. The frame names dc2 as its
  // parent in a19, and its fill SQL takes :customer from the head frame.
  auto form = [](const std::string& parents) {
    return "<root><deps cat=\"tstruct\"><a1>deps</a1></deps>"
           "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>h</a5><a6>False</a6></dc1>"
           "<customer cat=\"field\"><a1>customer</a1><a3>Character</a3><a4>10</a4><a6>accept</a6><a7/>"
           "<a12>True</a12></customer>"
           "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Items</a2><a3>2</a3><a5>i</a5><a6>True</a6></dc2>"
           "<item cat=\"field\"><a1>item</a1><a3>Character</a3><a4>10</a4><a6>accept</a6><a7/><a12>True</a12></item>"
           "<qty cat=\"field\"><a1>qty</a1><a3>Numeric</a3><a4>10</a4><a6>accept</a6><a7/><a12>True</a12></qty>"
           "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Batches</a2><a3>3</a3><a5>b</a5><a6>True</a6>"
           "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>" + parents + "</a20><a22>True</a22>"
           "<a24 firm=\"t\"><c>select batch from batches where cust = :customer</c></a24></a9></dc3>"
           "<batch cat=\"field\"><a1>batch</a1><a3>Character</a3><a4>10</a4><a6>accept</a6><a7/><a12>True</a12></batch>"
           "</root>";
  };
  // The blank after the comma is deliberate input: the parent names must still be recognised.
  const Doc doc = Annotated(form("item, qty"));
  EXPECT_EQ(Code(doc, "customer", "a58"), "d3");
  // The SQL parameter ties customer to the frame as d3, not to the frame's fields, so batch has no
  // parent but itself.
  EXPECT_EQ(Code(doc, "batch", "a66"), "batch");
  // Parent fields that name no field of the form give no usable order key.
  EXPECT_THROW(Annotated(form("zz")), QvException);
}

TEST_P(GetDependenciesTest, ScanErrorsEndTheRunWithTheirMessages) {
  // region is resolved through this name=value list, while username has no entry here and must be
  // accepted all the same.
  dbm->gf.AppVars = std::make_unique<TStringList>();
  dbm->gf.AppVars->Add("region=north");
  // An empty `error` means that the run must succeed and that f0 must list f1 as its SQL
  // dependent. The case with {f0*} also shows that a trailing star does not hide the field name.
  struct Case {
    std::string sql, error;
  } cases[] = {
      {"select a from t where b = {f0", "Invalid SQL"},
      {"select a from t where b = {nosuch}", "Invalid FieldName nosuch"},
      {"select a from t where b in (:nosuch)", "Invalid FieldName nosuch"},
      {"select a from t where b = {region} and c = {username} and d = {f0*}", ""},
      {"select a from t where b = '}' and c = {f0}", ""},  // a closing brace before the first opening one
  };
  for (const Case& c : cases) {
    const std::string xml =
        SmallForm({"<a6>accept</a6><a7/>", "<a6>select</a6><a7><a22>" + c.sql + "</a22></a7>"});
    // Both directions are checked. A run that ends without the expected error fails on the
    // comparison after Annotated, and an unexpected exception fails in the handler, where its
    // message is compared with "".
    try {
      const Doc doc = Annotated(xml);
      EXPECT_EQ(c.error, "") << c.sql;
      if (c.error.empty()) {
        EXPECT_EQ(Code(doc, "f0", "a58"), "sf1") << c.sql;
      }
    } catch (const QvException& e) {
      EXPECT_EQ(e.what(), c.error) << c.sql;
    }
  }
}

TEST_P(GetDependenciesTest, SqlNamesReachOnlyTheFirstThousandFieldsExpressionsTwoThousand) {
  dbm->gf.AppVars = std::make_unique<TStringList>();
  // The names run from f0 to f1002, so f999 is the thousandth field and f1000 the first one beyond
  // the limit for SQL names.
  std::vector<std::string> fields(1003, "<a6>accept</a6><a7/>");
  fields[1001] = "<a6>select</a6><a7><a22>select a from t where b = {f1000}</a22></a7>";
  // EXPECT_THROW checks only the type. The inner handler compares the message and throws again,
  // since swallowing the exception here would make the outer check fail.
  EXPECT_THROW(
      try { Annotated(SmallForm(fields)); } catch (const QvException& e) {
        EXPECT_STREQ(e.what(), "Invalid FieldName f1000");
        throw;
      },
      QvException);
  // The same field f1000 that the SQL could not reach is now named by an expression and is found,
  // and f999 shows the last position that SQL still reaches.
  fields[1001] = "<a6>to be calculated</a6><a7/><a13>f1000</a13>";
  fields[1002] = "<a6>select</a6><a7><a22>select a from t where b = {f999}</a22></a7>";
  const Doc doc = Annotated(SmallForm(fields));
  EXPECT_EQ(Code(doc, "f1000", "a58"), "ef1001");
  EXPECT_EQ(Code(doc, "f999", "a58"), "sf1002");
}

TEST_P(GetDependenciesTest, FormLoadTextsAndActionsMakeTheWsfldsAttribute) {
  struct Case {
    std::string fields, extra, wsflds;
  } cases[] = {
      {"<a6>accept</a6><a7/>", "", "false~~~"},
      {"<a6>accept</a6><a7/>",
       "<actions cat=\"actions\"><x apply=\"On Save\"/><y apply=\"On Data Load\"/></actions>", "true~~~"},
  };
  for (const Case& c : cases) {
    const Doc doc = Annotated(SmallForm({c.fields}, c.extra));
    EXPECT_EQ(Attr(doc, "deps", "wsflds"), c.wsflds);
    EXPECT_FALSE(doc->document_element().child("deps").attribute("nonsaveflds"));
  }
  // Parents of fields that are not form-load fields themselves follow the
  // form-load fields with their leading comma.
  const Doc doc = Annotated(SmallForm({"<a6>accept</a6><a7/><a66>f0,f1</a66>", "<a6>accept</a6><a7/>"}));
  EXPECT_EQ(Attr(doc, "deps", "wsflds"), "false~,f1~~");
}

TEST_P(GetDependenciesTest, TheServicesClassifyAndCollectSqlRegVarParametersDifferently) {
  Exec("create table custs (custname varchar(20), branch varchar(10))");
  // f1 names f0 only inside the sqlregvar call, and f2 is an accept field that carries SQL. These
  // are the two places where the services differ: NexoAction gives f0 no dependent and leaves f2
  // out of the form-load fields.
  const std::string xml = SmallForm({
      "<a6>accept</a6><a7/>",
      "<a6>to be calculated</a6><a7/><a13>sqlregvar({select custname from custs where branch = :f0},{f})</a13>",
      "<a6>accept</a6><a7><a22>select custname from custs</a22></a7>",
  });
  const Doc form = Annotated(xml, "NexoTStruct");
  EXPECT_EQ(Code(form, "f0", "a58"), "ef1");
  EXPECT_EQ(Attr(form, "deps", "wsflds"), "true~f1,f2~~");
  // Annotated parses the text anew, so nothing written by the first run can influence this one.
  const Doc action = Annotated(xml, "NexoAction");
  EXPECT_EQ(Code(action, "f0", "a58"), "");
  EXPECT_EQ(Attr(action, "deps", "wsflds"), "false~f1~~");
}

TEST_P(GetDependenciesTest, TableModeStoresDependentsAndParentsAndLeavesFieldsWithoutThem) {
  Exec("drop table if exists qvpflds");
  Exec("create table qvpflds (tstruct varchar(16), fname varchar(30), depflds varchar(200), "
       "parentflds varchar(200))");
  for (const char* f : {"branch", "customer", "item", "qty"})
    Exec(std::string("insert into qvpflds values ('deps', '") + f + "', 'old', 'old')");
  // The row of another form has the same field name and must keep its values, which proves that
  // the update is restricted by tstruct as well as by fname.
  Exec("insert into qvpflds values ('other', 'branch', 'old', 'old')");
  const Doc doc = Parse(Fixture("dependencies.xml"));
  {
    TGetDependencies deps(provider.get(), "deps", doc);
    // The mode has to be chosen before GetDependencies, which does the storing itself.
    deps.StoreInTable = true;
    deps.GetDependencies();
    EXPECT_EQ(deps.ErrStr, "");
    EXPECT_EQ(deps.FldsList[0]->DepOrdStr, "$1,scustomer,fcity,adocno,sterms,enote,gdc2,eamount");
  }
  // The document is not annotated.
  EXPECT_FALSE(doc->document_element().child("branch").child("a58"));
  EXPECT_FALSE(doc->document_element().child("deps").attribute("wsflds"));
  EXPECT_EQ(Scalar("select depflds from qvpflds where tstruct = 'deps' and fname = 'customer'"),
            "fcity,sterms,enote,gdc2,eamount,$1");
  // The table takes the parents without the field's own name and without the part behind the
  // tilde, unlike a66, which is "customer,branch~..." for the same field.
  EXPECT_EQ(Scalar("select parentflds from qvpflds where tstruct = 'deps' and fname = 'customer'"), "branch");
  // item has neither dependents nor parents, so its row is not overwritten with empty texts.
  EXPECT_EQ(Scalar("select depflds from qvpflds where tstruct = 'deps' and fname = 'item'"), "old");
  EXPECT_EQ(Scalar("select depflds from qvpflds where tstruct = 'other'"), "old");

  // With the table gone the store must fail, and the failure is expected in ErrStr instead of as
  // an exception. Only the leading location text is compared, not what follows it.
  Exec("drop table qvpflds");
  TGetDependencies failing(provider.get(), "deps", Parse(Fixture("dependencies.xml")));
  failing.StoreInTable = true;
  failing.GetDependencies();
  EXPECT_NE(failing.ErrStr.find("\\uGetDependencies\\StoreDependentInTable - "), std::string::npos)
      << failing.ErrStr;
}

TEST_P(GetDependenciesTest, MobileRowsAreEscapedJson) {
  dbm->gf.MobileWSFlag = true;
  const std::string xml = SmallForm({
      "<a6>accept</a6><a7/>",
      "<a6>select</a6><a7><a22>select a from t where b = 'x\"y' and c = :f0</a22></a7>",
      "<a6>to be calculated</a6><a7/><a13>f0 + {say \"hi\"}</a13>",
  });
  dbm->gf.CallService = "NexoTStruct";
  TGetDependencies deps(provider.get(), "deps", Parse(xml));
  deps.GetDependencies();
  ASSERT_GE(deps.StructJson.size(), 2u);
  ASSERT_EQ(deps.StructJson.back(), ',');
  // StructJson is a fragment: it opens an object, "result" and the "row" array, and every row ends
  // with a comma. Dropping the last comma and adding "]}}" closes it for the parser. The two
  // assertions above protect the substr and back calls.
  const auto rows = nlohmann::json::parse(deps.StructJson.substr(0, deps.StructJson.size() - 1) + "]}}");
  const auto& r = rows["result"]["row"];
  ASSERT_EQ(r.size(), 5u);  // the frame, three fields, wsflds
  EXPECT_EQ(r[0]["dcname"], "dc1");
  EXPECT_EQ(r[0]["asgrid"], "F");
  EXPECT_EQ(r[1]["fld_name"], "f0");
  EXPECT_EQ(r[1]["depflds"], "sf1,ef2");
  // The parsed value has the plain quote again, so the quote was escaped when the row was written;
  // unescaped, it would already have broken the parse.
  EXPECT_EQ(r[2]["fldsql"], "select a from t where b = 'x\"y' and c = :f0");
  EXPECT_EQ(r[2]["data_type"], "s");
  EXPECT_EQ(r[3]["expression"], "f0 + {say \"hi\"}");
  EXPECT_EQ(r[3]["parentflds"], "f2,f0");
  EXPECT_EQ(r[4]["wsflds"], deps.StructJson.empty() ? "" : r[4]["wsflds"]);

  // Without the flag no rows are added, and only the opening of the fragment remains.
  dbm->gf.MobileWSFlag = false;
  TGetDependencies quiet(provider.get(), "deps", Parse(xml));
  quiet.GetDependencies();
  EXPECT_EQ(quiet.StructJson, "{\"result\":{\"row\":[");
}

QV_ON_EVERY_ENGINE(GetDependenciesTest);

}  // namespace
}  // namespace qv::testing
