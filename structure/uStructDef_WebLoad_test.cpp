/*
 * Checks building on demand by sending requests to CreateSelectedFlds and comparing the names in
 * flds, in order, with what should have been built. Each document first goes through a full
 * service build, which leaves the DC numbers in it that the on-demand build uses to find a field's
 * frame. A second definition is then made on the same document and given a parser. The fixture
 * document has three DCs; smaller ones are written inline where a single rule is at stake, such as
 * an empty DC or a ring of dependencies.
 */
#include <string>

#include "structure/uStructDef.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructWebLoadTest : public testing::StructTest {
 protected:
  // The document as a service build leaves it (each field carries its dcno).
  TXmlDocPtr Served(TXmlDocPtr doc) {
    // The full definition is dropped at the end of the function; what remains is the document it
    // marked.
    gf.IsService = true;
    TStructDef full(prov(), "t", "", "", doc);
    return doc;
  }
  std::unique_ptr<TStructDef> OnDemand(TXmlDocPtr doc) {
    auto sd = std::make_unique<TStructDef>(prov(), "sorder", Served(doc));
    // Without a parser, BuildFieldOnDemand registers no field and prepares no expression, and the
    // checks on `registered` and `prepared` would have nothing to look at.
    sd->Parser = parser();
    return sd;
  }
  static std::string Names(const TStructDef& sd) {
    std::string s;
    for (const auto& f : sd.flds) s += f->FieldName + ",";
    return s;
  }
};

TEST_F(StructWebLoadTest, FormLoadBuildsFramesFirstFieldsAndListedFields) {
  auto sd = OnDemand(Fixture("master_detail.xml"));
  // The list names fields against document order, one of them twice, and one that does not exist.
  sd->CreateSelectedFlds("fload", "sorder", "batchqty,batch,batchqty,nosuch", "", "", "");
  EXPECT_TRUE(sd->quickload);
  EXPECT_EQ(sd->Transid, "sorder");
  ASSERT_EQ(sd->frames.size(), 3u);
  // docno, item and batch are there as the first fields of the three DCs; only batchqty comes from
  // the list.
  EXPECT_EQ(Names(*sd), "docno,item,batch,batchqty,");
  EXPECT_EQ(sd->frames[2]->FieldCount, 2);
  EXPECT_EQ(sd->fcount, 4);

  // Fields not built yet are built when first asked for, in document order.
  EXPECT_EQ(sd->GetFieldIndex("qty"), -1);
  // qty is built by this lookup, whatever the case of the name, and lands between item and batch.
  const pFld qty = sd->GetField("QTY");
  ASSERT_TRUE(qty);
  EXPECT_EQ(qty->FrameNo, 2);
  EXPECT_EQ(sd->GetFieldIndex("qty"), 2);
  EXPECT_EQ(Names(*sd), "docno,item,qty,batch,batchqty,");
  EXPECT_EQ(sd->frames[1]->StartIndex, 1);
  // dc3 started at index 2 before qty was put in front of its fields.
  EXPECT_EQ(sd->frames[2]->StartIndex, 3);
  // The engine knows every field built and holds its expressions.
  EXPECT_EQ(registered.back(), "qty:n");
  EXPECT_EQ(prepared.back(), "qty > 0");
  // The expected handle is ten times the number of expressions prepared so far, which ties it to
  // the latest one.
  EXPECT_EQ(qty->ValExprn, static_cast<int>(prepared.size()) * 10);
  // What the on-demand reader leaves out.
  EXPECT_TRUE(sd->GetField("customer")->QSelect);
  EXPECT_TRUE(sd->GetField("customer")->DetTransid.empty());
  EXPECT_FALSE(sd->GetField("docno")->Tabstop);
  EXPECT_TRUE(sd->TableList.Empty());

  // With this flag off, a field not built yet stays unbuilt and the lookup gives null.
  sd->FldLoadedDuringStructLoad = false;
  EXPECT_EQ(sd->GetField("amount"), nullptr);
}

TEST_F(StructWebLoadTest, VisibleDcPairedWithAFillGridGetsAllItsFields) {
  auto sd = OnDemand(Fixture("master_detail.xml"));
  // batch lies in dc3, so dc1 to dc3 are gone through first; dc2 is visible and listed with a
  // grid, which brings in all of its fields.
  sd->CreateSelectedFlds("fload", "sorder", "batch", "'dc2'", "dc2`fgitems", "");
  EXPECT_EQ(Names(*sd), "docno,item,qty,rate,amount,batchbtn,batch,");
  ASSERT_EQ(sd->fgs.size(), 1u);
  // The names follow the grid's map, with rate before qty, and not the document.
  EXPECT_EQ(sd->FgAutoShowMapFlds, ",item,rate,qty,");
}

TEST_F(StructWebLoadTest, DropDownLoadOfAFillGridDc) {
  // The first row matches its entry and gets fields and grid. In the second, the only entry is for
  // dc3, so the fallback builds dc2 and the listed terms without a grid. The third names the DC
  // itself as grid, which means fields only.
  const struct {
    const char* fillgriddc;
    const char* fglist;
    const char* fldlist;
    const char* names;
    size_t grids;
  } cases[] = {
      {"dc2", "dc2`fgitems", "", "docno,item,qty,rate,amount,batchbtn,batch,", 1},
      {"dc2", "dc3`fgitems", "terms", "docno,terms,item,qty,rate,amount,batchbtn,batch,", 0},
      {"dc2", "dc2`dc2", "", "docno,item,qty,rate,amount,batchbtn,batch,", 0},
  };
  for (const auto& c : cases) {
    auto sd = OnDemand(Fixture("master_detail.xml"));
    sd->CreateSelectedFlds("dcload", "sorder", c.fldlist, "", c.fglist, c.fillgriddc);
    EXPECT_EQ(Names(*sd), c.names) << c.fglist;
    EXPECT_EQ(sd->fgs.size(), c.grids) << c.fglist;
    // Dependents are read during the build but not built by it.
    EXPECT_TRUE(sd->GetField("qty")->deps) << c.fglist;
  }
}

TEST_F(StructWebLoadTest, FillGridDcsOnDemandFollowTheListOrder) {
  const std::string xml =
      Form(Dc(1, "a") + Field("a1", "<a3>c</a3><a7/>") + Field("a2", "<a3>c</a3><a7/>") +
           Dc(2, "b", true) + Field("b1", "<a3>c</a3><a7/>") + Field("b2", "<a3>c</a3><a7/>") +
           "<fa cat=\"fillgrid\"><a6>dc1</a6><a7><a2>x</a2></a7></fa>"
           "<fb cat=\"fillgrid\"><a6>dc2</a6><a7><b2>x</b2></a7></fb>");
  auto inOrder = OnDemand(Parse(xml));
  // An empty action builds just the frames and their first fields, a1 and b1.
  inOrder->CreateSelectedFlds("", "t1", "", "", "", "");
  inOrder->CreateSelectedFillGridDCOnDemand("'dc1','dc2'", "dc1`fa,dc2`fb");
  EXPECT_EQ(Names(*inOrder), "a1,a2,b1,b2,");
  EXPECT_EQ(inOrder->fgs.size(), 2u);

  auto reversed = OnDemand(Parse(xml));
  reversed->CreateSelectedFlds("", "t1", "", "", "", "");
  reversed->CreateSelectedFillGridDCOnDemand("'dc2','dc1'", "dc1`fa,dc2`fb");
  // a2 is absent because dc1 was looked for only from the entry of dc2 onwards, which also leaves
  // its grid unread.
  EXPECT_EQ(Names(*reversed), "a1,b1,b2,");
  EXPECT_EQ(reversed->fgs.size(), 1u);

  EXPECT_EQ(reversed->CreateFgsInActions("nosuch"), nullptr);
  const pfg fa = reversed->CreateFgsInActions("fa");
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->fname, "fa");
  // Reading grid fa built its mapped field a2, which went in between a1 and b1.
  EXPECT_EQ(reversed->GetFieldIndex("a2"), 1);
}

TEST_F(StructWebLoadTest, SpreadsheetLoadStopsAtTheEndOfTheDocument) {
  const std::string xml = Form(Dc(1, "a") + Field("a1", "<a3>c</a3><a7/>") + Dc(2, "b", true) +
                               Field("b1", "<a3>c</a3><a7/>") + Field("b2", "<a3>c</a3><a7/>"));
  auto sd = OnDemand(Parse(xml));
  // b2 is the last element, so the walk over the fields of dc2 ends because there is no further
  // sibling.
  sd->CreateSelectedFlds("dcxlload", "t1", "a1", "", "", "2");
  EXPECT_EQ(Names(*sd), "a1,b1,b2,");
  EXPECT_TRUE(sd->quickload);
}

TEST_F(StructWebLoadTest, AFieldIsNeverBuiltIntoAnotherDcsFrame) {
  // dc2 has no fields: the next field element belongs to dc3.
  const std::string xml = Form(Dc(1, "a") + Field("a1", "<a3>c</a3><a7/>") + Dc(2, "b") +
                               Dc(3, "c") + Field("c1", "<a3>c</a3><a7/>"));
  auto sd = OnDemand(Parse(xml));
  // The search from dc2 meets c1 while dc3 has no frame yet; c1 has to wait for the turn of dc3.
  sd->CreateSelectedFlds("other", "t1", "", "", "", "");
  ASSERT_EQ(Names(*sd), "a1,c1,");
  EXPECT_EQ(sd->GetField("c1")->FrameNo, 3);
  EXPECT_EQ(sd->frames[1]->FieldCount, 0);
  EXPECT_EQ(sd->frames[2]->FieldCount, 1);
}

TEST_F(StructWebLoadTest, CyclicDependenciesDoNotRecurseWithoutEnd) {
  // a, b and c form a ring, a and d also name themselves, and d and e name each other.
  const std::string xml =
      Form(Dc(1, "a") + Field("a", "<a3>c</a3><a7/><a58>ea,eb</a58>") +
           Field("b", "<a3>c</a3><a7/><a58>ec</a58>") + Field("c", "<a3>c</a3><a7/><a58>ea</a58>") +
           Field("d", "<a3>c</a3><a7/><a58><e>d,e</e></a58>") +
           Field("e", "<a3>c</a3><a7/><a58><e>d</e></a58>"));
  auto sd = OnDemand(Parse(xml));
  sd->CreateSelectedFlds("other", "t1", "", "", "", "");
  // A second request on the same definition builds while on-demand mode is on.
  sd->CreateSelectedFlds("dep", "t1", "b,e", "", "", "");
  // Only b and e were requested; c and d came in as dependants while those two were read.
  EXPECT_EQ(Names(*sd), "a,b,c,d,e,");
  EXPECT_EQ(sd->GetField("e")->deps->Text(), "d\n");
}

// The selected build makes every DC before the listed fields: a pop grid's
// button, display and parent fields built later still get their roles.
TEST_F(StructWebLoadTest, APopGridsFieldsBuiltAfterItsDCStillHangAtIt) {
  const std::string xml = Form(Dc(1, "h") + Field("docno", "<a3>c</a3><a7/>") + Dc(2, "g", true) +
                               Field("item", "<a3>c</a3><a7/><a58>ddc3,elotbtn</a58>") +
                               Field("lotbtn", "<a3>c</a3><a7/>") +
                               "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lots</a2><a3>3</a3><a5>fdlots</a5><a6>True</a6><a17>True</a17>"
                               "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>item</a20><a21>lotbtn</a21></a9></dc3>" +
                               Field("lot", "<a3>c</a3><a7/>"));
  auto sd = OnDemand(Parse(xml));
  // item is built before the pop grid's DC because it is the first field of dc2, but lotbtn only
  // after it, through the list.
  sd->CreateSelectedFlds("dep", "t1", "lotbtn,item,docno", "", "", "");
  ASSERT_EQ(sd->popgrids.size(), 1u);
  const pFld lotbtn = sd->GetField("lotbtn");
  ASSERT_TRUE(lotbtn);
  // PopAt holds the button's order number in the document, not its index in flds.
  EXPECT_EQ(sd->popgrids[0]->PopAt, lotbtn->orderno) << Names(*sd);
  EXPECT_EQ(sd->popgrids[0]->ParentFrameNo, lotbtn->FrameNo);
  EXPECT_TRUE(lotbtn->IsBtnField);
  EXPECT_EQ(lotbtn->PopIndex, 0);
  EXPECT_EQ(sd->frames[1]->PopParent, 0);
  EXPECT_TRUE(sd->GetField("item")->IsParentField);
  EXPECT_FALSE(sd->GetField("docno")->IsParentField);
  // -1 stands for a field that has no part in a pop grid.
  EXPECT_EQ(sd->GetField("docno")->PopIndex, -1);
}

}  // namespace
}  // namespace qv
