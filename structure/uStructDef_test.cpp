#include "structure/uStructDef.h"

#include <algorithm>
#include <string>

#include "foundation/uQvException.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructDefTest : public testing::StructTest {};

TEST_F(StructDefTest, MasterDetailFixtureBuildsWhole) {
  TStructDef sd(nullptr, "ignored", "", "", Fixture("master_detail.xml"));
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
  TStructDef sd(nullptr, "t1", "", "", Parse(xml));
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
  TStructDef sd(nullptr, "t1", "", "", Parse(xml));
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

TEST_F(StructDefTest, ConstructorsFetchByNameAndRefuseFormsNotStored) {
  store["sorder"] = Form(Dc(1, "t") + Field("x", "<a3>c</a3><a7/>"),
                         "<a1>sorder</a1><a2>Stored caption</a2>");
  TStructDef byName(nullptr, "sorder", "caption given", "purpose");
  EXPECT_EQ(byName.Transid, "sorder");
  EXPECT_EQ(byName.Caption, "Stored caption");
  EXPECT_EQ(byName.flds.size(), 1u);

  TStructDef fetched(nullptr, "sorder", "", "", nullptr);
  EXPECT_EQ(fetched.flds.size(), 1u);

  EXPECT_THROW(TStructDef(nullptr, "unknown", "", ""), QvException);
  EXPECT_THROW(TStructDef(nullptr, "unknown", "", "", nullptr), QvException);

  storeAnswersNothing = true;
  TStructDef empty(nullptr, "sorder", "", "");
  EXPECT_TRUE(empty.frames.empty());
  EXPECT_TRUE(empty.Transid.empty());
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
    TStructDef sd(nullptr, "t1", "", "", Parse(std::string("<root>") + c.header + "</root>"));
    EXPECT_EQ(sd.QuickDataFlag, c.expected) << c.header;
  }
}

TEST_F(StructDefTest, EveryDefinitionOfTheCallSeesTheCallsRules) {
  SetRules("<qvrules><allowempty><x>F</x></allowempty></qvrules>");
  const std::string xml = Form(Dc(1, "t") + Field("x", "<a2>X</a2><a3>c</a3><a7/><a9>True</a9>"));
  {
    TStructDef first(nullptr, "t1", "", "", Parse(xml));
    EXPECT_FALSE(first.flds[0]->Empty);
  }
  ASSERT_TRUE(gf.QvRuleNode);
  TStructDef second(nullptr, "t1", "", "", Parse(xml));
  EXPECT_FALSE(second.flds[0]->Empty);
  // Only allowempty came: no validation rule is prepared.
  EXPECT_EQ(second.flds[0]->qvRule_ValExprn, -1);
  EXPECT_TRUE(second.flds[0]->QvRule_cvalexp.empty());
}

TEST_F(StructDefTest, DestructionFreesEveryDatasetEvenWhenOneFails) {
  const std::string xml =
      Form(Dc(1, "t") +
           Field("a", "<a3>c</a3><a6>select</a6><a7><a22>select 1</a22></a7>") +
           Field("b", "<a3>c</a3><a6>select</a6><a7><a22>select 2</a22></a7>") +
           "<fg1 cat=\"fillgrid\"><a5>select 3</a5><a6>dc1</a6></fg1>");
  failFree = true;
  {
    TStructDef sd(nullptr, "t1", "", "", Parse(xml));
    EXPECT_EQ(sqlDatasets.size(), 3u);
  }
  EXPECT_EQ(datasetsFreed, 3);
}

}  // namespace
}  // namespace qv
