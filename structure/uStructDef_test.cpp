#include "structure/uStructDef.h"

#include <algorithm>
#include <string>

#include "base/uQvException.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructDefTest : public testing::StructTest {};

TEST_F(StructDefTest, MasterDetailFixtureBuildsWhole) {
  TStructDef sd(prov(), "ignored", "", "", Fixture("master_detail.xml"));
  EXPECT_EQ(sd.Transid, "sorder");
  EXPECT_EQ(sd.Caption, "Sales order");
  EXPECT_EQ(sd.framecount, 3);
  EXPECT_EQ(sd.fcount, 13);
  EXPECT_EQ(sd.framenames, "dc1,dc2,dc3");
  EXPECT_EQ(sd.gridstring, "ftt");
  EXPECT_EQ(sd.tables, ",sorderhdr,sorderitems,sorderbatches");
  EXPECT_EQ(sd.PrimaryTable, "sorderhdr");
  EXPECT_EQ(sd.PrimaryFields, "docno");
  EXPECT_EQ(sd.SearchCond, "status = 'open'");
  EXPECT_TRUE(sd.isPegAttached);
  EXPECT_FALSE(sd.IsAmendmentEnabled);
  EXPECT_TRUE(sd.HasWorkFlow && sd.WorkFlow);
  EXPECT_TRUE(sd.HasAutoGenFields);
  EXPECT_TRUE(sd.HasPickListFlds);
  ASSERT_EQ(sd.fgs.size(), 1u);
  ASSERT_EQ(sd.popgrids.size(), 1u);
  EXPECT_EQ(sd.TableList.Text(),
            "sorderhdr=N,1,0,5\nsorderitems=G,2,6,10\nsorderbatches=G,3,11,12\n");
  // Each frame's fields follow its DC in flds.
  for (const auto& frame : sd.frames)
    for (int i = frame->StartIndex; i < frame->StartIndex + frame->FieldCount; ++i)
      EXPECT_EQ(sd.flds[i]->FrameNo, frame->FrameNo);
}

TEST_F(StructDefTest, LookupsIgnoreCaseAndTheFirstOfTwoNamesWins) {
  const std::string xml = Form(Dc(1, "t") +
                               Field("Amount", "<a2>Net</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("amount2", "<a2>Gross</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("AMOUNT", "<a2>Other</a2><a3>n</a3><a7/><a9>True</a9>"));
  TStructDef sd(prov(), "t1", "", "", Parse(xml));
  ASSERT_EQ(sd.flds.size(), 3u);
  EXPECT_EQ(sd.GetField("aMoUnT"), sd.flds[0].get());
  EXPECT_EQ(sd.GetFieldIndex("AMOUNT"), 0);
  EXPECT_EQ(sd.GetFieldIndex("amount2"), 1);
  EXPECT_EQ(sd.GetField("missing"), nullptr);
  EXPECT_EQ(sd.GetFieldIndex("missing"), -1);
  EXPECT_EQ(sd.SearchDisplayName("GROSS"), sd.flds[1].get());
  EXPECT_EQ(sd.SearchDisplayName("nobody"), nullptr);
}

TEST_F(StructDefTest, LookupsFollowTheFieldsWhenTheStoreSortsThem) {
  const std::string xml =
      Form(Dc(1, "hdr") + Field("a", "<a3>c</a3><a7/><a12>True</a12>") +
           Field("b", "<a3>c</a3><a7/><a12>False</a12>") + Dc(2, "lines", true) +
           Field("c", "<a3>c</a3><a7/><a12>True</a12>") + Dc(3, "alpha") +
           Field("d", "<a3>c</a3><a7/><a12>True</a12>") + Field("e", "<a3>c</a3><a7/><a12>True</a12>"));
  TStructDef sd(prov(), "t1", "", "", Parse(xml));
  sd.flds[3]->Tablename = "zeta";  // "d"; "e" stays on "alpha"
  auto sortBy = [&](auto compare) {
    std::sort(sd.flds.begin(), sd.flds.end(),
              [&](const auto& x, const auto& y) { return compare(x.get(), y.get()) < 0; });
  };
  auto names = [&] {
    std::string s;
    for (const auto& f : sd.flds) s += f->FieldName;
    return s;
  };
  sortBy(&TStructDef::CompareForLoad);
  EXPECT_EQ(names(), "baced");  // the unsaved field (no table) first in its frame
  EXPECT_EQ(sd.GetFieldIndex("a"), 1);
  EXPECT_EQ(sd.GetField("D"), sd.flds[4].get());
  sortBy(&TStructDef::CompareFieldOrder);
  EXPECT_EQ(names(), "abcde");
  EXPECT_EQ(sd.GetFieldIndex("d"), 3);
  EXPECT_EQ(sd.SearchDisplayName("e"), sd.flds[4].get());
}

// A copy reset to the build it was copied from finds the first of two names
// where the build has it, however the call before reordered and looked up
// its fields, and holds the build's values however many calls used it.
TEST_F(StructDefTest, AResetCopyFindsWhatItsKeptBuildFinds) {
  const std::string xml = Form(Dc(1, "t") + Field("net", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("NET", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("gross", "<a2>Gross</a2><a3>n</a3><a7/><a9>True</a9>"));
  const TStructDef kept(prov(), "t1", "", "", Parse(xml));
  std::unique_ptr<TStructDef> copy = kept.Clone(prov());
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    // The call reverses the fields ("gross", "NET", "net") and finds each
    // name there, changes a field and adds one.
    std::reverse(copy->flds.begin(), copy->flds.end());
    EXPECT_EQ(copy->GetFieldIndex("net"), 1);
    EXPECT_EQ(copy->SearchDisplayName("amount"), copy->flds[1].get());
    copy->flds[0]->Caption = "changed";
    copy->flds.push_back(std::make_unique<TFld>());
    copy->ActiveRow = 4;
    copy->ResetTo(kept);
    copy->BindToCall(prov());
    ASSERT_EQ(copy->flds.size(), 3u);
    EXPECT_EQ(copy->GetFieldIndex("NET"), 0);
    EXPECT_EQ(copy->SearchDisplayName("AMOUNT"), copy->flds[0].get());
    EXPECT_EQ(copy->GetField("gross"), copy->flds[2].get());
    for (size_t i = 0; i < kept.flds.size(); ++i)
      EXPECT_TRUE(static_cast<const TFldDef&>(*copy->flds[i]) == *kept.flds[i]) << i;
    EXPECT_EQ(copy->ActiveRow, kept.ActiveRow);
  }
}

// A reset compares each field's values with the kept build's and copies back
// those that differ: a change of any kind of value a call can make (a
// number, a flag, the first and the last of them, a text, a list, a node)
// is seen and put back, on the changed field alone, however many calls
// change it.
TEST_F(StructDefTest, AResetPutsBackWhateverKindOfValueACallChangedOnAField) {
  const std::string xml = Form(Dc(1, "t") + Field("net", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("gross", "<a2>Gross</a2><a3>n</a3><a7/><a9>True</a9>"));
  const TStructDef kept(prov(), "t1", "", "", Parse(xml));
  const struct {
    const char* what;
    void (*change)(TFld&);
  } cases[] = {
      {"the first number", [](TFld& f) { f.FrameNo += 7; }},
      {"a width", [](TFld& f) { f.Width = 99; }},
      {"the last number", [](TFld& f) { f.PickListLevel = 3; }},
      {"the fraction", [](TFld& f) { f.DepOrdNo = 2.5; }},
      {"the fraction as a negative zero", [](TFld& f) { f.DepOrdNo = -0.0; }},
      {"the pick-list mode", [](TFld& f) { f.PickListMode = plmAnywhere; }},
      {"the password letter", [](TFld& f) { f.pwchar = '*'; }},
      {"the first flag", [](TFld& f) { f.SourceKey = !f.SourceKey; }},
      {"a flag a save sets", [](TFld& f) { f.cl_multiselect = true; }},
      {"the last flag", [](TFld& f) { f.WordSearch = !f.WordSearch; }},
      {"a quoted value's flag", [](TFld& f) { f.UsedQuotedStr = true; }},
      {"the name", [](TFld& f) { f.FieldName += "x"; }},
      {"the caption", [](TFld& f) { f.Caption = "changed"; }},
      {"the separator a save sets", [](TFld& f) { f.Separator = ";"; }},
      {"the last text", [](TFld& f) { f.PickListDef = "p"; }},
      {"a list made", [](TFld& f) { f.listvals = std::make_unique<TStringList>(); }},
      {"the value index", [](TFld& f) { f.DataRows.Add("3"); }},
      {"the last list", [](TFld& f) { f.FldUX.Add("ux"); }},
      {"a node", [](TFld& f) {
         static pugi::xml_document doc;
         f.SequenceNode = doc.append_child("a41");
       }},
  };
  std::unique_ptr<TStructDef> copy = kept.Clone(prov());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int call = 0; call < 2; ++call) {
      c.change(*copy->flds[1]);
      EXPECT_FALSE(SameValues(*copy->flds[1], *kept.flds[1]));
      EXPECT_TRUE(SameValues(*copy->flds[0], *kept.flds[0]));
      copy->ResetTo(kept);
      copy->BindToCall(prov());
      for (size_t i = 0; i < kept.flds.size(); ++i) {
        EXPECT_TRUE(static_cast<const TFldDef&>(*copy->flds[i]) == *kept.flds[i]) << i;
        EXPECT_TRUE(SameValues(*copy->flds[i], *kept.flds[i])) << i;
      }
    }
  }
}

TEST_F(StructDefTest, WithoutAProviderNothingIsFetchedAndNoDatasetIsMade) {
  TStructDef empty(nullptr, "sorder", "", "");
  EXPECT_TRUE(empty.frames.empty());
  EXPECT_TRUE(empty.Transid.empty());

  TStructDef sd(nullptr, "t1", "", "",
                Parse(Form(Dc(1, "t") +
                           Field("a", "<a3>c</a3><a6>select</a6><a7><a22>select 1</a22></a7>") +
                           Field("b", "<a3>c</a3><a6>select</a6><a7><a25><v>x</v></a25></a7>") +
                           "<fg1 cat=\"fillgrid\"><a5>select 3</a5><a6>dc1</a6></fg1>")));
  ASSERT_EQ(sd.flds.size(), 2u);
  EXPECT_FALSE(sd.flds[0]->QSelect);
  EXPECT_FALSE(sd.flds[1]->QSelect);
  EXPECT_TRUE(sd.flds[1]->FromList);
  ASSERT_EQ(sd.fgs.size(), 1u);
  EXPECT_FALSE(sd.fgs[0]->q);
}

TEST_F(StructDefTest, QuickDataFlagFollowsTheHeadersWsfldsAttribute) {
  const struct {
    const char* header;
    bool expected;
  } cases[] = {
      {"<t1 cat=\"tstruct\" wsflds=\"a,b\"/>", true},
      {"<t1 cat=\"tstruct\" wsflds=\"\"/>", false},
      {"<t1 cat=\"tstruct\"/>", false},
  };
  for (const auto& c : cases) {
    TStructDef sd(prov(), "t1", "", "", Parse(std::string("<root>") + c.header + "</root>"));
    EXPECT_EQ(sd.QuickDataFlag, c.expected) << c.header;
  }
}

TEST_F(StructDefTest, EveryDefinitionOfTheCallSeesTheCallsRules) {
  SetRules("<qvrules><allowempty><x>F</x></allowempty></qvrules>");
  const std::string xml = Form(Dc(1, "t") + Field("x", "<a2>X</a2><a3>c</a3><a7/><a9>True</a9>"));
  {
    TStructDef first(prov(), "t1", "", "", Parse(xml));
    EXPECT_FALSE(first.flds[0]->Empty);
  }
  ASSERT_TRUE(gf.QvRuleNode);
  TStructDef second(prov(), "t1", "", "", Parse(xml));
  EXPECT_FALSE(second.flds[0]->Empty);
  // Only allowempty came: no validation rule is prepared.
  EXPECT_EQ(second.flds[0]->qvRule_ValExprn, -1);
  EXPECT_TRUE(second.flds[0]->QvRule_cvalexp.empty());
}

TEST_F(StructDefTest, SelectFieldsAndFillGridsGetBufferedDatasetsOfTheirSql) {
  const std::string xml =
      Form(Dc(1, "t") +
           Field("a", "<a3>c</a3><a6>select</a6><a7><a22>select 1</a22></a7>") +
           Field("b", "<a3>c</a3><a6>select</a6><a7><a25><v>x</v></a25><a22>select 2</a22></a7>") +
           "<fg1 cat=\"fillgrid\"><a5>select 3</a5><a6>dc1</a6></fg1>");
  TStructDef sd(prov(), "t1", "", "", Parse(xml));
  ASSERT_EQ(sd.flds.size(), 2u);
  ASSERT_EQ(sd.fgs.size(), 1u);
  TXDS* datasets[] = {sd.flds[0]->QSelect.get(), sd.flds[1]->QSelect.get(), sd.fgs[0]->q.get()};
  const char* texts[] = {"select 1\n", "select 2\n", "select 3\n"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(datasets[i]) << i;
    EXPECT_EQ(datasets[i]->GetSqlText(), texts[i]);
    EXPECT_TRUE(datasets[i]->buffered());
    EXPECT_EQ(datasets[i]->Connection(), dbm.Connection);
    EXPECT_FALSE(datasets[i]->Active());  // opened when the form asks for its rows
  }
}

}  // namespace
}  // namespace qv
