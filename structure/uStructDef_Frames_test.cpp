/*
 * Checks what TStructDef makes of a form's DCs and fields once its XML is read: frame lookups,
 * start indexes, table order, old-value fields, pop-up grids and fill grids. The forms are put
 * together from short XML strings or loaded from a fixture, and the constructor does the reading.
 * Frame numbers start at 1 while frames is indexed from 0, so frames[2] is DC 3. A field belongs
 * to the DC before it, so the order of the strings given to Build decides which frame owns what.
 */
#include <string>

#include "base/uQvException.h"
#include "structure/uStructDef.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructFramesTest : public testing::StructTest {
 protected:
  std::unique_ptr<TStructDef> Build(const std::string& body) {
    return std::make_unique<TStructDef>(prov(), "t1", "", "", Parse(Form(body)));
  }
  // A character field with an empty a7; more appends further properties, such as a8 to hide it or
  // a10 to make it read-only.
  static std::string Plain(const std::string& name, const std::string& more = "") {
    return Field(name, "<a3>c</a3><a7/>" + more);
  }
};

TEST_F(StructFramesTest, FrameLookups) {
  std::string body;
  // Twelve DCs make the lookups cope with two-digit numbers. The four fields follow the last DC,
  // so dc12 owns them and the others stay empty.
  for (int n = 1; n <= 12; ++n) body += Dc(n, "t" + std::to_string(n));
  body += Plain("a", "<a8>True</a8>") + Plain("b", "<a10>True</a10>") + Plain("c") +
          Field("img", "<a3>i</a3><a7/>");
  auto sd = Build(body);
  EXPECT_EQ(sd->GetFrame("dc12"), sd->frames[11].get());
  EXPECT_EQ(sd->GetFrame("dc13"), nullptr);
  EXPECT_THROW(sd->GetFrame("dcx"), QvException);
  EXPECT_EQ(sd->GetFirstFieldIndex(12), 0);
  EXPECT_EQ(sd->GetLastFieldIndex(12), 3);
  EXPECT_EQ(sd->GetLastFieldIndex(5), -1);
  // Field a is hidden and b is read-only, which leaves c as the first enabled one.
  EXPECT_EQ(sd->GetFirstEnabledFldName(12), "c");
  EXPECT_EQ(sd->GetFirstEnabledFldName(1), "");
  EXPECT_EQ(sd->GetFrameNo("C"), 12);
  EXPECT_EQ(sd->GetFrameNo("zz"), -1);
  // While reading, xloadfield stores a one-based position, 3 for c; this call puts the zero-based
  // index there instead.
  sd->SetLastEnabledFieldNo();
  EXPECT_EQ(sd->LastFieldNo, 2);  // "c": the image after it does not count
}

TEST_F(StructFramesTest, StartIndexesFollowTheFieldCounts) {
  auto sd = Build(Dc(1, "a") + Plain("x") + Plain("y") + Plain("z") + Dc(2, "b") + Dc(3, "c") +
                  Plain("u") + Plain("v"));
  // The marker 99 shows which entries get rewritten: the first frame keeps it, the second starts
  // after the first one's three fields, and the empty second frame adds nothing for the third.
  for (auto& f : sd->frames) f->StartIndex = 99;
  sd->MakeProperStartIndex();
  EXPECT_EQ(sd->frames[0]->StartIndex, 99);
  EXPECT_EQ(sd->frames[1]->StartIndex, 3);
  EXPECT_EQ(sd->frames[2]->StartIndex, 3);
}

TEST_F(StructFramesTest, TableListPutsFramesOfOneTableTogetherAndGridsLast) {
  auto sd = Build(Dc(1, "T") + Plain("a") + Dc(2, "T") + Plain("b") + Dc(3, "lines", true) +
                  Plain("c") + Dc(4, "T") + Plain("d") + Dc(5, "U") + Plain("e"));
  // The number after N or G is the frame number. Frame 4 lands directly behind frame 1, ahead of
  // frame 2, and the grid goes last although it is DC 3.
  EXPECT_EQ(sd->TableList.Text(), "T=N,1,0,0\nT=N,4,3,3\nT=N,2,1,1\nU=N,5,4,4\nlines=G,3,2,2\n");
}

TEST_F(StructFramesTest, OldValueFieldsNeedTheirBaseField) {
  // OldAmount finds amount in spite of the letter case; oldrate is left out because the form has
  // no rate field.
  auto sd = Build(Dc(1, "t") + Plain("amount") + Plain("OldAmount") + Plain("oldrate"));
  EXPECT_EQ(sd->oldfields.Text(), "OldAmount\n");
}

TEST_F(StructFramesTest, PopUpGridOfTheMasterDetailForm) {
  TStructDef sd(prov(), "sorder", "", "", Fixture("master_detail.xml"));
  ASSERT_EQ(sd.popgrids.size(), 1u);
  const TPopgrid& p = *sd.popgrids[0];
  EXPECT_EQ(p.popname, "a9");
  EXPECT_EQ(p.FrameNo, 3);
  EXPECT_EQ(p.ParentFrameNo, 2);
  EXPECT_EQ(p.Heading, "Batches");
  EXPECT_TRUE(p.AutoShow && p.FirmBind);
  EXPECT_FALSE(p.AutoFillFld);
  EXPECT_EQ(p.keyCols, "batch");
  EXPECT_EQ(p.AutoFill->Text(), "batch\n");
  EXPECT_EQ(p.DispField, "item");
  EXPECT_EQ(p.SumFormat, "qty");
  EXPECT_EQ(p.Delimiter, ";");
  EXPECT_EQ(p.PopAt, 5);  // orderno of the button field
  EXPECT_EQ(sd.frames[2]->PopIndex, 0);
  EXPECT_TRUE(sd.frames[2]->Popup);
  EXPECT_EQ(sd.frames[1]->PopParent, 0);
  EXPECT_TRUE(sd.GetField("item")->IsParentField && sd.GetField("item")->DispField);
  EXPECT_TRUE(sd.GetField("qty")->IsParentField);
  EXPECT_TRUE(sd.GetField("batchbtn")->IsBtnField);
  EXPECT_EQ(sd.GetField("batchbtn")->PopIndex, 0);
}

TEST_F(StructFramesTest, PopUpGridWithAGapInItsKeysAndNoButton) {
  // The empty entry in a,,b ends the key list, so a becomes a parent field and b does not. No
  // field is called nobutton, so PopAt is 0.
  const std::string pop =
      "<a9 pop=\"t\"><a19>dc1</a19><a20>a,,b</a20><a21>nobutton</a21></a9>";
  auto sd = Build(Dc(1, "t") + Plain("a") + Plain("b") + Dc(2, "p", true, pop) + Plain("c"));
  ASSERT_EQ(sd->popgrids.size(), 1u);
  EXPECT_TRUE(sd->GetField("a")->IsParentField);
  EXPECT_FALSE(sd->GetField("b")->IsParentField);
  EXPECT_EQ(sd->popgrids[0]->PopAt, 0);
  EXPECT_EQ(sd->frames[0]->PopParent, -1);
  EXPECT_THROW(Build(Dc(1, "t") + Dc(2, "p", true, "<a9 pop=\"t\"><a19>dcx</a19></a9>")),
               QvException);
}

TEST_F(StructFramesTest, FillGridOfTheMasterDetailForm) {
  TStructDef sd(prov(), "sorder", "", "", Fixture("master_detail.xml"));
  const TFg& g = *sd.fgs[0];
  EXPECT_EQ(g.fname, "fgitems");
  EXPECT_EQ(g.name, "Pending items");
  EXPECT_TRUE(g.q);
  EXPECT_TRUE(g.HasParams);
  EXPECT_FALSE(g.DynamicParams);
  EXPECT_TRUE(g.SQLText.empty());
  EXPECT_EQ(g.ParamNames, "customer");
  EXPECT_EQ(g.Map.Text(), "item=code\nrate=rate\nqty=qty\n");
  EXPECT_EQ(g.Caps.Text(), "code=Item code\n");
  EXPECT_EQ(g.colwidths, "80,60,");
  EXPECT_EQ(g.Groupfield, "code");
  EXPECT_EQ(g.TargetFrame, 2);
  EXPECT_EQ(g.SourceFrame, 1);
  EXPECT_EQ(g.AddRows, 3);
  EXPECT_EQ(g.SelectOn, "OnDoubleClick");
  EXPECT_TRUE(g.MultiSelect);
  EXPECT_FALSE(g.FromIView);
}

TEST_F(StructFramesTest, FillGridProperties) {
  const struct {
    const char* props;
    int addRows;
    bool dataset, dynamic;
    // An a18 text that is not recognised gives 1, the same as adding to an empty grid. Braces or a
    // parameter right after an opening bracket make the SQL dynamic, and a blank a5 gives no
    // dataset.
    const char* sqlText;
  } cases[] = {
      {"<a18>Initialize grid and add</a18><a5>select {x}</a5>", 2, true, true, "select {x}\n"},
      {"<a18>Append rows to grid</a18><a5><l>select a</l><l>where b in (:b)</l></a5>", 3, true,
       true, "select a\nwhere b in (:b)\n"},
      {"<a18>Add only when grid is empty</a18><a5> </a5>", 1, false, false, ""},
      {"<a18>something else</a18>", 1, false, false, ""},
  };
  for (const auto& c : cases) {
    auto sd = Build(Dc(1, "t") + "<g cat=\"fillgrid\"><a6>dc3</a6>" + c.props + "</g>");
    const TFg& g = *sd->fgs[0];
    EXPECT_EQ(g.AddRows, c.addRows) << c.props;
    EXPECT_EQ(static_cast<bool>(g.q), c.dataset) << c.props;
    EXPECT_EQ(g.DynamicParams, c.dynamic) << c.props;
    EXPECT_EQ(g.HasParams, c.dynamic) << c.props;
    EXPECT_EQ(g.SQLText, c.sqlText) << c.props;
    // The form has DC 1 alone, so the 3 is taken from the name dc3 without needing such a frame.
    EXPECT_EQ(g.TargetFrame, 3);
    EXPECT_TRUE(g.Map.Empty() && g.Caps.Empty() && g.colwidths.empty() && g.Groupfield.empty());
  }
  EXPECT_THROW(Build(Dc(1, "t") + "<g cat=\"fillgrid\"><a6>dcx</a6></g>"), QvException);
}

}  // namespace
}  // namespace qv
