// The generation maps of the sales invoice on every engine: loading them
// breadth first (and not again along a chain that leads back), posting one
// delivery per sent item row with its log child, updating, removing and
// cancelling them again, the mapping kinds into the invoice summary, the
// company schema and the failures that end a save.
#include <gtest/gtest.h>

#include <set>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "transaction/uMDMap.h"
#include "transaction/uPostingTestFixture.h"
#include "transactionengine/uProvideLink.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {
namespace {

using Edit = std::function<void(std::string&)>;

// `xml` with the first `from` after `after` replaced by `to`.
void ReplaceAfter(std::string& xml, const std::string& after, const std::string& from,
                  const std::string& to) {
  const size_t at = xml.find(from, xml.find(after));
  ASSERT_NE(at, std::string::npos) << from;
  xml.replace(at, from.size(), to);
}

class ProvideLinkTest : public PostingTest {
 protected:
  void SetUp() override {
    PostingTest::SetUp();
    if (IsSkipped()) return;
    for (const char* form : {"dlv", "dlvlog", "invsum", "cyca", "cycb"})
      Publish(form, std::string(form) + ".xml");
  }

  // What the form's transaction engine does when it makes its posters: the
  // master-detail poster holds the maps of the form and of every target form
  // and serves every target store; the events report what they were given.
  struct Posters {
    std::unique_ptr<TMDMap> md;
    std::unique_ptr<TProvideLink> link;
  };
  Posters Wire(TStructDef& form, TStoreData& s) {
    Posters p;
    p.md = std::make_unique<TMDMap>();
    p.md->LoadDef(&form);
    s.MDMap = p.md.get();
    p.link = std::make_unique<TProvideLink>(&form);
    p.link->ParentStoreData = &s;
    p.link->ShowSubForm = ",,";
    p.link->WorkFlow = "approve";  // no workflow
    std::set<std::string> loaded;
    for (const auto& rec : p.link->StoreDataList) {
      if (loaded.insert(rec->TargetTransId).second) p.md->LoadDef(rec->Struct.get());
      rec->StoreData->MDMap = p.md.get();
    }
    p.link->ProcessDataExch = [this](TStructDef* sd, TStoreData*, TDunmereEVAL*) {
      events.push_back("x:" + sd->Transid);
    };
    p.link->ProcessFormNotifications = [this](const std::string& mode, TStructDef* sd, TStoreData*,
                                              TDunmereEVAL*, double) {
      events.push_back(mode + ":" + sd->Transid);
    };
    return p;
  }
  // The save order: the record, its generation maps, the master updates,
  // then the transaction check before the commit.
  double Save(TStoreData& s, bool isNew, const std::function<void(TProvideLink&)>& before = nullptr) {
    Posters p = Wire(*s.structdef, s);
    if (before) before(*p.link);
    double id = 0;
    InTransaction([&] {
      dbm->gf.TransCheckCount = 1;
      s.StoreTrans();
      id = s.LastSavedRecordId;
      p.link->Modify = !isNew;
      ASSERT_TRUE(p.link->SaveLinkTrans(id));
      p.md->DoUpdate();
      EXPECT_TRUE(provider->ValidateTransCheck());
    });
    s.EndSave();
    return id;
  }
  double SaveInvoice(const std::vector<SinvItem>& items) {
    TStoreData& s = NewStore(*sinv);
    s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
    for (size_t i = 0; i < items.size(); ++i) Put(s, static_cast<int>(i + 1), items[i]);
    return Save(s, true);
  }
  TStoreData& Load(double id) {
    TStoreData& s = NewStore(*sinv);
    s.LoadTrans(id);
    return s;
  }
  // Deletes (or cancels with remarks) the record and removes its targets.
  void Remove(double id, const std::string* cancelRemarks = nullptr) {
    TStoreData& s = Load(id);
    Posters p = Wire(*sinv, s);
    InTransaction([&] {
      dbm->gf.TransCheckCount = 1;
      if (cancelRemarks) {
        s.CancelTrans(*cancelRemarks);
        p.link->CancelRemarks = *cancelRemarks;
        p.link->CancelTrans = true;
        if (!p.link->DeleteLinkTrans(id)) throw QvException("Could not delete link document(s)");
        p.link->CancelTrans = false;
      } else {
        s.DeleteTrans(0);
        p.link->DeleteLinkTrans(id);
      }
      p.md->DoUpdate();
      EXPECT_TRUE(provider->ValidateTransCheck());
    });
  }
  std::string Text(const std::string& sql) { return Scalar(sql); }
  std::string Id(double v) { return std::to_string(static_cast<long long>(v)); }

  TStructDef* sinv = nullptr;
  std::vector<std::string> events;
};

TEST_P(ProvideLinkTest, MapsLoadBreadthFirstAndNeverAlongAChainBackToItsForm) {
  dbm->gf.DoDebug.SetActive(true);
  dbm->gf.DoDebug.bWriteFlag = false;
  dbm->gf.DoDebug.writelog = true;
  sinv = &Form("sinv.xml");
  TProvideLink link(sinv);
  ASSERT_EQ(link.StoreDataList.size(), 2u);  // the inactive summary map is left out
  const TStoreDataRec& top = *link.StoreDataList[0];
  EXPECT_EQ(top.MapName, "todlv");
  EXPECT_EQ(top.SourceFrame, 1);  // dc2
  EXPECT_EQ(top.SourceIndex, -1);
  EXPECT_EQ(top.Expr.Items(), (std::vector<std::string>{"{onpostgenmap}", "setvalue({note}, 1, note + {/} + item)"}));
  const TStoreDataRec& child = *link.StoreDataList[1];
  EXPECT_EQ(child.MapName, "tolog");
  EXPECT_EQ(child.SourceMapName, "todlv");
  EXPECT_EQ(child.SourceIndex, 0);
  EXPECT_EQ(child.SourceFrame, 0);  // no frame named: the source's first frame
  EXPECT_EQ(child.MaxRowList.Count(), 1u);

  struct Case {
    const char* name;
    Edit edit;
    size_t maps;
  };
  const Case cases[] = {
      {"a6 must read True exactly", [](std::string& x) { ReplaceAfter(x, "<todlv", "<a6>True</a6>", "<a6>true</a6>"); }, 0},
      {"a frame that does not exist", [](std::string& x) { ReplaceAfter(x, "<todlv", "<a4>dc2</a4>", "<a4>dc9</a4>"); }, 0},
      {"a17 in any case", [](std::string& x) { ReplaceAfter(x, "<todlv", "<a17/>", "<a17>TRUE</a17>"); }, 2},
  };
  for (const Case& c : cases) {
    TProvideLink other(&Form("sinv.xml", c.edit));
    EXPECT_EQ(other.StoreDataList.size(), c.maps) << c.name;
    if (c.maps) {
      EXPECT_TRUE(other.StoreDataList[0]->PostOnApprove) << c.name;
    }
  }
  EXPECT_GE(dbm->gf.DoDebug.tracefile.IndexOf("LoadGenMap Source DC not specified in genmap definition todlv"), 0);

  // cyca maps to cycb, whose map leads back to cyca: loaded once.
  TProvideLink cycle(&Form("cyca.xml"));
  ASSERT_EQ(cycle.StoreDataList.size(), 1u);
  EXPECT_EQ(cycle.StoreDataList[0]->TargetTransId, "cycb");
  EXPECT_GE(dbm->gf.DoDebug.tracefile.IndexOf("LoadGenMap Map tocyca leads back to form cyca and is not loaded again"), 0);
}

TEST_P(ProvideLinkTest, TwoFormsThatMapToEachOtherPostOnce) {
  TStructDef& a = Form("cyca.xml");
  TStoreData& s = NewStore(a);
  s.SubmitValue("name", 1, "ring", "", 0, 0, 0);
  const double id = Save(s, true);
  EXPECT_EQ(Count("CYCA"), 1);
  EXPECT_EQ(Count("CYCB"), 1);
  EXPECT_EQ(Text("select NAME from CYCB"), "ring");
  EXPECT_EQ(Number("select SOURCEID from CYCB"), id);
}

TEST_P(ProvideLinkTest, GridRowsPostDeliveriesWithTheirLogsAndFollowTheSourceAfterwards) {
  sinv = &Form("sinv.xml");
  const double inv = SaveInvoice({It("C1", "30", "t", "A", "", 0, "", "t"),
                                  It("C2", "50", "t", "B", "", 0, "", "t"),
                                  It("C1", "20", "t", "C", "", 0, "", "f")});
  TStoreData& saved = Load(inv);
  const double row1 = saved.GetParentDocId(2, 1), row2 = saved.GetParentDocId(2, 2),
               row3 = saved.GetParentDocId(2, 3);
  ASSERT_EQ(Count("DLVHDR"), 2);
  EXPECT_EQ(Count("DLVHDR", "MAPNAME = 'todlv' AND SOURCEID = " + Id(row1) + " AND SRCROW = " + Id(row1) +
                               " AND INVID = " + Id(inv) + " AND ITEM = 'A' AND CUSTCODE = 'C1' AND AMOUNT = 30"),
            1);
  // The map's script ran on the target before it was validated and stored.
  EXPECT_EQ(Text("select NOTE from DLVHDR where SOURCEID = " + Id(row2)), "from invoice/B");
  // Each delivery has its log: its source is the delivery, its primary record the invoice.
  const double dlv1 = Number("select DLVHDRID from DLVHDR where SOURCEID = " + Id(row1));
  EXPECT_EQ(Count("DLVLOG"), 2);
  EXPECT_EQ(Count("DLVLOG", "MAPNAME = 'tolog' AND SOURCEID = " + Id(dlv1) + " AND DLVID = " + Id(dlv1) +
                               " AND INVID = " + Id(inv) + " AND NOTE = 'from invoice/A'"),
            1);
  EXPECT_EQ(events, (std::vector<std::string>{"x:dlv", "n:dlv", "x:dlvlog", "n:dlvlog", "x:dlv", "n:dlv",
                                              "x:dlvlog", "n:dlvlog"}));

  // The edit: row 1 changes, row 2 stops being sent, row 3 starts.
  events.clear();
  TStoreData& s = Load(inv);
  s.SubmitValue("amount", 1, "35", "", 0, 0, 0);
  s.SubmitValue("sendflag", 2, "f", "", 0, 0, 0);
  s.SubmitValue("sendflag", 3, "t", "", 0, 0, 0);
  Save(s, false);
  EXPECT_EQ(Number("select DLVHDRID from DLVHDR where SOURCEID = " + Id(row1)), dlv1);  // updated in place
  EXPECT_EQ(Number("select AMOUNT from DLVHDR where SOURCEID = " + Id(row1)), 35);
  EXPECT_EQ(Number("select SRCROW from DLVHDR where SOURCEID = " + Id(row1)), row1);
  EXPECT_EQ(Count("DLVHDR", "SOURCEID = " + Id(row2)), 0);
  EXPECT_EQ(Count("DLVHDR", "SOURCEID = " + Id(row3)), 1);
  EXPECT_EQ(Count("DLVLOG"), 2);  // the log of row 2's delivery went with it
  EXPECT_EQ(Count("DLVLOG", "SOURCEID = " + Id(dlv1)), 1);
  EXPECT_NE(std::find(events.begin(), events.end(), "d:dlv"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "e:dlv"), events.end());

  // A removed source row takes its delivery and that delivery's log along.
  TStoreData& t = Load(inv);
  t.DeleteRow(2, 1);
  Save(t, false);
  EXPECT_EQ(Count("DLVHDR", "SOURCEID = " + Id(row1)), 0);
  EXPECT_EQ(Count("DLVLOG", "SOURCEID = " + Id(dlv1)), 0);
  EXPECT_EQ(Count("DLVHDR"), 1);

  // Deleting the invoice removes the rest, to any depth.
  Remove(inv);
  EXPECT_EQ(Count("DLVHDR"), 0);
  EXPECT_EQ(Count("DLVLOG"), 0);
  EXPECT_EQ(Count("SINVHDR"), 0);
}

TEST_P(ProvideLinkTest, CancellingTheSourceCancelsItsTargetsWithItsRemarks) {
  sinv = &Form("sinv.xml");
  const double inv = SaveInvoice({It("C1", "30", "t", "A", "", 0, "", "t"),
                                  It("C2", "50", "t", "B", "", 0, "", "t")});
  const double row2 = Load(inv).GetParentDocId(2, 2);
  Exec("UPDATE DLVHDR SET CANCEL = 'T', CANCELREMARKS = 'earlier' WHERE SOURCEID = " + Id(row2));
  const std::string remarks = "wrong customer";
  Remove(inv, &remarks);
  EXPECT_EQ(Count("DLVHDR", "CANCEL = 'T' AND CANCELREMARKS = 'wrong customer'"), 1);
  EXPECT_EQ(Text("select CANCELREMARKS from DLVHDR where SOURCEID = " + Id(row2)), "earlier");
  // The logs of both deliveries follow the chain, also below the one left alone.
  EXPECT_EQ(Count("DLVLOG", "CANCEL = 'T' AND CANCELREMARKS = 'wrong customer'"), 2);
  EXPECT_EQ(Count("DLVHDR"), 2);  // nothing deleted
}

TEST_P(ProvideLinkTest, FixedPerRowAndGroupedMappingFillTheSummaryRows) {
  const auto summary = [](const std::string& mapping) {
    return [mapping](std::string& x) {
      ReplaceAfter(x, "<todlv", "<a6>True</a6>", "<a6>False</a6>");
      ReplaceAfter(x, "<tosum", "<a6>False</a6>", "<a6>True</a6>");
      const size_t from = x.find("<a8>", x.find("<tosum"));
      const size_t to = x.find("</a8>", from) + 5;
      if (!mapping.empty()) x.replace(from, to - from, "<a8>" + mapping + "</a8>");
    };
  };
  const auto lines = [this](const std::string& column) {
    auto rows = project->Raw().Query("select " + column + " from INVSUMLINES order by INVSUMLINESROW");
    std::string out;
    for (rows->First(); !rows->Eof(); rows->Next()) out += (rows->IsNull(0) ? "-" : rows->Text(0)) + ";";
    return out;
  };
  // Grouped: one line per customer, numbers summed, texts the first non-empty;
  // the inactive row is left out.
  sinv = &Form("sinv.xml", summary(""));
  const double inv = SaveInvoice({It("C1", "30", "t", ""), It("C2", "50", "t", "B"),
                                  It("C1", "20", "t", "A"), It("C3", "5", "f", "D")});
  EXPECT_EQ(Text("select INVNO from INVSUM"), "INV-1");
  EXPECT_EQ(lines("CUSTCODE"), "C1;C2;");
  EXPECT_EQ(lines("FIRSTITEM"), "A;B;");
  EXPECT_EQ(Number("select TOTAL from INVSUMLINES where CUSTCODE = 'C1'"), 50);
  // Re-posting after row 2 joins C1: the loaded summary keeps one line.
  TStoreData& s = Load(inv);
  s.SubmitValue("custcode", 2, "C1", "", 0, 0, 0);
  Save(s, false);
  EXPECT_EQ(Count("INVSUM"), 1);
  EXPECT_EQ(lines("CUSTCODE"), "C1;");
  EXPECT_EQ(Number("select TOTAL from INVSUMLINES"), 100);
  Remove(inv);
  EXPECT_EQ(Count("INVSUMLINES"), 0);

  // Fixed rows: a row whose control fails moves the later fixed rows up; a
  // row posted before whose control is switched off goes.
  const std::string fixed =
      "<custcode type=\"field\" trow=\"1\" srow=\"1\" control=\"active\">custcode</custcode>"
      "<custcode type=\"field\" trow=\"2\" srow=\"2\" control=\"active\">custcode</custcode>"
      "<custcode type=\"field\" trow=\"3\" srow=\"3\" control=\"active\">custcode</custcode>";
  sinv = &Form("sinv.xml", summary(fixed));
  const double second = SaveInvoice({It("C1", "1"), It("C2", "2", "f"), It("C3", "3")});
  EXPECT_EQ(lines("CUSTCODE"), "C1;C3;");
  TStoreData& t = Load(second);
  t.SubmitValue("active", 1, "f", "", 0, 0, 0);
  Save(t, false);
  EXPECT_EQ(lines("CUSTCODE"), "C3;");
  Remove(second);

  // Two elements for one field: the second one's rows follow the first one's.
  sinv = &Form("sinv.xml", summary("<custcode type=\"field\">custcode</custcode>"
                                   "<custcode type=\"field\">item</custcode>"
                                   "<total>7</total>"));
  SaveInvoice({It("C1", "1", "t", "A"), It("C2", "2", "t", "B")});
  EXPECT_EQ(lines("CUSTCODE"), "C1;C2;A;B;");
}

TEST_P(ProvideLinkTest, TheCompanyFieldChoosesTheTargetSchemaAndMustBeAName) {
  // A second schema with the delivery tables.
  const std::string other = project->schema + "co";
  Exec(Postgres() ? "CREATE SCHEMA " + other : "CREATE DATABASE " + other);
  struct Drop {
    qv::sql::Connection& raw;
    std::string statement;
    ~Drop() {
      try {
        raw.Execute(statement);
      } catch (...) {
      }
    }
  } drop{project->Raw(), Postgres() ? "DROP SCHEMA " + other + " CASCADE" : "DROP DATABASE " + other};
  for (const char* table : {"DLVHDR", "DLVLOG"})
    Exec(Postgres() ? "CREATE TABLE " + other + "." + table + " (LIKE " + table + " INCLUDING ALL)"
                    : "CREATE TABLE " + other + "." + table + " LIKE " + table);
  sinv = &Form("sinv.xml", [](std::string& x) { ReplaceAfter(x, "<todlv", "<a7/>", "<a7>company</a7>"); });
  TStoreData& s = NewStore(*sinv);
  s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
  s.SubmitValue("company", 1, project->schema, "", 0, 0, 0);
  Put(s, 1, It("C1", "30", "t", "A", "", 0, "", "t"));
  const double inv = Save(s, true);
  EXPECT_EQ(Count("DLVHDR"), 1);
  // Moving the invoice to the other company moves its delivery there.
  TStoreData& t = Load(inv);
  t.SubmitValue("company", 1, other, "", 0, 0, 0);
  Save(t, false);
  EXPECT_EQ(Count("DLVHDR"), 0);
  EXPECT_EQ(Count(other + ".DLVHDR"), 1);
  EXPECT_EQ(Count("DLVLOG"), 1);  // the log has no company field: it stays where its form is

  // A value that is no plain name never becomes a schema prefix.
  TStoreData& u = Load(inv);
  u.SubmitValue("company", 1, "x; drop table dlvhdr; --", "", 0, 0, 0);
  try {
    Save(u, false);
    ADD_FAILURE() << "saved";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Invalid company name \"x; drop table dlvhdr; --\" for dlv");
  }
  EXPECT_EQ(Count(other + ".DLVHDR"), 1);
}

TEST_P(ProvideLinkTest, ApprovalGatesAndTheFailuresThatEndASave) {
  // Post on approve: nothing until WorkFlow says "approve".
  sinv = &Form("sinv.xml", [](std::string& x) { ReplaceAfter(x, "<todlv", "<a17/>", "<a17>true</a17>"); });
  TStoreData& s = NewStore(*sinv);
  s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
  Put(s, 1, It("C1", "30", "t", "A", "", 0, "", "t"));
  const double inv = Save(s, true, [](TProvideLink& l) { l.WorkFlow = ""; });
  EXPECT_EQ(Count("DLVHDR"), 0);
  Save(Load(inv), false, [](TProvideLink& l) { l.WorkFlow = "approve"; });
  EXPECT_EQ(Count("DLVHDR"), 1);
  // A target posted earlier is updated whatever the state.
  TStoreData& again = Load(inv);
  again.SubmitValue("amount", 1, "31", "", 0, 0, 0);
  Save(again, false, [](TProvideLink& l) { l.WorkFlow = ""; });
  EXPECT_EQ(Number("select AMOUNT from DLVHDR"), 31);
  Remove(inv);

  struct Case {
    const char* name;
    Edit edit;
    std::function<void(TStoreData&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"a mapping names no target field",
       [](std::string& x) { ReplaceAfter(x, "<todlv", "<note trow=\"1\">from invoice</note>", "<nosuch>x</nosuch>"); },
       nullptr, "Invalid field nosuch in link to dlv"},
      {"the target fails its validation",
       [](std::string& x) {
         ReplaceAfter(x, "<todlv", "<note trow=\"1\">from invoice</note>", "<note trow=\"1\"></note>");
         ReplaceAfter(x, "<todlv", "<s>setvalue({note}, 1, note + {/} + item)</s>", "");
       },
       nullptr, "Note* cannot be left empty."},
      {"the connection lost its transaction", nullptr, nullptr,
       "Error in posting data. Please resave the transaction."},
  };
  Publish("dlv", "dlv.xml", [](std::string& x) {
    // The note must not be empty.
    ReplaceAfter(x, "<note cat", "<a9>True</a9>", "<a9>False</a9>");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sinv = &Form("sinv.xml", c.edit);
    TStoreData& t = NewStore(*sinv);
    t.SubmitValue("docno", 1, "INV-2", "", 0, 0, 0);
    Put(t, 1, It("C1", "30", "t", "A", "", 0, "", "t"));
    Posters p = Wire(*sinv, t);
    dbm->gf.Db_Conn_Lost = false;
    const bool lost = c.message.rfind("Error in posting", 0) == 0;
    try {
      if (lost) {
        // Stored, committed, and the posting then runs outside any transaction.
        InTransaction([&] { t.StoreTrans(); });
        p.link->SaveLinkTrans(t.LastSavedRecordId);
      } else {
        InTransaction([&] {
          t.StoreTrans();
          p.link->SaveLinkTrans(t.LastSavedRecordId);
        });
      }
      ADD_FAILURE() << "posted";
    } catch (const QvException& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(dbm->gf.Db_Conn_Lost, lost);
    EXPECT_EQ(Count("DLVHDR"), 0);
    if (!lost) {
      EXPECT_EQ(Count("SINVHDR"), 0);  // the whole save rolled back
    }
    Exec("DELETE FROM SINVITEMS");
    Exec("DELETE FROM SINVHDR");
  }
}

TEST_P(ProvideLinkTest, EventActionsOfTheTargetRunAroundItsSaveOnItsValidator) {
  Publish("dlv", "dlv.xml", [](std::string& x) {
    x.replace(x.find("</root>"), 7,
              "<actions><onpost apply=\"On post genmap\"><s op=\"5\" task=\"Scripts\"><p><l>"
              "<x>setvalue({note}, 1, {by event})</x><x>sqlpost({select 1}, {dlvlog}, {}, {}, {q})</x>"
              "</l></p></s></onpost><after apply=\"After save transaction\">"
              "<s op=\"5\" task=\"scripts\"><p><l><x>endloop</x></l></p></s></after></actions></root>");
  });
  sinv = &Form("sinv.xml");
  TStoreData& s = NewStore(*sinv);
  s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
  Put(s, 1, It("C1", "30", "t", "A", "", 0, "", "t"));
  Posters p = Wire(*sinv, s);
  std::vector<std::string> calls;
  TValidate* current = nullptr;
  p.link->BeforeEventProc = [&](TValidate* v) {
    current = v;
    calls.push_back("before");
  };
  p.link->AfterEventProc = [&] { calls.push_back("after"); };
  p.link->SqlPost = [&](const std::string& sql, const std::string& target, const std::string&,
                        const std::string&, const std::string&) {
    calls.push_back("sqlpost " + sql + " " + target);
    return std::string();
  };
  dbm->StartTransaction("proj");
  s.StoreTrans();
  try {
    p.link->SaveLinkTrans(s.LastSavedRecordId);
  } catch (const QvException&) {
    calls.push_back("failed");
  }
  dbm->RollBack("proj");
  ASSERT_EQ(current, p.link->StoreDataList[0]->Validate.get());
  // The "On post genmap" script ran (and set the note the map's script then
  // extends); the failing "After save transaction" script still ends with
  // AfterEventProc, and its failure ends the save.
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "sqlpost select 1 dlvlog", "after", "before",
                                             "after", "failed"}));
}

TEST_P(ProvideLinkTest, APopGridSourceTakesItsParentRowsValues) {
  const auto field = [](const std::string& name, const char* type) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
           "</a3><a4>20</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></" +
           name + ">";
  };
  sinv = &Form("sinv.xml", [&](std::string& x) {
    ReplaceAfter(x, "<todlv", "<a6>True</a6>", "<a6>False</a6>");
    // Batches of each item row, as a pop-grid of the items keyed by the item.
    ReplaceAfter(x, "<sendflag cat", "</sendflag>",
                 "</sendflag><dc3 cat=\"dc\"><a1>dc3</a1><a2>Batches</a2><a3>3</a3><a5>sinvbatch</a5>"
                 "<a6>True</a6><a17>True</a17><a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>item</a20>"
                 "</a9></dc3>" + field("sub3_item", "Character") + field("batchno", "Character") +
                     field("bqty", "Numeric"));
    x.replace(x.find("</root>"), 7,
              "<tobatch cat=\"genmap\"><a1>tobatch</a1><a3>dlv</a3><a4>dc3</a4><a6>True</a6><a8>"
              "<item type=\"field\" trow=\"1\">item</item><custcode type=\"field\" trow=\"1\">custcode</custcode>"
              "<amount type=\"field\" trow=\"1\">bqty</amount><note trow=\"1\">batch</note></a8></tobatch></root>");
  });
  ASSERT_EQ(sinv->popgrids.size(), 1u);
  TStoreData& s = NewStore(*sinv);
  s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
  Put(s, 1, It("C1", "30", "t", "A"));
  Put(s, 2, It("C2", "50", "t", "B"));
  const char* batches[][3] = {{"B", "b1", "5"}, {"A", "b2", "2"}, {"A", "b3", "1"}};
  for (int r = 0; r < 3; ++r) {
    s.SubmitValue("sub3_item", r + 1, batches[r][0], "", 0, 0, 0);
    s.SubmitValue("batchno", r + 1, batches[r][1], "", 0, 0, 0);
    s.SubmitValue("bqty", r + 1, batches[r][2], "", 0, 0, 0);
  }
  Save(s, true);
  ASSERT_EQ(Count("DLVHDR"), 3);
  EXPECT_EQ(Count("DLVHDR", "ITEM = 'B' AND CUSTCODE = 'C2' AND AMOUNT = 5"), 1);
  EXPECT_EQ(Count("DLVHDR", "ITEM = 'A' AND CUSTCODE = 'C1'"), 2);
  EXPECT_EQ(Number("select sum(AMOUNT) from DLVHDR where ITEM = 'A'"), 3);
  EXPECT_EQ(Count("DLVHDR", "SOURCEID IN (select SINVBATCHID from SINVBATCH)"), 3);
}

TEST_P(ProvideLinkTest, ARepostPostsOnlyTheNamedMapsAndUpdatesWhatExists) {
  sinv = &Form("sinv.xml", [](std::string& x) { ReplaceAfter(x, "<tosum", "<a6>False</a6>", "<a6>True</a6>"); });
  TStoreData& s = NewStore(*sinv);
  s.SubmitValue("docno", 1, "INV-1", "", 0, 0, 0);
  Put(s, 1, It("C1", "30", "t", "A", "", 0, "", "t"));
  InTransaction([&] { s.StoreTrans(); });  // saved before its maps existed
  const double inv = s.LastSavedRecordId;
  const auto repost = [&](const std::string& maps, bool children) {
    TStoreData& loaded = Load(inv);
    Posters p = Wire(*sinv, loaded);
    for (const std::string& name : SplitAt(maps, ',')) p.link->GenMapsForRepost.Add(name);
    p.link->PostChildGenMaps = children;
    p.link->Modify = true;
    InTransaction([&] {
      ASSERT_TRUE(p.link->SaveLinkTransForRepost(inv));
      p.md->DoUpdate();
    });
  };
  repost("TOSUM", true);  // names compare without regard to case
  EXPECT_EQ(Count("INVSUM"), 1);
  EXPECT_EQ(Count("DLVHDR"), 0);
  repost("todlv", false);
  EXPECT_EQ(Count("DLVHDR"), 1);
  EXPECT_EQ(Count("DLVLOG"), 0);  // child maps only with PostChildGenMaps
  repost("todlv,tosum", true);
  EXPECT_EQ(Count("DLVHDR"), 1);  // updated, not added
  EXPECT_EQ(Count("INVSUM"), 1);
  EXPECT_EQ(Count("DLVLOG"), 1);
}

QV_ON_EVERY_ENGINE(ProvideLinkTest);

}  // namespace
}  // namespace qv::testing
