#include <string>

#include "structure/uStructDef.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructDepsTest : public testing::StructTest {
 protected:
  std::unique_ptr<TStructDef> Build(const std::string& body) {
    return std::make_unique<TStructDef>(prov(), "t1", "", "", Parse(Form(body)));
  }
  static std::string WithDeps(const std::string& name, const std::string& a58,
                              const std::string& more = "") {
    return Field(name, "<a3>c</a3><a7/><a58>" + a58 + "</a58>" + more);
  }
  static std::string Plain(const std::string& name) { return Field(name, "<a3>c</a3><a7/>"); }
};

TEST_F(StructDepsTest, TextFormListsKindsFramesAndFields) {
  auto sd = Build(Dc(1, "t") + WithDeps("qty", "d2,eamount,gtotal") + Plain("amount") +
                  Dc(2, "g", true));
  const TFld& f = *sd->GetField("qty");
  EXPECT_EQ(f.DependentTypes, "deg");
  EXPECT_EQ(f.Dependents->Text(), "2\namount\ntotal\n");
  EXPECT_EQ(f.DepFrames, "2");
  EXPECT_EQ(f.deps->Text(), "amount\n");
  EXPECT_EQ(sd->PopParentList.Text(), "f2=qty\n");
  EXPECT_EQ(sd->GetPopParents(2), "qty");
  EXPECT_TRUE(sd->ParentList.Empty());
}

TEST_F(StructDepsTest, ElementFormWalksTheClosure) {
  auto sd = Build(Dc(1, "t") + WithDeps("a", "<e>b</e><fg>fill1</fg><dc>2</dc><lbl>l1,l1</lbl>") +
                  WithDeps("b", "<s>c</s><lbl>l1</lbl>") + Plain("c"));
  const TFld& a = *sd->GetField("a");
  EXPECT_EQ(a.deps->Text(), "b\n#fill1\n$2\n~l1\nc\n");
  // Only each field's own lists give parent lines: c is b's dependent, not a's.
  EXPECT_EQ(sd->ParentList.Text(), "b=a\ndc2=a\nc=b\n");
  EXPECT_EQ(sd->GetParents("B"), "a");
  EXPECT_EQ(sd->GetParents("C"), "b");
  EXPECT_EQ(sd->GetParents("zz"), "");
}

TEST_F(StructDepsTest, CyclesAndSelfReferencesEnd) {
  auto sd = Build(Dc(1, "t") + WithDeps("a", "<e>a,b</e>") + WithDeps("b", "<e>c</e>") +
                  WithDeps("c", "<f>a,b</f>"));
  EXPECT_EQ(sd->GetField("a")->deps->Text(), "b\nc\n");
  EXPECT_EQ(sd->GetField("c")->deps->Text(), "a\nb\n");
  // Lines only for each field's own list: b and a itself depend on a.
  EXPECT_EQ(sd->GetParents("a"), "a,c");
  EXPECT_EQ(sd->GetParents("b"), "a,c");
}

TEST_F(StructDepsTest, ElementFormWithoutFieldListsSkipsTheParents) {
  gf.IsService = true;
  auto sd = Build(Dc(1, "t") + WithDeps("a", "<sf>2,3</sf>", "<a66>x,p1,p2~y</a66>") +
                  WithDeps("b", "", "<a66>x,p1,p2~y</a66>") +
                  Field("c", "<a3>c</a3><a7/><a66>lead,p1,p2~rest</a66>") +
                  Field("d", "<a3>c</a3><a7/><a66>single</a66>"));
  EXPECT_EQ(sd->GetField("a")->DepFrames, "2,3");
  EXPECT_EQ(sd->PopParentList.Text(), "f2=a\nf3=a\n");
  EXPECT_EQ(sd->ParentList.Text(), "c=p1,p2\n");
}

TEST_F(StructDepsTest, GridParentsAndMissingDependents) {
  const std::string pop = "<a9 pop=\"t\"><a19>dc2</a19></a9>";
  auto sd = Build(Dc(1, "h") + WithDeps("h1", "eg1,ep1") + Dc(2, "g", true) +
                  WithDeps("g1", "eg2,eh1,emissing") + Plain("g2") + Dc(3, "p", true, pop) +
                  Plain("p1"));
  EXPECT_TRUE(sd->GetField("g2")->HasGridParents);  // grid parent in its own frame
  EXPECT_TRUE(sd->GetField("p1")->HasGridParents);  // lies in a pop-up frame
  EXPECT_FALSE(sd->GetField("h1")->HasGridParents);
  EXPECT_FALSE(sd->GetField("g1")->HasGridParents);  // parent in another frame
  EXPECT_EQ(gf.DoDebug.tracefile.IndexOf("Field missing dependent of g1 is not found"), 0);
}

TEST_F(StructDepsTest, DynamicLabelsAreListedOnce) {
  auto sd = Build(Dc(1, "t"));
  for (const char* name : {"lbla", "lblb", "lbla", "lblb", "lbl", "lblab"}) sd->AddToDynamicLabel(name);
  EXPECT_EQ(sd->DynamicLabels, "lbla,lblb,lbl,lblab");
}

}  // namespace
}  // namespace qv
