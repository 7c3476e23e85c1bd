#include <string>

#include "structure/uStructDef.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructFieldsTest : public testing::StructTest {
 protected:
  std::unique_ptr<TStructDef> Build(const std::string& fields) {
    auto sd = std::make_unique<TStructDef>(prov(), "t1", nullptr);
    sd->Parser = withParser ? parser() : nullptr;
    sd->SetXML(Parse(Form(Dc(1, "tab") + fields)));
    return sd;
  }
  static std::string Select(const std::string& sql) {
    return "<a3>c</a3><a6>select</a6><a7><a22>" + sql + "</a22></a7>";
  }
  bool withParser = true;
};

TEST_F(StructFieldsTest, DynamicFilterMarkersGivePickColumns) {
  auto sd = Build(Field(
      "f", Select("select code, name from t where {dynamicfilter code,name~Item code} and "
                  "{dynamicfilterword descr~Description}")));
  const TFld& f = *sd->flds[0];
  EXPECT_TRUE(f.txtSelection);
  EXPECT_TRUE(f.WordSearch);
  EXPECT_EQ(f.SelType, "p");
  EXPECT_TRUE(sd->HasPickListFlds);
  EXPECT_EQ(f.pickfields->Text(), "code,name\ndescr\n");
  EXPECT_EQ(f.pickcaptions->Text(), "Item code\nname\n");  // a missing caption is the field
}

TEST_F(StructFieldsTest, PickFieldIsTheFirstSelectedColumn) {
  gf.FastDataFlag = true;
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"select distinct code, name from items", "code"},
      {"SELECT  code as c, name from items", "code"},
      {"select code\nfrom items", "code"},
      {"select name from items", "name"},
  };
  for (const auto& c : cases) {
    auto sd = Build(Field("f", Select(c.sql)));
    ASSERT_TRUE(sd->flds[0]->pickfields) << c.sql;
    EXPECT_EQ(sd->flds[0]->pickfields->Text(), std::string(c.expected) + "\n") << c.sql;
    EXPECT_TRUE(sd->flds[0]->pickcaptions->Empty());
  }
  gf.FastDataFlag = false;
  EXPECT_FALSE(Build(Field("f", Select("select code from t")))->flds[0]->pickfields);
}

TEST_F(StructFieldsTest, DisplayHyperlinkBecomesAnElementOfTheDocument) {
  auto sd = Build(Field("f",
                        "<a3>c</a3><a7/><a65><l>before</l><l>&lt;H&gt;type=iview, name=sales, "
                        "popup=f,#$D#$A param=a = 1~b=x &lt;/h&gt;</l></a65>") +
                  Field("g", "<a3>c</a3><a7/><a65><l>&lt;h&gt;name=x</l></a65>") +
                  Field("h", "<a3>c</a3><a7/><a65><l>no block</l></a65>"));
  const pugi::xml_node links = sd->XML()->document_element().child("hyperlinks");
  ASSERT_TRUE(links);
  EXPECT_STREQ(links.attribute("cat").value(), "hyperlinks");
  const pugi::xml_node f = links.child("dhl__f");
  EXPECT_STREQ(f.attribute("sname").value(), "isales");
  EXPECT_STREQ(f.attribute("source").value(), "f");
  EXPECT_STREQ(f.attribute("pop").value(), "False");
  EXPECT_STREQ(f.attribute("refresh").value(), "False");
  EXPECT_STREQ(f.attribute("load").value(), "False");
  EXPECT_STREQ(f.child("p1").attribute("n").value(), "a");
  EXPECT_STREQ(f.child("p1").attribute("v").value(), "1");
  EXPECT_STREQ(f.child("p2").attribute("v").value(), "x");
  // No closing tag: an empty block, written with the defaults.
  const pugi::xml_node g = links.child("dhl__g");
  ASSERT_TRUE(g);
  EXPECT_STREQ(g.attribute("sname").value(), "");
  EXPECT_STREQ(g.attribute("pop").value(), "True");
  EXPECT_FALSE(links.child("dhl__h"));

  // Reading the document again replaces the element instead of adding one.
  sd->SetXML(sd->XML());
  int count = 0;
  for (pugi::xml_node c : links.children("dhl__f")) count += c ? 1 : 0;
  EXPECT_EQ(count, 1);
}

TEST_F(StructFieldsTest, DetailFormLinks) {
  TStructDef sd(prov(), "sorder", "", "", Fixture("master_detail.xml"));
  const pFld customer = sd.GetField("customer");
  EXPECT_EQ(customer->DetTransid, "custmast");
  EXPECT_EQ(customer->DetCondition, "custcode = :customer");
  EXPECT_EQ(customer->detmap->Text(), "custcode=code\n");
  EXPECT_TRUE(sd.HasDetStruct);
  EXPECT_EQ(sd.MastFrameNos, "1");

  auto noTransid = Build(Field("f", "<a3>c</a3><a7/><a60><a62 cond=\"x\"><a tfld=\"b\"/></a62></a60>"));
  EXPECT_TRUE(noTransid->flds[0]->DetTransid.empty());
  EXPECT_FALSE(noTransid->flds[0]->detmap);
  EXPECT_FALSE(noTransid->HasDetStruct);
}

// The request's rules may only tighten: "T" never lifts a stored check.
TEST_F(StructFieldsTest, RulesTightenButNeverLift) {
  SetRules(
      "<qvrules><allowempty><open>F</open><strict>T</strict><other>x</other></allowempty>"
      "<allowduplicate><free>F</free><unique>T</unique></allowduplicate></qvrules>");
  auto sd = Build(Field("open", "<a3>c</a3><a7/><a9>True</a9><a15>True</a15>") +
                  Field("strict", "<a3>c</a3><a7/><a9>False</a9><a15>True</a15>") +
                  Field("other", "<a3>c</a3><a7/><a9>True</a9><a15>True</a15>") +
                  Field("free", "<a3>c</a3><a7/><a15>True</a15>") +
                  Field("unique", "<a3>c</a3><a7/>"));
  EXPECT_FALSE(sd->GetField("open")->Empty);
  EXPECT_FALSE(sd->GetField("strict")->Empty);
  EXPECT_TRUE(sd->GetField("other")->Empty);
  EXPECT_TRUE(sd->GetField("free")->NoDuplicate);
  EXPECT_TRUE(sd->GetField("unique")->NoDuplicate);
  EXPECT_EQ(sd->PrimaryFields, "free,unique");  // listed once each
}

TEST_F(StructFieldsTest, ValidationRulesArePreparedWhenAnEngineIsSet) {
  const std::string fields =
      Field("a", "<a3>c</a3><a7/>") + Field("b", "<a3>c</a3><a7/>") + Field("c", "<a3>c</a3><a7/>");
  auto noRules = Build(fields);
  EXPECT_EQ(noRules->flds[0]->qvRule_ValExprn, -1);
  EXPECT_EQ(noRules->flds[0]->qvRule_ValOnSave_ValExprn, -1);
  EXPECT_TRUE(prepared.empty());

  SetRules(
      "<qvrules><validate><a>a &gt; 0</a><c></c></validate>"
      "<validate_onsave><b>b != ''</b></validate_onsave></qvrules>");
  auto sd = Build(fields);
  EXPECT_EQ(sd->flds[0]->QvRule_cvalexp, "a > 0");
  EXPECT_EQ(sd->flds[0]->qvRule_ValExprn, 10);
  EXPECT_EQ(sd->flds[0]->qvRule_ValOnSave_ValExprn, -1);
  EXPECT_EQ(sd->flds[1]->QvRule_ValOnSave_cvalexp, "b != ''");
  EXPECT_EQ(sd->flds[1]->qvRule_ValOnSave_ValExprn, 20);
  EXPECT_EQ(sd->flds[2]->qvRule_ValExprn, -1);  // an empty rule is not prepared
  EXPECT_EQ(prepared.size(), 2u);

  withParser = false;
  auto stored = Build(fields);
  EXPECT_EQ(stored->flds[0]->QvRule_cvalexp, "a > 0");
  EXPECT_EQ(stored->flds[0]->qvRule_ValExprn, -1);
}

TEST_F(StructFieldsTest, RuleThatCannotBeReadLeavesItsHandleUnset) {
  SetRules("<qvrules><validate><a><x/></a></validate></qvrules>");
  gf.DoDebug.tracefile.Clear();
  auto sd = Build(Field("a", "<a3>c</a3><a7/>"));
  EXPECT_EQ(sd->flds[0]->qvRule_ValExprn, -1);
  ASSERT_EQ(gf.DoDebug.tracefile.Count(), 1u);
  EXPECT_NE(gf.DoDebug.tracefile[0].find("\\uStructDef\\SetQvRulesProps - "), std::string::npos);
}

}  // namespace
}  // namespace qv
