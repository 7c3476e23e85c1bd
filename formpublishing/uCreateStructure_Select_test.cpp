// The selection sources of select fields on every test engine: list values,
// a form's or an SQL text's source with its normalized-saving checks, the
// dynamic-filter columns of each field's own SQL, and the API details.
#include <gtest/gtest.h>

#include <string>

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"

namespace qv::testing {
namespace {

// Builds one-frame forms whose fields carry selection columns and looks at the a7 node that comes
// out. Details runs a fresh builder for each call and returns either that node's text or the
// failure message, so one expected string serves good and refused rows alike. The rows, and the
// calling service where it matters, must be set before Details is called.
class SelectSourceTest : public DesignViewsTest {
 protected:
  // The a7 node of field `field` of the built form `id`, or the failure.
  std::string Details(const std::string& id, const std::string& field) {
    TCreateStructure builder(provider.get());
    // Set before SaveStructure, which then leaves the result in fxml to be read without storing
    // the form's structure.
    builder.bSkipSaveStructureToDB = true;
    try {
      builder.SaveStructure(id);
    } catch (const QvException& e) {
      // A refusal raised while the field is written arrives here with the frame and field in
      // front, as in "dc1 - Field(f) - ...".
      return e.what();
    }
    return XmlText(builder.fxml->document_element().child(field.c_str()).child("a7"));
  }
};

TEST_P(SelectSourceTest, EachModeWritesItsSource) {
  // Mode texts vary in case and outer blanks on purpose; both must lead to the same mode. "form
  // source" gives no savenormalized, and the empty value counts as not normalized. "form,
  // normalized without table" also lacks its SQL, so its message shows that the table is checked
  // before the choices. The mode "Select" is refused even though the row has both a list and an
  // SQL.
  const struct {
    const char* name;
    // Columns set for this case; a column the build reads that is missing here has whatever the
    // row helper writes.
    DesignRows::Values values;
    std::string expected;  // a part of a7, or the failure
  } cases[] = {
      {"list items to the first empty one", {{"modeofentry", "Select From List"}, {"listvalues", "a, b,,d"}},
       "<a25><l>a</l><l> b</l></a25><a26 table=\"\" cap=\"\" stype=\"list\" scol=\"0\"/>"},
      {"empty window sizes", {{"modeofentry", "select from list"}, {"listvalues", "a"}}, "<a21>0</a21><a20>0</a20>"},
      {"window sizes",
       {{"modeofentry", "select from list"}, {"listvalues", "a"}, {"windowwidth", "300"}, {"windowheight", "200"}},
       "<a21>200</a21><a20>300</a20>"},
      {"form, not normalized", {{"modeofentry", "select from form"}, {"selectfield", "custname"},
                                {"savenormalized", "False"}, {"sql", "select a\r\nfrom b"}, {"combobox", "TRUE"},
                                {"selectform", "cust"}, {"datasource", "ds1"}},
       "<a22 txt=\"f\" firesql=\"false\"><l>select a from b</l></a22><a18>ds1</a18>"},
      {"form source",
       {{"modeofentry", "select from form"}, {"selectfield", "custname"}, {"selectform", "cust"}, {"sql", "select 1"}},
       "<a26 table=\"\" cap=\"\" stype=\"tstruct\" scol=\"0\">custname</a26>"},
      {"form, normalized", {{"modeofentry", "select from form"}, {"selectfield", "custname"}, {"savenormalized", "T"},
                            {"source_table", "custmast"}, {"fromtransid", "cust"}, {"sql", "select 1"}},
       "<a26 table=\"custmast\" cap=\"cust\" stype=\"tstruct\" scol=\"1\">custname</a26>"},
      {"form, normalized without table", {{"modeofentry", "select from form"}, {"savenormalized", "yes"}},
       "dc1 - Field(f) - Source Table can't' be left Empty...!"},
      {"sql, normalized without field", {{"modeofentry", "Select From SQL"}, {"savenormalized", "T"},
                                         {"source_table", "t"}},
       "dc1 - Field(f) - Source Field can't' be left Empty...!"},
      {"sql source", {{"modeofentry", " select from sql "}, {"sourcefield", "code"}, {"mastertstruct", "m"},
                      {"masterfield", "mf"}, {"sql", "  select code from t  "}},
       "<a26 table=\"\" cap=\"\" stype=\"sql\" scol=\"0\" masterfield=\"mf\" mastertstruct=\"m\">code</a26>"},
      {"sql dynamic filter", {{"modeofentry", "select from sql"}, {"sql", "select * from t where {DynamicFilter~c1, c2}"}},
       "<a63><l cn=\"c1\"/><l cn=\" c2\"/></a63>"},
      {"sql dynamic filter word", {{"modeofentry", "select from sql"}, {"sql", "select * from t {dynamicfilterwordc3}"}},
       "<a63><l cn=\"c3\"/></a63>"},
      // A select field without its choices would take any value.
      {"a list without values", {{"modeofentry", "Select From List"}, {"listvalues", ",a"}},
       "dc1 - Field(f) - Values not found for the list values (def_list) in the Field View"},
      {"a form source without its SQL", {{"modeofentry", "select from form"}, {"selectfield", "custname"}},
       "dc1 - Field(f) - Values not found for the SQL (v_sql) in the Field View"},
      {"an SQL source without its SQL", {{"modeofentry", "Select From SQL"}, {"sql", "  "}},
       "dc1 - Field(f) - Values not found for the SQL (v_sql) in the Field View"},
      {"the structure's mode text", {{"modeofentry", "Select"}, {"listvalues", "a,b"}, {"sql", "select 1"}},
       "dc1 - Field(f) - Mode of entry Select names no source of choices"},
      {"api", {{"modeofentry", "Select From API"}, {"combobox", "True"}, {"execapidefname", "getcust"},
               {"execapiurl", "http://h/x"}},
       "<a22 txt=\"f\" firesql=\"false\" stype=\"Select From API\" apiname=\"getcust\" url=\"http://h/x\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A form of its own for each case, s1, s2 and so on, keeps the rows of one case out of the
    // next build.
    const std::string id = "s" + std::to_string(++n);
    rows->Form(id);
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "f", 1, c.values);
    const std::string a7 = Details(id, "f");
    // A search for a part, so the attributes in the expected text must stand in the order in which
    // they are written. The whole a7 is printed on failure.
    EXPECT_NE(a7.find(c.expected), std::string::npos) << a7;
  }
}

// The builder keeps one DynamicList for the whole form. A field with a filter, one without and
// another with a filter show that the list is cleared in between: otherwise second would show x
// and y, and third would show x, y and z.
TEST_P(SelectSourceTest, EachFieldListsOnlyItsOwnDynamicFilterColumns) {
  rows->Form("dyn");
  rows->Frame("dyn", "dc1");
  rows->Field("dyn", "dc1", "first", 1, {{"modeofentry", "select from sql"}, {"sql", "select a {dynamicfilter~x,y}"}});
  rows->Field("dyn", "dc1", "second", 2, {{"modeofentry", "select from sql"}, {"sql", "select b from t"}});
  rows->Field("dyn", "dc1", "third", 3, {{"modeofentry", "select from sql"}, {"sql", "select c {dynamicfilter~z}"}});
  EXPECT_NE(Details("dyn", "first").find("<a63><l cn=\"x\"/><l cn=\"y\"/></a63>"), std::string::npos);
  // The node has to be present but empty, because the SQL mode writes a63 even for an SQL without
  // a filter.
  EXPECT_NE(Details("dyn", "second").find("<a63/>"), std::string::npos) << Details("dyn", "second");
  EXPECT_NE(Details("dyn", "third").find("<a63><l cn=\"z\"/></a63>"), std::string::npos) << Details("dyn", "third");
}

TEST_P(SelectSourceTest, TheFormServiceAlwaysNormalizesAFormSourceAndNamesNoSqlMaster) {
  // Set before the first build, as the builder asks for the service while it writes each source.
  dbm->gf.CallService = "NexoTStruct";
  rows->Form("fs");
  rows->Frame("fs", "dc1");
  // savenormalized is not given, yet the row is refused for its missing table: in this service the
  // form mode demands the source whatever that column says.
  rows->Field("fs", "dc1", "f", 1, {{"modeofentry", "select from form"}, {"selectfield", "c"}});
  EXPECT_EQ(Details("fs", "f"), "dc1 - Field(f) - Source Table can't' be left Empty...!");
  rows->Form("fq");
  rows->Frame("fq", "dc1");
  // The row names both a master form and a master field. The expected a26 has neither attribute,
  // unlike the "sql source" case above, where mf and m are written. scol stays 0, so the service
  // does not force normalized saving on the SQL mode.
  rows->Field("fq", "dc1", "f", 1, {{"modeofentry", "select from sql"}, {"sourcefield", "code"},
                                    {"mastertstruct", "m"}, {"masterfield", "mf"}, {"sql", "select code from t"}});
  EXPECT_NE(Details("fq", "f").find("<a26 table=\"\" cap=\"\" stype=\"sql\" scol=\"0\">code</a26>"),
            std::string::npos)
      << Details("fq", "f");
}

QV_ON_EVERY_ENGINE(SelectSourceTest);

}  // namespace
}  // namespace qv::testing
