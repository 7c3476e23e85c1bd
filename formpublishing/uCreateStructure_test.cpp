// Publishing a form on every test engine: the structure XML built from the
// designer views (testdata/definitions/publishing) compared node by node
// with the expected document, the form, frame and field rules, the checks
// before a publication, the failures that name their component, and a whole
// publication through the structure importer with the menu page it places.
#include "formpublishing/uCreateStructure.h"

#include <gtest/gtest.h>

#include <string>

#include "base/uQvException.h"
#include "base/uUtf8.h"
#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Writes small form designs through `rows`, builds each into XML with Build or BuildFailure of the
// base fixture, and compares the result with literal fragments, a stored document or an exact
// failure message. A form needs its form, frame and field rows in place before the build, since a
// missing kind of row ends it with an error. Build has saving switched off, so one form can be
// built again after dbm->gf.CallService changes, which is how the service-dependent tests compare
// two outputs of the same rows. Cases that loop within one test give each form an id of its own,
// because earlier rows stay in the project.
class CreateStructureTest : public DesignViewsTest {
 protected:
  static std::string Text(pugi::xml_node node) { return XmlText(node); }

  // The sales form: a header frame and a grid frame with fields of several modes.
  void SalesForm() {
    // Flags come as "True", "TRUE" and "t" and the purpose is padded with blanks, so the
    // comparison with the stored document also covers how spelling and blanks are handled.
    rows->Form("sales", {{"caption", "Sales"}, {"savecontrol", "ok"}, {"schema", "app"},
                         {"purpose", "  Daily sales  "}, {"layouttype", "Header Tabbed"},
                         {"workflow", "True"}, {"attachment", "TRUE"}, {"runtimemod", "t"},
                         {"savemode", "queue"}, {"apiqueuename", "q1"}});
    rows->Frame("sales", "dc1", {{"caption", "Header"}, {"purpose", " head "}, {"booleandc", "true"}});
    // The empty allowchange is deliberate: given values replace the fixture's defaults even when
    // empty, so this frame does not get the usual "true".
    rows->Frame("sales", "dc2", {{"caption", "Lines"}, {"asgrid", "True"}, {"allowchange", ""},
                                 {"booleandc", "true"}, {"defaultstate", "Open"}});
    rows->Field("sales", "dc1", "cust", 1,
                {{"detail", "line one\r\nline two"}, {"suggestive", "true"}, {"hidden", " true"},
                 {"tabstop", " TRUE "}, {"componenttype", "Check list"}});
    // hideinsearch "F" overrides the fixture's "T"; fields with "F" are the ones that can appear
    // among the search columns of the config node.
    rows->Field("sales", "dc1", "total", 2,
                {{"datatype", "Numeric"}, {"datawidth", "12"}, {"fdecimal", "2"}, {"isdbdecimal", "T"},
                 {"modeofentry", " Calculate "}, {"expression", "qty*rate"}, {"hideinsearch", "F"}});
    // A fill field needs both master and source, or the build stops with "Values not found for
    // Parent Field" or "Source Field".
    rows->Field("sales", "dc2", "item", 1,
                {{"modeofentry", "Fill"}, {"master", "cust"}, {"source", "itemname"}, {"dsf", "items"}});
    rows->Field("sales", "dc2", "serial", 2,
                {{"modeofentry", "AutoGenerate"}, {"def_sequence", "S|1|5|x|y^T|2"},
                 {"encrypted", "t"}, {"hideinsearch", "F"}});
  }
};

// The stamps differ per run: they are checked apart.
std::string WithoutStamps(pugi::xml_document& doc) {
  // This edits the caller's document, not a copy, so the stamps have to be checked before it is
  // called. Removing an attribute that is absent does nothing.
  pugi::xml_node r = doc.document_element();
  for (const char* a : {"createdon", "createdby", "updatedon", "updatedby"}) r.remove_attribute(a);
  return XmlText(doc);
}

// Compares in two passes: child by child for a readable difference, then the whole text, which
// also covers the attributes of the root that the first pass never looks at.
TEST_P(CreateStructureTest, TheDocumentOfATwoFrameFormIsTheExpectedOne) {
  SalesForm();
  auto doc = Build("sales");
  const pugi::xml_node r = doc->document_element();
  EXPECT_STREQ(r.attribute("createdby").value(), "admin");
  EXPECT_STREQ(r.attribute("updatedby").value(), "admin");
  // The time differs from run to run, so the only check on it is that it was filled in.
  EXPECT_FALSE(std::string(r.attribute("updatedon").value()).empty());
  const std::string expected = TestDataText("/definitions/publishing/sales.xml");
  // Stops here when the expected document is missing or empty, instead of parsing nothing and
  // reporting every node as unexpected.
  ASSERT_FALSE(expected.empty());
  auto want = ParseXmlText(expected);
  // Node by node, so that a difference names its place.
  pugi::xml_node w = want->document_element().first_child(), g = r.first_child();
  // The walk ends when either side runs out. Whichever of w and g is still set afterwards names
  // the first node without a counterpart, which the two checks below report.
  for (; w && g; w = w.next_sibling(), g = g.next_sibling()) EXPECT_EQ(Text(g), Text(w));
  EXPECT_FALSE(w) << "missing from " << w.name() << " on";
  EXPECT_FALSE(g) << "unexpected from " << g.name() << " on";
  // Stamps are removed from the built side only, so sales.xml has to be kept without these four
  // attributes.
  EXPECT_EQ(WithoutStamps(*doc), XmlText(*want));
}

TEST_P(CreateStructureTest, FormNodeAndRootFollowTheFormRow) {
  // Lists are split at commas without trimming and end at the first empty item: "ann, bob,cy"
  // gives l2 as " bob", and "f1,,f3" gives just l1 = f1, with f3 dropped. With tracking on and
  // neither all users nor a list given, an empty a21 is still expected.
  struct Case {
    const char* name;
    DesignRows::Values values;
    const char* node;  // the element checked: a form child or "root" / "iframes"
    std::string expected;
  } cases[] = {
      {"all users, all fields", {{"trackchanges", "TRUE"}, {"trackchangesmadeby", "All Users"},
                                  {"trackchangesfield", "All Fields"}},
       "a6", "<a6 tchng=\"y\" track=\"t\" ausers=\"t\" aflds=\"t\"/>"},
      {"listed users, items to the first empty one",
       {{"trackchanges", "true"}, {"selectuserlist", "ann, bob,cy"}, {"selectfieldlist", "f1,,f3"}},
       "a6", "<a6 tchng=\"y\" track=\"t\"><a21><l1>ann</l1><l2> bob</l2><l3>cy</l3></a21><a22><l1>f1</l1></a22></a6>"},
      {"empty user list", {{"trackchanges", "true"}, {"trackchangesfield", "all fields"}}, "a6",
       "<a6 tchng=\"y\" track=\"t\" aflds=\"t\"><a21/></a6>"},
      {"tracking off", {{"trackchanges", "no"}}, "a6", "<a6>False</a6>"},
      {"blank purpose", {{"purpose", "   "}}, "a59", "<a59/>"},
      {"no save settings", {}, "a31", "<a31 savemode=\"\"><apiqueuename/><savequeuename/></a31>"},
      {"flags", {{"workflow", "True"}, {"runtimemod", "true"}, {"runtimetstruct", "T"}, {"cachedsave", "t"}},
       "root", "wflow=\"T\" runtimemod=\"F\" runtimetstruct=\"T\" cachedsave=\"T\" defpage=\"y\""},
      {"core transaction", {{"isacoretrans", "Yes"}}, "root", "defpage=\"n\""},
      {"core transaction with its page", {{"isacoretrans", "yes"}, {"includepage", "True"}}, "root",
       "defpage=\"y\""},
      {"no layout", {}, "iframes", "<iframes cat=\"iframes\" layout=\"default\"/>"},
      {"header tabbed footer", {{"layouttype", "Header Tabbed Footer"}}, "iframes",
       "<iframes cat=\"iframes\" layout=\"double\"/>"},
      {"tabbed", {{"layouttype", "Tabbed"}}, "iframes", "<iframes cat=\"iframes\" layout=\"tabbed\"/>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "f" + std::to_string(++n);
    rows->Form(id, c.values);
    // Each case gets one plain frame and field because a form without them cannot be built; only
    // the form row varies.
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "a", 1);
    auto doc = Build(id);
    const pugi::xml_node r = doc->document_element();
    const std::string node = c.node;
    // The root's text holds the run's stamps and every child, so it is searched for a fragment.
    // The attributes in that fragment must therefore stand next to each other in the given order.
    // The other nodes are compared whole.
    if (node == "root")
      EXPECT_NE(Text(r).find(c.expected), std::string::npos) << Text(r).substr(0, 200);
    else if (node == "iframes")
      EXPECT_EQ(Text(r.child("iframes")), c.expected);
    else
      EXPECT_EQ(Text(r.child(id.c_str()).child(c.node)), c.expected);
  }
}

// Calls the checks directly on a builder, with no document built. The form is stored as "chk" but
// asked for as "CHK", so the lookup must ignore case.
TEST_P(CreateStructureTest, ChecksBeforePublishingCountEachFrame) {
  rows->Form("chk");
  rows->Frame("chk", "dc1");
  rows->Frame("chk", "DC2");
  rows->Frame("chk", "dc3");
  rows->Field("chk", "dc1", "a", 1);
  rows->Field("chk", "DC2", "b", 1);  // a frame stored in capitals counts its fields
  TCreateStructure builder(provider.get());
  builder.FName = "CHK";
  // dc1 and DC2 have a field each, so the message names dc3, the one frame with nothing in it.
  EXPECT_EQ(builder.CheckFieldExists("CHK"), "Unable to Create Structure - dc3 should have atleast one field");
  // A generation map on dc3 is enough to satisfy the check, although the frame still has no field.
  rows->GenMap({{"stransid", "chk"}, {"dcname", "dc3"}, {"name", "g1"}});
  EXPECT_EQ(builder.CheckFieldExists("CHK"), "");
  EXPECT_TRUE(builder.FrameHasComponents("Dc2"));
  // The design rows of "chk" exist by now, yet the answer is false: designing a form does not make
  // it exist in this sense.
  EXPECT_FALSE(builder.FormExists("chk"));
}

TEST_P(CreateStructureTest, FieldRules) {
  // The fixture's plain field is a Character of width 10, and each case changes only what its rule
  // needs. Encryption shows the difference by type: a character field goes from 10 to 60, a text
  // field stays at 10, and a numeric one is written with encrypted="F".
  struct Case {
    const char* name;
    std::string frame;
    DesignRows::Values values;
    std::string expected;  // a part of the field node
  } cases[] = {
      {"encrypted character widens", "dc1", {{"encrypted", "T"}}, "encrypted=\"T\""},
      {"encrypted character width", "dc1", {{"encrypted", "t"}}, "<a4>60</a4>"},
      {"encrypted numeric keeps its width", "dc1", {{"encrypted", "t"}, {"datatype", "numeric"}},
       "encrypted=\"F\" runtimecriteria=\"F\" displaytotal=\"F\" runtimefld=\"F\" customdecimal=\"\" dbdecimal=\"0\""},
      {"encrypted text", "dc1", {{"encrypted", "t"}, {"datatype", "Text"}}, "<a4>10</a4>"},
      {"frames from dc100 keep their fields", "dc100", {}, "dcno=\"100\""},
      {"from api is accepted", "dc1", {{"modeofentry", "From API"}}, "<a6 fromapi=\"true\">Accept</a6>"},
      {"fill from api", "dc1", {{"modeofentry", "fill from api"}}, "<a6 fillfromapi=\"true\">Accept</a6>"},
      {"table details from dsf", "dc1", {{"dsf", "t1"}}, "<a70>true~t1</a70>"},
      {"table details from def_table", "dc1", {{"dsf", "t1"}, {"def_table", "tt"}}, "<a70>tt</a70>"},
      {"radio group", "dc1", {{"componenttype", "RadioGroupHorizontal"}}, "<a31 ctype=\"Radio group\" type=\"h\"/>"},
      {"check list separator", "dc1", {{"componenttype", "check list"}, {"separator", ";"}},
       "<a31 ctype=\"Check list\" type=\"v\" sep=\";\"/>"},
      {"multi select", "dc1", {{"customdatatype", "Multi Select "}, {"separator", "|"}},
       "<a22 txt=\"\" firesql=\"false\" mulselect=\"true\" mulsep=\"|\"/>"},
      {"password", "dc1", {{"customdatatype", "Password"}, {"password_minlength", "8"}},
       "<a50 alphanumeric=\"\" minlength=\"8\" expirydays=\"\"/>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "g" + std::to_string(++n);
    rows->Form(id);
    // The frame number comes from the digits its name ends in, so "dc100" is stored with 100 and
    // the field is expected to carry dcno="100".
    rows->Frame(id, c.frame);
    rows->Field(id, c.frame, "fld", 1, c.values);
    auto doc = Build(id);
    // Field nodes are direct children of the root, beside the frames and not inside them.
    const std::string field = Text(doc->document_element().child("fld"));
    EXPECT_NE(field.find(c.expected), std::string::npos) << field;
  }
}

TEST_P(CreateStructureTest, FailuresNameTheirComponent) {
  // The leading digit makes this an invalid XML name, which provokes the failure. The lengths
  // place the cut: "Field(" and the 151 ASCII characters take 157 of the 199, so 42 of the 100
  // two-byte characters should remain.
  const std::string longName = "1" + std::string(150, 'x') + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  struct Case {
    const char* name;
    std::string frame, field;
    DesignRows::Values values;
    std::string expected;
  } cases[] = {
      {"fill without parent", "dc2", "item", {{"modeofentry", "fill"}},
       "dc2 - Field(item) - Values not found for Parent Field in the Field View"},
      {"fill without source", "dc2", "item", {{"modeofentry", "fill"}, {"master", "m"}},
       "dc2 - Field(item) - Values not found for Source Field in the Field View"},
      {"field name that is no XML name", "dc1", "a b", {}, "dc1 - Field(a b) - Field name 'a b' is not a valid XML element name"},
      {"frame name that is no XML name", "1dc", "a", {}, "1dc - Frame name '1dc' is not a valid XML element name"},
      {"a normalized select without its source table", "dc1", "sel",
       {{"modeofentry", "Select From Form"}, {"savenormalized", "true"}},
       "dc1 - Field(sel) - Source Table can't' be left Empty...!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "h" + std::to_string(++n);
    rows->Form(id);
    rows->Frame(id, c.frame);
    rows->Field(id, c.frame, c.field, 1, c.values);
    EXPECT_EQ(BuildFailure(id), c.expected);
  }
  EXPECT_EQ(BuildFailure("nosuch"), "TStruct(nosuch) details not found.");
  rows->Form("noframes");
  // No frame has been reached at this point, so the frame part before " - " is empty.
  EXPECT_EQ(BuildFailure("noframes"), " - DC details not found for TStruct(noframes).");
  rows->Form("nofields");
  rows->Frame("nofields", "dc1");
  // The frame is known but no field is, hence the empty "Field()" in the message.
  EXPECT_EQ(BuildFailure("nofields"), "dc1 - Field() - Field details not found for TStruct(nofields) - DC(dc1).");

  // A long message is cut to 199 characters, between UTF-8 characters: the
  // frame keeps 199 of the field's "Field(<name>) - ..." message, and the cut
  // falls among the two-byte characters of the name.
  rows->Form("cut");
  rows->Frame("cut", "dc1");
  rows->Field("cut", "dc1", longName, 1, {{"caption", "c"}});
  const std::string failure = BuildFailure("cut");
  // rfind with position 0 is a starts-with test. It has to be an ASSERT: had the build succeeded,
  // the failure would be "" and substr(6) below would throw.
  ASSERT_EQ(failure.rfind("dc1 - Field(1xxx", 0), 0u) << failure;
  // Drops the six characters of "dc1 - ", which are not counted in the 199.
  const std::string kept = failure.substr(6);
  EXPECT_TRUE(IsValidUtf8(kept));
  // Together the two checks pin the length: a head of 199 characters changes nothing, while a head
  // of 198 loses something, so exactly 199 were kept.
  EXPECT_EQ(Utf8Head(kept, 199), kept);
  EXPECT_NE(Utf8Head(kept, 198), kept);
  EXPECT_EQ(kept.substr(kept.size() - 2), "\xC3\xA9");
}

TEST_P(CreateStructureTest, ConfigNodeListsSearchColumnsAndRefreshEntries) {
  rows->Form("cfg");
  rows->Frame("cfg", "dc1");
  // zeta is the first field and alpha the second, so the expected "alpha,zeta" shows that the
  // columns are not listed in field order.
  rows->Field("cfg", "dc1", "zeta", 1, {{"hideinsearch", "F"}});
  rows->Field("cfg", "dc1", "alpha", 2, {{"hideinsearch", "F"}});
  auto doc = Build("cfg");
  EXPECT_EQ(Text(doc->document_element().child("qvpconfigs_cfg")),
            "<qvpconfigs_cfg cat=\"config\"><CONFIGNAME>searchcols</CONFIGNAME><CVALUE>alpha,zeta</CVALUE>"
            "</qvpconfigs_cfg>");
  rows->Form("qvglo");
  rows->Frame("qvglo", "dc1");
  rows->Field("qvglo", "dc1", "v", 1, {{"hideinsearch", "F"}});
  // The form "qvglo" gets no config node, even though its field is a search column like those
  // above. The node is tested within this one expression because the temporary document is
  // released at its end.
  EXPECT_FALSE(Build("qvglo")->document_element().child("qvpconfigs_qvglo"));
}

// An entry reads master^field-name,flag and entries are joined by "~". The flag turns "True" into
// yes and "FALSE" into no, and passes other text through, such as "x" or nothing. NexoAction
// leaves out fields whose master is empty or blank (f2, f3), while NexoTStruct keeps them with the
// master as stored, blanks included.
TEST_P(CreateStructureTest, TheRefreshEntriesOfSelectFieldsWithBlankMastersDependOnTheService) {
  // The source table is filled in because a normalized select from a form fails to build without
  // one.
  auto select = [](const char* mode, const char* master, const char* field, const char* norm) {
    return DesignRows::Values{{"modeofentry", mode}, {"mastertstruct", master}, {"masterfield", field},
                              {"savenormalized", norm}, {"source_table", "t"}, {"sourcefield", "code"}, {"selectfield", "code"},
                              {"sql", "select code from t"}};
  };
  rows->Form("rs");
  rows->Frame("rs", "dc1");
  rows->Field("rs", "dc1", "f1", 1, select("select from sql", "m1", "k1", "True"));
  rows->Field("rs", "dc1", "f2", 2, select("Select From Form", "", "k2", ""));
  rows->Field("rs", "dc1", "f3", 3, select("select from sql", "  ", "k3", "FALSE"));
  rows->Field("rs", "dc1", "f4", 4, select("select from form", "m3", "k4", "x"));
  rows->Field("rs", "dc1", "f5", 5, select("accept", "m5", "k5", "true"));  // not a select field
  // A form whose one select field has a blank master form.
  rows->Form("blank");
  rows->Frame("blank", "dc1");
  rows->Field("blank", "dc1", "b1", 1, select("select from form", "", "kb", "true"));
  const struct {
    const char* service;
    const char* form;
    const char* refresh;  // "" for no refreshselect pair
  } cases[] = {
      {"NexoAction", "rs", "m1^k1-f1,yes~m3^k4-f4,x"},
      {"NexoTStruct", "rs", "m1^k1-f1,yes~^k2-f2,~  ^k3-f3,no~m3^k4-f4,x"},
      {"NexoAction", "blank", ""},
      {"NexoTStruct", "blank", "^kb-b1,yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.form);
    // Set before Build, since the service in force during the build decides which entries are
    // written.
    dbm->gf.CallService = c.service;
    auto doc = Build(c.form);
    const pugi::xml_node config = doc->document_element().child(("qvpconfigs_" + std::string(c.form)).c_str());
    // The config node must be there even for the case that expects no refreshselect pair.
    ASSERT_TRUE(config);
    std::string refresh;
    int pairs = 0;
    // Names and values are flat siblings, so the value belonging to a name is the element right
    // after it.
    for (pugi::xml_node name = config.child("CONFIGNAME"); name; name = name.next_sibling("CONFIGNAME"))
      if (std::string(name.text().get()) == "refreshselect") {
        ++pairs;
        refresh = name.next_sibling().text().get();
        EXPECT_STREQ(name.next_sibling().name(), "CVALUE");
      }
    // Counting the pairs tells a missing pair from one with an empty value, which would both leave
    // refresh as "". It also catches a pair written twice.
    EXPECT_EQ(pairs, *c.refresh ? 1 : 0);
    EXPECT_EQ(refresh, c.refresh);
  }
}

// Builds the same rows for both services. NexoTStruct leaves out the newer attributes and treats
// some values differently: the encrypted field keeps width 10 instead of 60, and the check list's
// separator lands in type instead of sep.
TEST_P(CreateStructureTest, TheFormServiceBuildsTheOlderNodes) {
  rows->Form("old", {{"runtimemod", "t"}, {"savemode", "queue"}, {"includepage", "true"}});
  rows->Frame("old", "dc1");
  rows->Frame("old", "dc2", {{"booleandc", "true"}, {"defaultstate", "x"}});
  rows->Field("old", "dc1", "a", 1, {{"encrypted", "t"}, {"applyrule", "t"}, {"masking", "m"}});
  rows->Field("old", "dc2", "b", 1,
              {{"datatype", "Numeric"}, {"componenttype", "Check List"}, {"separator", ";"},
               {"modeofentry", "Fill from API"}});
  // element is "root" for the whole document or the name of a child of the root; expected is a
  // fragment of its text.
  const struct {
    const char* service;
    const char* element;
    std::string expected;
  } cases[] = {
      {"NexoAction", "root", "<root pform=\"yes\" wflow=\"F\" runtimemod=\"T\" runtimetstruct=\"F\" cachedsave=\"F\" defpage=\"y\""},
      {"NexoTStruct", "root", "<root pform=\"yes\" wflow=\"F\" defpage=\"n\""},
      {"NexoAction", "old", "<a31 savemode=\"queue\">"},
      {"NexoAction", "dc2", "<dc2 cat=\"dc\" booleandc=\"true\" defaultstate=\"x\">"},
      {"NexoTStruct", "dc2", "<dc2 cat=\"dc\">"},
      {"NexoAction", "a", "<a cat=\"field\" dcno=\"1\" fieldtype=\"Simple Text\" applyrule=\"T\" encrypted=\"T\""},
      {"NexoTStruct", "a", "<a cat=\"field\" dcno=\"1\" fieldtype=\"Simple Text\"><a1>a</a1>"},
      {"NexoAction", "a", "<a4>60</a4>"},
      {"NexoTStruct", "a", "<a4>10</a4>"},
      {"NexoTStruct", "a", "<a48/>"},
      {"NexoAction", "b", "<a6 fillfromapi=\"true\">Accept</a6>"},
      {"NexoTStruct", "b", "<a6>fill from api</a6>"},
      {"NexoAction", "b", "<a31 ctype=\"Check list\" type=\"v\" sep=\";\"/>"},
      {"NexoTStruct", "b", "<a31 ctype=\"Check list\" type=\";\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.element);
    dbm->gf.CallService = c.service;
    auto doc = Build("old");
    const pugi::xml_node r = doc->document_element();
    const std::string text = std::string(c.element) == "root" ? Text(r) : Text(r.child(c.element));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 400);
    if (std::string(c.service) == "NexoTStruct") {
      // A fragment search cannot show that something is absent, so every NexoTStruct case also
      // checks that the save settings, applyrule and dbdecimal were not written.
      EXPECT_FALSE(r.child("old").child("a31"));
      EXPECT_EQ(Text(r.child("a")).find("applyrule"), std::string::npos);
      EXPECT_EQ(Text(r.child("b")).find("dbdecimal"), std::string::npos);
    }
  }
}

// TEST_P only defines the tests; this line instantiates them for the engines, and without it none
// of them would run.
QV_ON_EVERY_ENGINE(CreateStructureTest);

}  // namespace
}  // namespace qv::testing
