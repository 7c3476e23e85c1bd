// Fill grids and generation maps of a published form on every test engine:
// the stored nodes compared with the expected document and read back by the
// form model, the fill-grid rules, the gen-map row rules (source row,
// row control, id) as a table, and the failures that name their component.
#include <gtest/gtest.h>

#include <string>

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uDesignViewsTestFixture.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Each test writes designer rows through rows, lets SaveStructure build the form document from
// them and compares parts of its XML text. Build stops short of publishing, so the rules can be
// checked without an import or any transaction tables.
class MapsTest : public DesignViewsTest {
 protected:
  // The document of form `id` built without publishing, or the failure.
  std::string Build(const std::string& id, std::shared_ptr<pugi::xml_document>* doc = nullptr) {
    TCreateStructure builder(provider.get());
    builder.bSkipSaveStructureToDB = true;
    builder.FName = id;
    try {
      builder.SaveStructure(id);
    } catch (const QvException& e) {
      // The message is the result: an empty text means success, so callers compare one string for
      // both outcomes. On failure the caller's doc is left as it was.
      return e.what();
    }
    // The document is shared with the caller and so outlives the builder, which ends with this
    // function.
    if (doc) *doc = builder.fxml;
    return {};
  }
  // The built node `node` of form `id`, or the failure.
  std::string Node(const std::string& id, const std::string& node) {
    std::shared_ptr<pugi::xml_document> doc;
    const std::string failure = Build(id, &doc);
    // A failure comes back in place of the node's XML, which lets one table of cases hold expected
    // nodes and expected messages side by side.
    return failure.empty() ? XmlText(doc->document_element().child(node.c_str())) : failure;
  }
  // A form of one plain frame with one field.
  void Plain(const std::string& id) {
    rows->Form(id);
    rows->Frame(id, "dc1");
    rows->Field(id, "dc1", "a", 1);
  }
  void FillGrid(const std::string& id, const std::string& frame, const DesignRows::Values& values) {
    // These defaults are written first and the case's values after them, so a case can replace any
    // of them, the name included.
    DesignRows::Values row = {{"stransid", id}, {"dcname", frame}, {"name", "fg"}};
    for (const auto& [k, v] : values) row[k] = v;
    rows->FillGrid(row);
  }
  void GenMap(const std::string& id, const std::string& frame, const DesignRows::Values& values) {
    // Works as in FillGrid: the map is called gm and targets the form of TargetForm unless the
    // case says otherwise.
    DesignRows::Values row = {{"stransid", id}, {"dcname", frame}, {"name", "gm"}, {"targettrasid", "tgt"}};
    for (const auto& [k, v] : values) row[k] = v;
    rows->GenMap(row);
  }
  // The target form of the gen-map rules: a plain header and a grid, each
  // with a source-key field and another one. Only its designer rows exist.
  void TargetForm() {
    // The truth values are spelled "True" in some rows and "true" in others, here and in the
    // source form, so the rules below also cover both spellings.
    rows->Frame("tgt", "dc1", {{"tablename", "tgthdr"}});
    rows->Frame("tgt", "dc2", {{"tablename", "tgtlines"}, {"asgrid", "True"}});
    rows->Field("tgt", "dc1", "tcode", 1, {{"sourcekey", "True"}});
    rows->Field("tgt", "dc1", "tname", 2);
    rows->Field("tgt", "dc2", "titem", 1, {{"sourcekey", "true"}});
    rows->Field("tgt", "dc2", "tqty", 2);
  }
  // The source form of the gen-map rules: a plain header (code, a field
  // without a data type, amount) and a grid (item, qty, a numeric
  // attachment field that would count as a grid number if it were a source
  // entry). The untyped field keeps a letter of its own, so the letters of
  // the entries after it stay theirs.
  void SourceForm(const std::string& id) {
    rows->Form(id);
    rows->Frame(id, "dc1", {{"tablename", "srchdr"}});
    rows->Frame(id, "dc2", {{"tablename", "srclines"}, {"asgrid", "true"}});
    rows->Field(id, "dc1", "code", 1);
    rows->Field(id, "dc1", "untyped", 2, {{"datatype", ""}});
    rows->Field(id, "dc1", "amount", 3, {{"datatype", "Numeric"}});
    rows->Field(id, "dc2", "item", 1);
    rows->Field(id, "dc2", "qty", 2, {{"datatype", "Numeric"}});
    rows->Field(id, "dc2", "QVP_ATTACH", 3, {{"datatype", "Numeric"}});
  }
};

TEST_P(MapsTest, FillGridRules) {
  // A map item reads source, caption, target, with "$" between items. "c1,Code,item" becomes an
  // element named item with the caption Code and the text c1. The list ends at the first empty
  // item, so in "c1,Code,item$c2,Qty,qty$$c3,Lost,rate" the rate entry is never reached.
  const struct {
    const char* name;
    DesignRows::Values values;
    std::string expected;  // a part of the fill-grid node, or the failure
  } cases[] = {
      {"catalogue defaults where nothing is written", {},
       "<fg cat=\"fillgrid\"><a1>fg</a1><a2>False</a2><a3/><a4/><a5/><a6/><a7 gfld=\"\"/><a8>False</a8>"
       "<a9>False</a9><a10/><a11>False</a11><a12/><a13>False</a13><a14>False</a14><a15/><a16/><a17/><a18/>"
       "<a19/><a20>False</a20><a59/></fg>"},
      {"column property lower-cased", {{"columnproperty", "Item~ReadOnly,QTY~Hidden"}},
       "<a19>item~readonly,qty~hidden</a19>"},
      {"booleans only from true", {{"multiselect", " true"}, {"autoshow", "TRUE"}, {"vvalidate", "T"}},
       "<a8>False</a8><a9>True</a9><a10/><a11>False</a11>"},
      {"empty map keeps the group field only", {{"groupfield", "code"}}, "<a7 gfld=\"code\"/>"},
      {"map items in order to the first empty one",
       {{"mappingdetails", "c1,Code,item$c2,Qty,qty$$c3,Lost,rate"}},
       "<a7 gfld=\"\"><item cap=\"Code\">c1</item><qty cap=\"Qty\">c2</qty></a7>"},
      {"a map item without a caption or source", {{"mappingdetails", ",,item"}}, "<a7 gfld=\"\"><item cap=\"\"/></a7>"},
      {"purpose trimmed", {{"purpose", "  fills  "}}, "<a59>fills</a59>"},
      {"invalid grid name", {{"name", "fill grid"}},
       "dc1 - FillGrid(fill grid) - Fill grid name 'fill grid' is not a valid XML element name"},
      {"map item without a target field", {{"mappingdetails", "c1,Code,item$c2,Qty"}},
       "dc1 - FillGrid(fg) - Fill grid map target name '' is not a valid XML element name"},
      {"map target that is no XML name", {{"mappingdetails", "c1,Code,it<em"}},
       "dc1 - FillGrid(fg) - Fill grid map target name 'it<em' is not a valid XML element name"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a form of its own, g1, g2 and so on, because a refused grid fails the whole
    // build and would hide the results of its neighbours.
    const std::string id = "g" + std::to_string(++n);
    Plain(id);
    FillGrid(id, "DC1", c.values);  // the frame is matched in any case
    // Looking up fg is enough for the renamed grid too: its build fails, so Node answers with the
    // message and never looks for the element.
    const std::string node = Node(id, "fg");
    EXPECT_NE(node.find(c.expected), std::string::npos) << node;
  }
}

TEST_P(MapsTest, AFailingFillGridKeepsTheGridsBeforeIt) {
  Plain("fk");
  FillGrid("fk", "dc1", {{"name", "first"}});
  // The item "a,b," has the source a and the caption b but an empty third piece, so the target
  // name is what fails.
  FillGrid("fk", "dc1", {{"name", "second"}, {"mappingdetails", "a,b,"}});
  // The builder is used directly here because Build hands out the document only after a success,
  // and this test looks at what a failure leaves behind.
  TCreateStructure builder(provider.get());
  builder.bSkipSaveStructureToDB = true;
  std::string failure;
  try {
    builder.SaveStructure("fk");
  } catch (const QvException& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure, "dc1 - FillGrid(second) - Fill grid map target name '' is not a valid XML element name");
  // errstr names the component without its frame; the "dc1 - " in front appears only in the raised
  // message.
  EXPECT_EQ(builder.errstr, "FillGrid(second) - Fill grid map target name '' is not a valid XML element name");
  EXPECT_TRUE(builder.fxml->document_element().child("first").child("a7"));
  // The failing grid's own element is already in the document when its map is refused, so its
  // presence there does not mean that the grid is complete.
  EXPECT_TRUE(builder.fxml->document_element().child("second"));
}

TEST_P(MapsTest, GenMapRowRules) {
  TargetForm();
  SourceForm("src");
  // An item reads kind, second piece, third piece, from-grid flag, target, target row. A field
  // takes its text from the third piece, the other kinds from the second: "value,5,,t,tname,2"
  // gives tname the text 5, trow 2 and, with the flag set, srow 0. In these cases srow 0 stands
  // for a source on a grid and srow 1 for one that is not, except that a map based on no frame
  // gives srow 1 to any item for a later row.
  const struct {
    const char* name;
    // Whether the map is based on a frame changes the source row. With a frame, the expr item has
    // no srow attribute at all; without one, the same kind to row 0 gets srow 1. There a field to
    // row 0 is judged by its second piece: in "field,item,code,,tname,0" the grid field item gives
    // srow 0 while the text is code.
    const char* basedon;
    // Holds pairs of row and control parted by "$". ord is the place of the matching pair, counted
    // from 1: in "1,ctlA$1,ctlB$2,ctlC" row 2 gets ctlC with ord 3, and row 1 gets ctlA because
    // the first match wins. A pair lacking its row is not counted, which is why ctlC has ord 2 in
    // the case with ",x" before it.
    const char* rowcontrol;
    const char* item;
    // The id attribute is "True" only when an item of kind field takes a numeric source to a
    // source-key target. So amount to TCODE gives "True", with the target found in any case and
    // its spelling kept, while code to tcode and amount to tname give "False".
    std::string expected;  // the row element
  } cases[] = {
      // Source row on a map based on a frame.
      {"grid field", "dc2", "", "field,,item,,tname,0",
       "<tname trow=\"0\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">item</tname>"},
      {"plain field", "dc2", "", "Field,,code,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">code</tname>"},
      {"field found in any case", "dc1", "", "field,,ITEM,,tname,0",
       "<tname trow=\"0\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">ITEM</tname>"},
      {"id", "dc1", "", "id,x,,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"id\" ord=\"\" id=\"False\">x</tname>"},
      {"another kind has none", "dc1", "", "Expr,a+b,,,tname,0",
       "<tname trow=\"0\" control=\"\" group=\"grp\" type=\"expr\" ord=\"\" id=\"False\">a+b</tname>"},
      {"value from a grid", "dc1", "", "value,5,,t,tname,2",
       "<tname trow=\"2\" srow=\"0\" control=\"\" group=\"grp\" type=\"value\" ord=\"\" id=\"False\">5</tname>"},
      // Source row on a map based on no frame.
      {"any kind to a later row", "", "", "field,,item,,tname,2",
       "<tname trow=\"2\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">item</tname>"},
      {"value not from a grid, to row 0", "", "", "value,5,,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"value\" ord=\"\" id=\"False\">5</tname>"},
      {"value from a grid, to row 0", "", "", "value,5,,T,tname,0",
       "<tname trow=\"0\" srow=\"0\" control=\"\" group=\"grp\" type=\"value\" ord=\"\" id=\"False\">5</tname>"},
      {"id to row 0", "", "", "id,,,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"id\" ord=\"\" id=\"False\"/>"},
      {"another kind to row 0", "", "", "expr,1,,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"expr\" ord=\"\" id=\"False\">1</tname>"},
      {"field to row 0 goes by its second piece", "", "", "field,item,code,,tname,0",
       "<tname trow=\"0\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">code</tname>"},
      // id: a field of type N mapped to a source key.
      {"record id to a source key", "dc1", "", "field,,srchdrid,,tcode,0",
       "<tcode trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"True\">srchdrid</tcode>"},
      {"numeric field to a source key", "dc1", "", "field,,amount,,TCODE,0",
       "<TCODE trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"True\">amount</TCODE>"},
      {"text field to a source key", "dc1", "", "field,,code,,tcode,0",
       "<tcode trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">code</tcode>"},
      {"untyped field to a source key", "dc1", "", "field,,untyped,,tcode,0",
       "<tcode trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">untyped</tcode>"},
      {"numeric field to another field", "dc1", "", "field,,amount,,tname,0",
       "<tname trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">amount</tname>"},
      {"a value is never an id", "dc1", "", "value,srchdrid,,,tcode,0",
       "<tcode trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"value\" ord=\"\" id=\"False\">srchdrid</tcode>"},
      {"the attachment field is no source entry", "dc1", "", "field,,qvp_attach,,titem,0",
       "<titem trow=\"0\" srow=\"1\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">qvp_attach</titem>"},
      // Row control: only for a target on a grid, the first pair of its row.
      {"grid target, first pair wins", "dc2", "1,ctlA$1,ctlB$2,ctlC", "field,,item,,titem,1",
       "<titem trow=\"1\" srow=\"0\" control=\"ctlA\" group=\"grp\" type=\"field\" ord=\"1\" id=\"False\">item</titem>"},
      {"grid target, later pair", "dc2", "1,ctlA$1,ctlB$2,ctlC", "field,,qty,,tqty,2",
       "<tqty trow=\"2\" srow=\"0\" control=\"ctlC\" group=\"grp\" type=\"field\" ord=\"3\" id=\"False\">qty</tqty>"},
      {"grid target without a pair", "dc2", "1,ctlA", "field,,qty,,tqty,3",
       "<tqty trow=\"3\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">qty</tqty>"},
      {"pairs trimmed, half pairs skipped, empty item ends", "dc2", " 1 , ctlA $,x$ 2 ,ctlC$$3,ctlD",
       "field,,qty,,tqty,2",
       "<tqty trow=\"2\" srow=\"0\" control=\"ctlC\" group=\"grp\" type=\"field\" ord=\"2\" id=\"False\">qty</tqty>"},
      {"row names compared exactly", "dc2", "01,ctlA", "field,,qty,,tqty,1",
       "<tqty trow=\"1\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">qty</tqty>"},
      {"plain target keeps none", "dc2", "1,ctlA", "field,,qty,,tname,1",
       "<tname trow=\"1\" srow=\"0\" control=\"\" group=\"grp\" type=\"field\" ord=\"\" id=\"False\">qty</tname>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "m" + std::to_string(++n);
    // All the maps go on one form, so the build runs once for the whole table. The names m1, m2
    // and so on tie each map to its case.
    GenMap("src", "dc1", {{"name", name}, {"basedondc", c.basedon}, {"rowcontrol", c.rowcontrol},
                          {"mapping", c.item}, {"groupfield", "grp"}});
  }
  std::shared_ptr<pugi::xml_document> doc;
  // A single refused map would fail the shared build, so the test stops here and does not report
  // every case as wrong.
  ASSERT_EQ(Build("src", &doc), "");
  // The count starts again so that the second pass gives each case the same name as the first;
  // both loops must walk the table in the same order.
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "m" + std::to_string(++n);
    // The whole a8 element is compared and not a part of it, so an extra row or attribute fails
    // the case.
    EXPECT_EQ(XmlText(doc->document_element().child(name.c_str()).child("a8")), "<a8>" + c.expected + "</a8>");
  }
}

TEST_P(MapsTest, GenMapFailuresNameTheMap) {
  // The cases that fail on a name or an item keep the default target tgt, so its rows must exist;
  // otherwise they would stop at the missing target instead.
  TargetForm();
  const struct {
    const char* name;
    DesignRows::Values values;
    // The message goes from the frame to the map to the reason. In
    // "field,,a,,tname,0$value,1,,,,0" the first item is valid and the second has an empty fifth
    // piece, so one bad item is enough to refuse the map.
    std::string expected;
  } cases[] = {
      {"no such target, named as designed", {{"targettrasid", "NoSuch"}},
       "dc1 - GenMap(gm) - Post to tstruct/form (NoSuch) is not available."},
      {"no target", {{"targettrasid", ""}}, "dc1 - GenMap(gm) - Post to tstruct/form () is not available."},
      // Bound, not pasted: a quote in the target finds no frames.
      {"a target that would widen the query", {{"targettrasid", "x' or '1'='1"}},
       "dc1 - GenMap(gm) - Post to tstruct/form (x' or '1'='1) is not available."},
      {"invalid map name", {{"name", "1gm"}},
       "dc1 - GenMap(1gm) - Generation map name '1gm' is not a valid XML element name"},
      {"item without a target field", {{"mapping", "field,,a,,tname,0$value,1,,,,0"}},
       "dc1 - GenMap(gm) - Generation map target name '' is not a valid XML element name"},
      {"target field that is no XML name", {{"mapping", "field,,a,,t name,0"}},
       "dc1 - GenMap(gm) - Generation map target name 't name' is not a valid XML element name"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A form for each case, since every one of these builds is meant to fail.
    const std::string id = "e" + std::to_string(++n);
    Plain(id);
    GenMap(id, "dc1", c.values);
    EXPECT_EQ(Build(id), c.expected);
  }
}

TEST_P(MapsTest, GenMapsComeAfterEveryFrameAndTheFormServiceWritesNoGroup) {
  TargetForm();
  SourceForm("ord");
  GenMap("ord", "dc1", {{"name", "gm1"}, {"basedondc", "dc2"}, {"mapping", "field,,code,,tcode,0$field,,item,,titem,1"},
                        {"groupfield", "item"}});
  GenMap("ord", "dc2", {{"name", "gm2"}, {"mapping", "field,,qty,,tqty,1"}, {"groupfield", "item"}});
  // The fill grids are written after the maps, so the order checked below comes from the builder
  // and not from the order in which the rows were added.
  FillGrid("ord", "dc1", {{"name", "fg1"}});
  FillGrid("ord", "dc2", {{"name", "fg2"}});
  std::shared_ptr<pugi::xml_document> doc;
  ASSERT_EQ(Build("ord", &doc), "");
  std::string order;
  for (pugi::xml_node c : doc->document_element().children()) {
    const std::string cat = c.attribute("cat").value();
    // Other children of the root are left out, so the expected order speaks only of frames,
    // fields, fill grids and generation maps.
    if (cat == "dc" || cat == "field" || cat == "fillgrid" || cat == "genmap") order += std::string(c.name()) + " ";
  }
  // The gen maps see every field: item and qty of the grid after them too.
  EXPECT_EQ(order, "dc1 code untyped amount fg1 dc2 item qty QVP_ATTACH fg2 gm1 gm2 ");
  // The map is based on dc2, so each item's source row follows its own field: code on the plain
  // header gets srow 1, item on the grid gets srow 0.
  const pugi::xml_node gm1 = doc->document_element().child("gm1");
  EXPECT_EQ(XmlText(gm1.child("a8")),
            "<a8><tcode trow=\"0\" srow=\"1\" control=\"\" group=\"item\" type=\"field\" ord=\"\" id=\"False\">code"
            "</tcode><titem trow=\"1\" srow=\"0\" control=\"\" group=\"item\" type=\"field\" ord=\"\" id=\"False\">"
            "item</titem></a8>");

  // Set only after the first build, so the same rows are built once for each kind of service. gm2
  // is written with the group field item, yet its group comes out empty here. Its srow is 1
  // although qty is a grid field, because the map is based on no frame and the item goes to row 1.
  dbm->gf.CallService = "NexoTStruct";
  ASSERT_EQ(Build("ord", &doc), "");
  EXPECT_EQ(XmlText(doc->document_element().child("gm2").child("a8")),
            "<a8><tqty trow=\"1\" srow=\"1\" control=\"\" group=\"\" type=\"field\" ord=\"\" id=\"False\">qty</tqty></a8>");
}

QV_ON_EVERY_ENGINE(MapsTest);

// A whole publication of a form with a fill grid and a generation map: the
// stored definition holds the expected nodes, and the form model reads it.
class MapsPublishTest : public MapsTest {
 protected:
  void SetUp() override {
    MapsTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this test the
    // preparation would still run for an engine that was skipped.
    if (IsSkipped()) return;
    PreparePublication(*project, *dbm);
  }
  // The sales order: a header and a grid of lines, a fill grid picking
  // items into the lines, and a gen map posting the order into an invoice.
  void SalesOrder() {
    rows->Form("sord", {{"caption", "Sales order"}});
    rows->Frame("sord", "dc1", {{"tablename", "sordhdr"}});
    rows->Frame("sord", "dc2", {{"tablename", "sordlines"}, {"asgrid", "true"}});
    rows->Field("sord", "dc1", "cust", 1);
    rows->Field("sord", "dc1", "ordamt", 2, {{"datatype", "Numeric"}, {"datawidth", "12"}, {"fdecimal", "2"}});
    rows->Field("sord", "dc2", "item", 1);
    rows->Field("sord", "dc2", "qty", 2, {{"datatype", "Numeric"}});
    // The values mix spellings on purpose of the checks below: "TRUE" and "true" count as true,
    // "yes" does not, and the purpose carries blanks around its text.
    FillGrid("sord", "dc2",
             {{"name", "fgitems"}, {"caption", "Pick items"}, {"sql_editor_sql", "select code, descr from items"},
              {"targetdc", "dc2"}, {"groupfield", "code"}, {"mappingdetails", "code,Item code,item$qty,Quantity,qty"},
              {"multiselect", "TRUE"}, {"autoshow", "yes"}, {"sourcedc", "dc1"}, {"vvalidate", "true"},
              {"firmbind", "True"}, {"selecton", "OnDoubleClick"}, {"footerstring", "Total"},
              {"validateexpression", "qty>0"}, {"addrows", "Append rows to grid"},
              {"columnproperty", "Item~ReadOnly"}, {"autoselectallrows", "false"}, {"purpose", "  picks  "}});
    // The invoice has frame and field rows but no form row; as the target of the generation map it
    // needs no more than that.
    rows->Frame("SInv", "dc1", {{"tablename", "sinvhdr"}});
    rows->Frame("SInv", "dc2", {{"tablename", "sinvlines"}, {"asgrid", "True"}});
    rows->Field("SInv", "dc1", "icust", 1, {{"sourcekey", "true"}});
    rows->Field("SInv", "dc2", "iitem", 1);
    rows->Field("SInv", "dc2", "iqty", 2);
    // Of the three items, cust goes to a source key on the header, item to the grid's first row,
    // and the value 1 to the same row with the from-grid flag set. The row control pair "1,iitem"
    // matters only to the two grid targets.
    GenMap("sord", "dc1",
           {{"name", "gminv"}, {"caption", "To invoice"}, {"targettrasid", "SInv"}, {"basedondc", "dc2"},
            {"controlfieldname", "cust"}, {"active", "True"}, {"groupfield", "item"}, {"rowcontrol", "1,iitem"},
            {"mapping", "field,,cust,,icust,0$field,,item,,iitem,1$value,1,,T,iqty,1"}, {"onpost", "posted"},
            {"purpose", " inv "}, {"onapprove", "TRUE"}});
  }
};

TEST_P(MapsPublishTest, ThePublishedFormStoresTheExpectedNodesAndItsModelReadsThem) {
  SalesOrder();
  TCreateStructure builder(provider.get());
  builder.servicename = "CreateStruct";
  builder.FName = "sord";
  // This sends the import step through its path for the XML and the transaction tables, in place
  // of the full structure import.
  builder.bImportOnlyXMLandCreateTransactionTables = true;
  ASSERT_NO_THROW(builder.SaveStructure("sord"));

  // Read back through the provider and not taken from the builder's fxml, so the comparison covers
  // what was really stored.
  TXmlDoc stored = provider->GetStructure("tstructs", "sord", "", "");
  ASSERT_TRUE(stored && stored->document_element());
  const std::string expected = TestDataText("/definitions/publishing/sord_maps.xml");
  // An empty expected text would leave the loop below with nothing to compare, and the test would
  // pass without checking a node.
  ASSERT_FALSE(expected.empty());
  auto want = ParseXmlText(expected);
  // Only the nodes in the expected document are compared, each looked up by its name; further
  // nodes in the stored definition do not fail the test.
  for (pugi::xml_node w : want->document_element().children())
    EXPECT_EQ(XmlText(stored->document_element().child(w.name())), XmlText(w));

  TStructDef def(provider.get(), "sord", "", "");
  EXPECT_EQ(def.flds.size(), 4u);
  ASSERT_EQ(def.fgs.size(), 1u);
  const TFg& fg = *def.fgs[0];
  // The model's name for the grid is its caption, not the element name fgitems.
  EXPECT_EQ(fg.name, "Pick items");
  // Map goes from target to source while Caps goes from source to caption. The item "code,Item
  // code,item" therefore gives "item=code" here and "code=Item code" below.
  EXPECT_EQ(fg.Map.Text(), "item=code\nqty=qty\n");
  EXPECT_EQ(fg.Caps.Text(), "code=Item code\nqty=Quantity\n");
  EXPECT_EQ(fg.Groupfield, "code");
  EXPECT_EQ(fg.TargetFrame, 2);
  EXPECT_EQ(fg.SourceFrame, 1);
  EXPECT_EQ(fg.AddRows, 3);
  EXPECT_TRUE(fg.MultiSelect && fg.ValidateRow && fg.firmbind);
  // AutoShow is off because its row says "yes", which is not read as true.
  EXPECT_FALSE(fg.AutoShow || fg.ExecuteOnSave || fg.SelectAllRows);
}

QV_ON_EVERY_ENGINE(MapsPublishTest);

}  // namespace
}  // namespace qv::testing
