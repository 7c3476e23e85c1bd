// The whole build of a form kept between calls: a later call's engine is a
// copy of it, its own to change, and as the stored definition says however
// the calls before changed theirs; a republished definition is built anew.
// On every test engine, over the invoice form with a grid, a pop-grid, a
// fill grid and select fields.
#include "transactionengine/uKeptForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uQvProvider.h"
#include "expression/uDunmereEval.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

std::string Lines(const TStringListPtr& list) { return list ? list->Text() : "-"; }

// What a call sees of a definition's model, apart from the handles of its
// own expression engine.
std::string Model(const TStructDef& sd) {
  std::ostringstream out;
  out << sd.Transid << '|' << sd.Caption << '|' << sd.PrimaryTable << '|' << sd.framenames << '|' << sd.tables
      << '|' << sd.ParentList.Text() << '|' << sd.PopParentList.Text() << '|' << sd.track << sd.HasDetStruct
      << sd.attach << '|' << sd.fcount << '|' << sd.LastFieldNo << '\n';
  for (const auto& f : sd.flds)
    out << f->FieldName << '|' << f->Caption << '|' << f->DataType << '|' << f->ModeofEntry << '|' << f->FrameNo
        << '|' << f->orderno << '|' << f->hidden << f->readonly << f->Empty << f->AsGrid << '|' << f->cexp << '|'
        << Lines(f->SQL) << '|' << Lines(f->Dependents) << '|' << Lines(f->deps) << '|' << f->DataRows.Text()
        << '|' << (f->QSelect ? f->QSelect->GetSqlText() : "-") << '\n';
  for (const auto& f : sd.frames)
    out << f->FrameNo << '|' << f->caption << '|' << f->TableName << '|' << f->StartIndex << '|' << f->FieldCount
        << '|' << f->Rowcount << f->HasDataRows << '\n';
  for (const auto& g : sd.fgs)
    out << g->name << '|' << g->Map.Text() << '|' << (g->q ? g->q->GetSqlText() : "-") << '\n';
  for (const auto& p : sd.popgrids) out << p->popname << '|' << p->ParentField << '|' << Lines(p->AutoFill) << '\n';
  return out.str();
}

class KeptFormsTest : public DbCallTest {
 protected:
  void SetUp() override {
    DbCallTest::SetUp();
    if (IsSkipped()) return;
    kept_forms::Clear();
    AddTables("validate/vform");
    Publish("vform", "../validate/vform.xml", [](std::string& text) {
      text.insert(text.rfind("</root>"),
                  "<fgitems cat=\"fillgrid\"><a4>Pending items</a4>"
                  "<a5>select taxcode as item, rate as qty, 2 as rate from taxes order by taxcode</a5>"
                  "<a6>dc2</a6><a7><item>item</item><qty>qty</qty><rate>rate</rate></a7>"
                  "<a18>Append rows to grid</a18></fgitems>");
    });
  }
  void TearDown() override {
    kept_forms::Clear();
    DbCallTest::TearDown();
  }
  // vform republished with its item field's caption changed.
  void Republish() {
    Publish("vform", "../validate/vform.xml", [](std::string& text) {
      const std::string caption = "<a2>Item</a2>";
      const size_t at = text.find(caption);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, caption.size(), "<a2>Item republished</a2>");
    });
  }
  // vtrack: vform whose changes are tracked for bob alone, on its item field.
  void PublishTrackedByBob() {
    Publish("vtrack", "../validate/vform.xml", [](std::string& text) {
      const size_t header = text.find("cat=\"tstruct\">");
      ASSERT_NE(header, std::string::npos);
      text.insert(header + std::string("cat=\"tstruct\">").size(),
                  "<a6 track=\"t\" ausers=\"f\" aflds=\"f\"><a21><u>bob</u></a21><a22><f>item</f></a22></a6>");
    });
  }
  // The form as its stored definition builds it, outside the kept builds.
  std::string Stored(const std::string& form) { return Model(TStructDef(provider.get(), form, "", "")); }
};

TEST_P(KeptFormsTest, ALaterCallCopiesTheKeptBuildAndNoCallSeesAnotherOnesChanges) {
  const std::string stored = Stored("vform");
  TDbCall& first = Engine("vform");
  ASSERT_EQ(kept_forms::Count(), 1u);
  EXPECT_EQ(Model(*first.Struct), stored);

  // What a call changes in its engine while it runs: the rows of its grid
  // and the value index of their fields, a field's properties and lists,
  // a frame, a fill grid's map.
  first.StoreData->SubmitValue("item", 1, "A100", "", 0, 0, 0);
  first.StoreData->SubmitValue("item", 2, "B7", "", 0, 0, 0);
  TStructDef& changed = *first.Struct;
  for (const auto& f : changed.flds) {
    f->Caption += " changed";
    f->hidden = !f->hidden;
    if (f->SQL) f->SQL->Add("union select 'x'");
    if (f->deps) f->deps->Add("other");
  }
  changed.frames[0]->caption = "changed";
  changed.frames[1]->Rowcount = 7;
  ASSERT_FALSE(changed.fgs.empty());
  changed.fgs[0]->Map.Add("extra=col");
  changed.ParentList.Add("extra=col");
  ASSERT_NE(Model(changed), stored);

  for (int call = 0; call < 2; ++call) {
    TDbCall& later = Engine("vform");
    SCOPED_TRACE(call);
    EXPECT_EQ(kept_forms::Count(), 1u);
    EXPECT_EQ(Model(*later.Struct), stored);
    // The same document, not read into a new one; records and datasets of its own.
    EXPECT_EQ(later.Struct->XML(), first.Struct->XML());
    const pFld item = later.Struct->GetField("item");
    ASSERT_TRUE(item);
    EXPECT_NE(item, first.Struct->GetField("item"));
    EXPECT_EQ(later.Struct->flds[static_cast<size_t>(later.Struct->GetFieldIndex("item"))].get(), item);
    for (size_t i = 0; i < later.Struct->flds.size(); ++i) {
      if (later.Struct->flds[i]->QSelect) {
        EXPECT_NE(later.Struct->flds[i]->QSelect, first.Struct->flds[i]->QSelect);
      }
    }
    // Its expressions are prepared in its own engine.
    for (const auto& f : later.Struct->flds) {
      if (!f->cexp.empty()) {
        EXPECT_GE(f->Exprn, 0) << f->FieldName;
      }
    }
    later.Struct->frames[0]->caption = "changed again";
  }
}

TEST_P(KeptFormsTest, ACopysDatasetsRunOnItsCallsConnection) {
  Engine("vform");
  TDbCall& later = Engine("vform");
  ASSERT_EQ(kept_forms::Count(), 1u);
  bool opened = false;
  for (const auto& f : later.Struct->flds) {
    if (!f->QSelect || f->QSelect->GetSqlText().find_first_of(":{") != std::string::npos) continue;
    f->QSelect->open();
    opened = true;
  }
  for (const auto& g : later.Struct->fgs) {
    ASSERT_TRUE(g->q);
    g->q->open();
    EXPECT_GT(g->q->RecordCount(), 0u) << g->name;
    opened = true;
  }
  EXPECT_TRUE(opened);
}

TEST_P(KeptFormsTest, ARepublishedDefinitionIsBuiltAnewAndWhatWasKeptOfItIsDropped) {
  Engine("vform");
  ASSERT_EQ(kept_forms::Count(), 1u);
  Republish();
  // This host's write drops the project's kept builds at once.
  EXPECT_EQ(kept_forms::Take(dbm->ProjectKey(), "anything", "", provider.get()).form, nullptr);
  TDbCall& later = Engine("vform");
  EXPECT_EQ(later.Struct->GetField("item")->Caption.rfind("Item republished", 0), 0u);
  EXPECT_EQ(Model(*later.Struct), Stored("vform"));
  EXPECT_EQ(kept_forms::Count(), 1u);
}

// The event actions a build runs are its definition's: a build kept, taken
// again or copied finds the ones the definition names, their nodes in the
// document the build holds; a republished definition's are its own.
TEST_P(KeptFormsTest, EveryBuildRunsTheEventActionsItsDefinitionNames) {
  const auto publish = [this](const std::string& saveEvent) {
    Publish("vform", "../validate/vform.xml", [&](std::string& text) {
      text.insert(text.rfind("</root>"),
                  "<actions><fl apply=\"On Form Load\"><s1/></fl><plain><s1/></plain>"
                  "<sv apply=\"" + saveEvent + "\" applyon=\"item\"><s1/></sv></actions>"
                  "<scripts><dl apply=\"On Data Load\"><s1/></dl></scripts>");
    });
  };
  const auto events = [](TDbCall& e) {
    std::string out;
    for (const TEventRec& r : TDbCallTestAccess::EventList(e)) out += r.Event + "/" + r.Element + "/" + r.Action + ";";
    return out;
  };
  const auto nodesInItsDocument = [](TDbCall& e) {
    const pugi::xml_node root = e.Struct->XML()->document_element();
    return TDbCallTestAccess::ActNode(e) == root.child("actions") &&
           TDbCallTestAccess::ScriptNode(e) == root.child("scripts");
  };
  publish("On Save");
  const std::string named = "On Form Load//fl;On Save/item/sv;On Data Load//dl;";
  {
    TDbCall first;  // keeps the build, and gives it back when it goes
    first.Dbm = dbm.get();
    first.qvprovider = provider.get();
    first.SetTransid("vform");
    EXPECT_EQ(events(first), named);
    EXPECT_TRUE(nodesInItsDocument(first));
  }
  const uint64_t reusedBefore = kept_forms::Reuses();
  TDbCall& again = Engine("vform");
  EXPECT_EQ(kept_forms::Reuses(), reusedBefore + 1);
  TDbCall& copied = Engine("vform");  // the build given back is in use
  for (TDbCall* e : {&again, &copied}) {
    EXPECT_EQ(events(*e), named);
    EXPECT_TRUE(nodesInItsDocument(*e));
  }

  publish("On Delete");
  TDbCall& republished = Engine("vform");
  EXPECT_EQ(events(republished), "On Form Load//fl;On Delete/item/sv;On Data Load//dl;");
  EXPECT_TRUE(nodesInItsDocument(republished));
}

TEST_P(KeptFormsTest, WhetherTheUserTracksChangesIsReadForEachCall) {
  PublishTrackedByBob();
  const std::string user = dbm->gf.username;
  dbm->gf.username = "bob";
  TDbCall& bob = Engine("vtrack");
  EXPECT_TRUE(bob.Struct->track);
  EXPECT_EQ(bob.Struct->TrackFieldsList.Text(), "item\n");
  dbm->gf.username = "ann";
  TDbCall& ann = Engine("vtrack");
  EXPECT_EQ(ann.Struct->XML(), bob.Struct->XML());
  EXPECT_FALSE(ann.Struct->track);
  EXPECT_EQ(ann.Struct->TrackFieldsList.Count(), 0u);
  dbm->gf.username = "bob";
  EXPECT_TRUE(Engine("vtrack").Struct->track);
  dbm->gf.username = user;
}

// An engine let go gives its build back, and the next engine, another
// user's on another connection after the first one's is gone, takes that
// same build: as the stored definition builds it, whatever the first call
// changed, with datasets that run on its own connection and expressions
// prepared in its own engine.
TEST_P(KeptFormsTest, ALetGoBuildIsTakenAgainAsTheStoredDefinitionBuildsIt) {
  const std::string stored = Stored("vform");
  const TStructDef* build = nullptr;
  {
    std::unique_ptr<TDBManager> firstSession = Session("k1", "ann");
    TQvProvider firstProvider(firstSession.get());
    TDbCall first;
    first.Dbm = firstSession.get();
    first.qvprovider = &firstProvider;
    first.SetTransid("vform");
    build = first.Struct.get();
    first.StoreData->SubmitValue("item", 1, "A100", "", 0, 0, 0);
    first.StoreData->SubmitValue("item", 2, "B7", "", 0, 0, 0);
    for (const auto& f : first.Struct->flds) {
      f->Caption += " changed";
      f->hidden = !f->hidden;
      if (f->SQL) f->SQL->Add("union select 'x'");
      if (f->deps) f->deps->Add("other");
      if (f->QSelect && f->QSelect->GetSqlText().find_first_of(":{") == std::string::npos) f->QSelect->open();
    }
    first.Struct->frames[1]->Rowcount = 7;
    first.Struct->frames[1]->HasDataRows = true;
    first.Struct->fgs[0]->Map.Add("extra=col");
    first.Struct->ParentList.Add("extra=col");
    first.Struct->ActiveRow = 3;
    ASSERT_NE(Model(*first.Struct), stored);
  }
  const uint64_t reused = kept_forms::Reuses();
  const auto [m, p] = OtherSession("k2", "bob");
  TDbCall& later = Engine("vform", m, p);
  EXPECT_EQ(kept_forms::Reuses(), reused + 1);
  EXPECT_EQ(later.Struct.get(), build);
  EXPECT_EQ(Model(*later.Struct), stored);
  EXPECT_EQ(later.Struct->ActiveRow, 0);
  EXPECT_EQ(later.Struct->Parser, nullptr);
  for (const auto& f : later.Struct->flds) {
    if (!f->cexp.empty()) {
      EXPECT_GE(f->Exprn, 0) << f->FieldName;
    }
  }
  ASSERT_FALSE(later.Struct->fgs.empty());
  for (const auto& g : later.Struct->fgs) {
    ASSERT_TRUE(g->q);
    g->q->open();
    EXPECT_GT(g->q->RecordCount(), 0u) << g->name;
  }
}

// Whether the user tracks changes is his own on a build taken again.
TEST_P(KeptFormsTest, ABuildTakenAgainTracksChangesForItsOwnUser) {
  PublishTrackedByBob();
  const struct {
    const char* user;
    bool tracks;
  } calls[] = {{"bob", true}, {"ann", false}, {"bob", true}, {"ann", false}};
  const uint64_t reused = kept_forms::Reuses();
  for (const auto& c : calls) {
    SCOPED_TRACE(c.user);
    std::unique_ptr<TDBManager> session = Session(std::string("t-") + c.user, c.user);
    TQvProvider sessionProvider(session.get());
    TDbCall call;
    call.Dbm = session.get();
    call.qvprovider = &sessionProvider;
    call.SetTransid("vtrack");
    EXPECT_EQ(call.Struct->track, c.tracks);
    EXPECT_EQ(call.Struct->TrackFieldsList.Text(), c.tracks ? "item\n" : "");
  }
  EXPECT_EQ(kept_forms::Reuses(), reused + 3);
}

// A build let go after its definition was republished is not taken again;
// at most kMaxIdleBuilds of a form wait, and none is in two engines at once.
TEST_P(KeptFormsTest, BuildsWaitingForACallAreBoundedAndDroppedWithTheirDefinition) {
  // More engines of the form at once than builds may wait, each with a build of its own.
  const auto engines = [this] {
    std::vector<std::unique_ptr<TDbCall>> all;
    for (size_t i = 0; i < kept_forms::kMaxIdleBuilds + 2; ++i) {
      all.push_back(std::make_unique<TDbCall>());
      all.back()->Dbm = dbm.get();
      all.back()->qvprovider = provider.get();
      all.back()->SetTransid("vform");
      for (size_t j = 0; j < i; ++j) EXPECT_NE(all[j]->Struct.get(), all.back()->Struct.get());
    }
    return all;
  };
  engines();
  uint64_t reused = kept_forms::Reuses();
  {
    const auto again = engines();
    EXPECT_EQ(kept_forms::Reuses(), reused + kept_forms::kMaxIdleBuilds);
    Republish();
  }
  reused = kept_forms::Reuses();
  TDbCall& later = Engine("vform");
  EXPECT_EQ(kept_forms::Reuses(), reused);
  EXPECT_EQ(later.Struct->GetField("item")->Caption.rfind("Item republished", 0), 0u);
}

QV_ON_EVERY_ENGINE(KeptFormsTest);

// A kept build serves only calls that read the same of the call: each part
// the key is made of gives another key, however the texts of neighbouring
// parts split, and the form's id counts in any case.
TEST(KeptFormKey, EachPartOfTheCallKeysItsOwnBuild) {
  const auto keyOf = [&](const std::function<void(TGeneralFunctions&, TConnection&)>& change,
                         const std::string& transid = "Inv", bool withConnection = true) {
    TGeneralFunctions g;
    g.dbase = "d";
    g.nullcds = "n";
    g.StartPath = "s";
    g.AppName = "a";
    g.qvdecimal = -1;
    g.IsService = true;
    g.FastDataFlag = false;
    TConnection c;
    c.DbType = "postgre";
    c.Driver = "drv";
    change(g, c);
    return TDbCall::KeptFormKeyOf(transid, g, withConnection ? &c : nullptr);
  };
  const auto same = [](TGeneralFunctions&, TConnection&) {};
  EXPECT_EQ(keyOf(same), "inv\nd\nn\ns\na\n-1s-\npostgre\ndrv\n");
  EXPECT_EQ(keyOf(same, "INV"), keyOf(same));

  std::vector<std::string> keys = {
      keyOf(same),
      keyOf(same, "inv2"),
      keyOf(same, "Inv", false),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.dbase = "dn"; g.nullcds = ""; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.nullcds = "m"; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.StartPath = "/srv"; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.AppName = "b"; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.qvdecimal = 2; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.qvdecimal = -12; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.qvdecimal = 2147483647; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.IsService = false; }),
      keyOf([](TGeneralFunctions& g, TConnection&) { g.FastDataFlag = true; }),
      keyOf([](TGeneralFunctions&, TConnection& c) { c.DbType = "mariadb"; }),
      keyOf([](TGeneralFunctions&, TConnection& c) { c.DbType = "postgre\ndrv"; c.Driver = ""; }),
      keyOf([](TGeneralFunctions& g, TConnection&) {
        g.QvRuleNode = std::make_unique<pugi::xml_document>();
        g.QvRuleNode->load_string("<rules><r a=\"1\"/></rules>");
      }),
  };
  EXPECT_EQ(keys[9], "inv\nd\nn\ns\na\n2147483647s-\npostgre\ndrv\n");
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

}  // namespace
}  // namespace qv::testing
