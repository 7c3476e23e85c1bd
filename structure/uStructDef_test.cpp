/*
 * Checks the full build of a form definition and what happens to it afterwards: lookups by name
 * and caption, sorting, and cloning with a reset. The reset tests share one pattern: a kept build
 * is cloned, the copy is changed the way a call could change it, then ResetTo and BindToCall run
 * and the copy must equal the kept build again. Before each reset they also require the change to
 * be noticed, so a comparison that overlooks a member fails there. The remaining tests cover
 * building without a provider, the header's attribute, the call's rules, and the datasets made for
 * SQL texts.
 */
#include "structure/uStructDef.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructDefTest : public testing::StructTest {};

TEST_F(StructDefTest, MasterDetailFixtureBuildsWhole) {
  // The name passed in is not the one that ends up in Transid; that is taken from the document.
  TStructDef sd(prov(), "ignored", "", "", Fixture("master_detail.xml"));
  EXPECT_EQ(sd.Transid, "sorder");
  EXPECT_EQ(sd.Caption, "Sales order");
  EXPECT_EQ(sd.framecount, 3);
  EXPECT_EQ(sd.fcount, 13);
  EXPECT_EQ(sd.framenames, "dc1,dc2,dc3");
  // One letter per frame, in frame order.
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
  // The last two numbers of the lines run on without a gap, 0 to 5, 6 to 10 and 11 to 12, and so
  // cover the 13 fields counted in fcount.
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
  // The field with the repeated name is kept in flds; it is just not the one that a lookup by name
  // returns.
  ASSERT_EQ(sd.flds.size(), 3u);
  EXPECT_EQ(sd.GetField("aMoUnT"), sd.flds[0].get());
  // "AMOUNT" is spelled exactly like the third field, yet the first one wins, because case does
  // not count and position does.
  EXPECT_EQ(sd.GetFieldIndex("AMOUNT"), 0);
  EXPECT_EQ(sd.GetFieldIndex("amount2"), 1);
  EXPECT_EQ(sd.GetField("missing"), nullptr);
  EXPECT_EQ(sd.GetFieldIndex("missing"), -1);
  // Captions are searched without regard to case, too.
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
  // With d on "zeta" and e on "alpha", table order and document order disagree within the third
  // frame, so the two sorts below must give different results.
  sd.flds[3]->Tablename = "zeta";  // "d"; "e" stays on "alpha"
  // The comparison functions return a negative number, zero or a positive one; std::sort needs a
  // yes or no, hence the test for below zero. The sort moves the owning pointers, so the fields
  // stay at their addresses while their indexes change.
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
  // Frame 1 gives b and then a, frame 2 gives c, and in frame 3 e on "alpha" comes before d on
  // "zeta".
  EXPECT_EQ(names(), "baced");  // the unsaved field (no table) first in its frame
  // The sort went straight to flds without telling the definition, so the lookup has to notice
  // that positions it knew may no longer hold.
  EXPECT_EQ(sd.GetFieldIndex("a"), 1);
  EXPECT_EQ(sd.GetField("D"), sd.flds[4].get());
  sortBy(&TStructDef::CompareFieldOrder);
  // Sorting back to document order moves the positions again, and the lookups must follow a second
  // time.
  EXPECT_EQ(names(), "abcde");
  EXPECT_EQ(sd.GetFieldIndex("d"), 3);
  EXPECT_EQ(sd.SearchDisplayName("e"), sd.flds[4].get());
}

// A copy reset to the build it was copied from finds the first of two names
// where the build has it, however the call before reordered and looked up
// its fields, and holds the build's values however many calls used it.
TEST_F(StructDefTest, AResetCopyFindsWhatItsKeptBuildFinds) {
  // net and NET share both name and caption, so a wrong choice between them shows in either kind
  // of lookup.
  const std::string xml = Form(Dc(1, "t") + Field("net", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("NET", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>") +
                               Field("gross", "<a2>Gross</a2><a3>n</a3><a7/><a9>True</a9>"));
  const TStructDef kept(prov(), "t1", "", "", Parse(xml));
  std::unique_ptr<TStructDef> copy = kept.Clone(prov());
  // Several rounds on the same copy show that a reset leaves nothing behind for the next call.
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    // The call reverses the fields ("gross", "NET", "net") and finds each
    // name there, changes a field and adds one.
    std::reverse(copy->flds.begin(), copy->flds.end());
    // In the reversed order gross, NET, net, the first match for the name stands at index 1. This
    // lookup also gives the copy the chance to remember that position.
    EXPECT_EQ(copy->GetFieldIndex("net"), 1);
    EXPECT_EQ(copy->SearchDisplayName("amount"), copy->flds[1].get());
    copy->flds[0]->Caption = "changed";
    // A field without a name, which the reset has to remove again along with the other changes.
    copy->flds.push_back(std::make_unique<TFld>());
    copy->ActiveRow = 4;
    copy->ResetTo(kept);
    copy->BindToCall(prov());
    ASSERT_EQ(copy->flds.size(), 3u);
    // After the reset, index 1 holds NET, which also answers to this name. A position remembered
    // from the reversed order would therefore still look right, and only the demand for the first
    // match, index 0, tells the two apart.
    EXPECT_EQ(copy->GetFieldIndex("NET"), 0);
    EXPECT_EQ(copy->SearchDisplayName("AMOUNT"), copy->flds[0].get());
    EXPECT_EQ(copy->GetField("gross"), copy->flds[2].get());
    // The cast picks the comparison of the definition part of a field.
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
  // Each row makes one change through a function that captures nothing, so a plain function
  // pointer can hold it. The row with -0.0 is there because == treats it as equal to 0.0, so
  // comparing the fraction as a number would not show that change.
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
         // A node is only a handle into its document, so the document is static and outlives the
         // call. Each call appends a further element and so hands the field a new node.
         static pugi::xml_document doc;
         f.SequenceNode = doc.append_child("a41");
       }},
  };
  std::unique_ptr<TStructDef> copy = kept.Clone(prov());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second round changes a copy that has already been reset once.
    for (int call = 0; call < 2; ++call) {
      c.change(*copy->flds[1]);
      // Proves that the change is visible at all; otherwise the checks after the reset could pass
      // without the reset doing anything.
      EXPECT_FALSE(SameValues(*copy->flds[1], *kept.flds[1]));
      // The neighbour must still compare equal, so a difference is pinned to the field that was
      // changed.
      EXPECT_TRUE(SameValues(*copy->flds[0], *kept.flds[0]));
      copy->ResetTo(kept);
      copy->BindToCall(prov());
      for (size_t i = 0; i < kept.flds.size(); ++i) {
        // Both ways of comparing are asked, the type's own == and SameValues, as the reset must
        // satisfy either.
        EXPECT_TRUE(static_cast<const TFldDef&>(*copy->flds[i]) == *kept.flds[i]) << i;
        EXPECT_TRUE(SameValues(*copy->flds[i], *kept.flds[i])) << i;
      }
    }
  }
}

// A reset compares the definition's own values with the kept build's and
// copies them back when they differ: a change of any kind a call can make
// (the first and the last number and flag, a text to one as long, the last
// text, a list grown and one changed in a line) is put back, however many
// calls make it.
TEST_F(StructDefTest, AResetPutsBackWhateverACallChangedOfTheDefinitionsOwnValues) {
  const std::string xml = Form(Dc(1, "t") + Field("net", "<a2>Amount</a2><a3>n</a3><a7/><a9>True</a9>"));
  const TStructDef kept(prov(), "t1", "", "", Parse(xml));
  // Rows below change the last character of the first table line and of the form's name, which
  // needs both to be non-empty; the test stops here if they are not.
  ASSERT_FALSE(kept.TableList.Empty());
  ASSERT_FALSE(kept.Transid.empty());
  // Flipping the lowest bit of a character keeps the length, as when '1' becomes '0', so a
  // comparison of lengths alone would miss it. The row that clears FgAutoShowMapFlds counts as a
  // change only because the kept build leaves that text non-empty.
  const struct {
    const char* what;
    void (*change)(TStructDef&);
  } cases[] = {
      {"the fraction", [](TStructDef& d) { d.timezone_diff = 5.5; }},
      {"the first number", [](TStructDef& d) { d.fcount += 3; }},
      {"the active row", [](TStructDef& d) { d.ActiveRow = 4; }},
      {"the first flag", [](TStructDef& d) { d.track = !d.track; }},
      {"the last flag", [](TStructDef& d) { d.IsAmendmentEnabled = !d.IsAmendmentEnabled; }},
      {"the first list", [](TStructDef& d) { d.ExprSetList.Add("x"); }},
      {"a table's line to one as long", [](TStructDef& d) { d.TableList[0].back() ^= 1; }},
      {"the form's name to one as long", [](TStructDef& d) { d.Transid.back() ^= 1; }},
      {"the last text", [](TStructDef& d) { d.FgAutoShowMapFlds.clear(); }},
  };
  std::unique_ptr<TStructDef> copy = kept.Clone(prov());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int call = 0; call < 2; ++call) {
      c.change(*copy);
      // The cast limits this check to the definition's own values; the fields have a test of their
      // own.
      EXPECT_FALSE(static_cast<const TStructDefValues&>(*copy) == kept);
      EXPECT_FALSE(SameValues(*copy, kept));
      copy->ResetTo(kept);
      copy->BindToCall(prov());
      EXPECT_TRUE(static_cast<const TStructDefValues&>(*copy) == kept);
      EXPECT_TRUE(SameValues(*copy, kept));
    }
  }
}

// A reset compares each field's texts, lists and links member by member:
// a text changed to another of the same length, emptied or filled, and a
// list made, dropped, grown or changed in one of its lines, is seen on
// whichever member it is, as the texts' own == sees it.
TEST(FieldTextsTest, EveryTextListAndLinkChangedIsSeen) {
  // These tables of member pointers decide what is covered: a text or list added to TFldTexts is
  // tested only once it is entered here as well.
  std::string TFldTexts::*const texts[] = {
      &TFldTexts::FieldName,     &TFldTexts::Tablename,      &TFldTexts::DataType,
      &TFldTexts::ModeofEntry,   &TFldTexts::Caption,        &TFldTexts::LinkField,
      &TFldTexts::SourceField,   &TFldTexts::Sourcetable,    &TFldTexts::SourceTransid,
      &TFldTexts::CField,        &TFldTexts::sgwidth,        &TFldTexts::ComponentType,
      &TFldTexts::SelType,       &TFldTexts::DispName,       &TFldTexts::Mask,
      &TFldTexts::Pattern,       &TFldTexts::Hint,           &TFldTexts::DetTransid,
      &TFldTexts::DetCondition,  &TFldTexts::DepFrames,      &TFldTexts::DependentTypes,
      &TFldTexts::RefOnChngFlds, &TFldTexts::cexp,           &TFldTexts::cvalexp,
      &TFldTexts::QvRule_cvalexp, &TFldTexts::QvRule_ValOnSave_cvalexp, &TFldTexts::FontStr,
      &TFldTexts::ColorStr,      &TFldTexts::CustType,       &TFldTexts::Separator,
      &TFldTexts::Kind,          &TFldTexts::PickListDef};
  // These lists are held by pointer and may be absent, which is a state of its own beside an empty
  // list.
  TStringListPtr TFldTexts::*const listPtrs[] = {
      &TFldTexts::SQL,      &TFldTexts::SearchSQL, &TFldTexts::displaydetail, &TFldTexts::prefixflds,
      &TFldTexts::Dependents, &TFldTexts::listvals, &TFldTexts::deps,        &TFldTexts::detmap,
      &TFldTexts::pickfields, &TFldTexts::pickcaptions};
  // These two are direct members, so they are present in every record and can only differ in their
  // contents.
  TStringList TFldTexts::*const lists[] = {&TFldTexts::DataRows, &TFldTexts::FldUX};
  auto listOf = [](std::initializer_list<const char*> lines) {
    auto l = std::make_unique<TStringList>();
    for (const char* line : lines) l->Add(line);
    return l;
  };
  // Half the texts long enough to be held apart from the record, half short;
  // half the lists made.
  TFldTexts kept;
  // Even places get a short text such as "t0", odd ones a long one such as "text number 1 held on
  // the heap". None is empty, which the change of the last character further down relies on.
  for (size_t i = 0; i < std::size(texts); ++i)
    kept.*texts[i] = i % 2 ? "text number " + std::to_string(i) + " held on the heap" : "t" + std::to_string(i);
  // Only the even places get a list. The loop over the changes uses the same parity, so it edits
  // lists that exist and creates those that do not.
  for (size_t i = 0; i < std::size(listPtrs); i += 2) kept.*listPtrs[i] = listOf({"a=1", "b=2"});
  for (auto list : lists) (kept.*list).Add("0");
  kept.QSelectRecipe.sql = "select 1";
  // Static, so that the node stays valid for each copy of the record made below.
  static pugi::xml_document doc;
  kept.SequenceNode = doc.append_child("a41");

  // The functions are stored as std::function because most of them capture the member they change.
  std::vector<std::pair<std::string, std::function<void(TFldTexts&)>>> changes;
  for (size_t i = 0; i < std::size(texts); ++i) {
    // A copy of the member pointer is captured by value, since the functions run only after this
    // loop has ended.
    const auto m = texts[i];
    changes.push_back({"text " + std::to_string(i) + " to one as long", [m](TFldTexts& t) { (t.*m).back() ^= 1; }});
    changes.push_back({"text " + std::to_string(i) + " emptied", [m](TFldTexts& t) { (t.*m).clear(); }});
  }
  for (size_t i = 0; i < std::size(listPtrs); ++i) {
    const auto m = listPtrs[i];
    const std::string name = "list " + std::to_string(i);
    // From no list to a list without lines: the content is nothing in both cases, yet it must
    // count as a difference.
    if (i % 2) {
      changes.push_back({name + " made empty", [m](TFldTexts& t) { t.*m = std::make_unique<TStringList>(); }});
    } else {
      changes.push_back({name + " dropped", [m](TFldTexts& t) { (t.*m).reset(); }});
      changes.push_back({name + " grown", [m](TFldTexts& t) { (t.*m)->Add("c=3"); }});
      changes.push_back({name + "'s line as long", [m](TFldTexts& t) { (*(t.*m))[1] = "b=3"; }});
      // The lines stay the same here; the list's own setting alone has to be noticed.
      changes.push_back({name + " case-sensitive", [m](TFldTexts& t) { (t.*m)->CaseSensitive = true; }});
    }
  }
  for (auto m : lists) {
    changes.push_back({"a value index's line", [m](TFldTexts& t) { (t.*m)[0] = "1"; }});
    changes.push_back({"a value index emptied", [m](TFldTexts& t) { (t.*m).Clear(); }});
  }
  changes.push_back({"the recipe's statement", [](TFldTexts& t) { t.QSelectRecipe.sql = "select 2"; }});
  // The kept recipe has no rows object, so even a default-made result is a change.
  changes.push_back({"the recipe's rows", [](TFldTexts& t) {
                       t.QSelectRecipe.rows = std::make_shared<const sql::Result>();
                     }});
  changes.push_back({"the node", [](TFldTexts& t) { t.SequenceNode = pugi::xml_node(); }});

  // The control case: an unchanged copy must compare equal, although its lists are separate
  // objects, so contents are compared and not addresses.
  EXPECT_TRUE(SameTexts(kept, TFldTexts(kept)));
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Each change starts from a fresh copy, so a single difference has to be enough.
    TFldTexts call(kept);
    change(call);
    EXPECT_FALSE(call == kept);
    EXPECT_FALSE(SameTexts(call, kept));
    // Asked in both directions, because a list can be absent on the left side as well as on the
    // right.
    EXPECT_FALSE(SameTexts(kept, call));
  }
}

TEST_F(StructDefTest, WithoutAProviderNothingIsFetchedAndNoDatasetIsMade) {
  // With neither a provider nor a document there is nothing to read from, and the definition stays
  // empty without an error.
  TStructDef empty(nullptr, "sorder", "", "");
  EXPECT_TRUE(empty.frames.empty());
  EXPECT_TRUE(empty.Transid.empty());

  // With a document but no provider, the structure is still built. The form holds a field with a
  // statement, one with a fixed list, and a fill grid with a statement.
  TStructDef sd(nullptr, "t1", "", "",
                Parse(Form(Dc(1, "t") +
                           Field("a", "<a3>c</a3><a6>select</a6><a7><a22>select 1</a22></a7>") +
                           Field("b", "<a3>c</a3><a6>select</a6><a7><a25><v>x</v></a25></a7>") +
                           "<fg1 cat=\"fillgrid\"><a5>select 3</a5><a6>dc1</a6></fg1>")));
  ASSERT_EQ(sd.flds.size(), 2u);
  EXPECT_FALSE(sd.flds[0]->QSelect);
  EXPECT_FALSE(sd.flds[1]->QSelect);
  // The fixed list comes from the document itself and needs no provider.
  EXPECT_TRUE(sd.flds[1]->FromList);
  ASSERT_EQ(sd.fgs.size(), 1u);
  EXPECT_FALSE(sd.fgs[0]->q);
}

TEST_F(StructDefTest, QuickDataFlagFollowsTheHeadersWsfldsAttribute) {
  // An attribute that is present but empty counts the same as one that is absent.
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
    // The inner block destroys the first definition before the second one is built, so the second
    // cannot depend on it.
    TStructDef first(prov(), "t1", "", "", Parse(xml));
    EXPECT_FALSE(first.flds[0]->Empty);
  }
  // The rules node is held by `gf` and not by a definition, which is how it survives the first
  // one.
  ASSERT_TRUE(gf.QvRuleNode);
  TStructDef second(prov(), "t1", "", "", Parse(xml));
  EXPECT_FALSE(second.flds[0]->Empty);
  // Only allowempty came: no validation rule is prepared.
  EXPECT_EQ(second.flds[0]->qvRule_ValExprn, -1);
  EXPECT_TRUE(second.flds[0]->QvRule_cvalexp.empty());
}

TEST_F(StructDefTest, SelectFieldsAndFillGridsGetBufferedDatasetsOfTheirSql) {
  // Field b has both a fixed list and a statement, and the statement still earns it a dataset.
  const std::string xml =
      Form(Dc(1, "t") +
           Field("a", "<a3>c</a3><a6>select</a6><a7><a22>select 1</a22></a7>") +
           Field("b", "<a3>c</a3><a6>select</a6><a7><a25><v>x</v></a25><a22>select 2</a22></a7>") +
           "<fg1 cat=\"fillgrid\"><a5>select 3</a5><a6>dc1</a6></fg1>");
  TStructDef sd(prov(), "t1", "", "", Parse(xml));
  ASSERT_EQ(sd.flds.size(), 2u);
  ASSERT_EQ(sd.fgs.size(), 1u);
  // Borrowed pointers; the fields and the grid go on owning their datasets.
  TXDS* datasets[] = {sd.flds[0]->QSelect.get(), sd.flds[1]->QSelect.get(), sd.fgs[0]->q.get()};
  const char* texts[] = {"select 1\n", "select 2\n", "select 3\n"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(datasets[i]) << i;
    // The statement is held as a list of lines, hence the line break after the last one.
    EXPECT_EQ(datasets[i]->GetSqlText(), texts[i]);
    EXPECT_TRUE(datasets[i]->buffered());
    EXPECT_EQ(datasets[i]->Connection(), dbm.Connection);
    EXPECT_FALSE(datasets[i]->Active());  // opened when the form asks for its rows
  }
}

}  // namespace
}  // namespace qv
