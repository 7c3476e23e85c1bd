// The trip forms (testdata/transaction2) over the store fixture's scratch
// project: "trip" keeps a header, a stops grid and a costs grid in three
// tables and tracks every field; "tripweb" keeps frames 1 and 3 in the header
// table. Helpers save a trip, capture the trace and write the history as the
// transaction engine does. Not safe for concurrent use.
#pragma once

#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "testsupport/TestData.h"
#include "transaction/uStoreTestFixture.h"
#include "transaction/uStoreText.h"

namespace qv::testing {

class TripTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../transaction2/trip");
    trip = TripForm("trip.xml");
  }
  void TearDown() override {
    stores.clear();
    trip.reset();
    StoreTest::TearDown();
  }

  std::unique_ptr<TStructDef> TripForm(const std::string& file) {
    std::ifstream in(qv::testing::TestDataDir() + "/transaction2/" + file);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.str().c_str());
    return std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }
  // A store of `sd` (the trip form by default) wired for history.
  TStoreData& TripStore(TStructDef* sd = nullptr) {
    TStoreData& s = NewStore(sd ? sd : trip.get());
    s.TrackChanges = s.structdef->track;
    s.TrackFieldsList = s.structdef->TrackFieldsList;
    return s;
  }
  // Saves a new trip of `stops` stops and two costs; answers its id.
  double SaveTrip(int stops = 3, TStructDef* sd = nullptr) {
    TStoreData& s = TripStore(sd);
    s.SubmitValue("tripno", 1, "T-1", "", 0, 0, 0);
    s.SubmitValue("tripdate", 1, "01/06/2024", "", 0, 0, 0);
    s.SubmitValue("amount", 1, "10.5", "", 0, 0, 0);
    s.SubmitValue("notes", 1, "line one\nline two", "", 0, 0, 0);
    s.SubmitValue("driver", 1, "Ann", "", 0, 0, 0);
    s.SubmitValue("amount2", 1, "21", "", 0, 0, 0);
    for (int r = 1; r <= stops; ++r) {
      s.SubmitValue("place", r, "P" + std::to_string(r), "", 0, 0, 0);
      s.SubmitValue("km", r, std::to_string(r * 10), "", 0, 0, 0);
    }
    for (int r = 1; r <= 2; ++r) {
      s.SubmitValue("what", r, "W" + std::to_string(r), "", 0, 0, 0);
      s.SubmitValue("cost", r, std::to_string(r) + ".25", "", 0, 0, 0);
    }
    double id = 0;
    InTransaction([&] {
      s.StoreTrans();
      id = s.LastSavedRecordId;
      WriteHistory(s, false);
      s.EndSave();
    });
    return id;
  }
  // The engine's history order after a save (deleted false) or a delete.
  static void WriteHistory(TStoreData& s, bool deleted) {
    s.MakeList(deleted);
    s.TrackList().Clear();
    if (s.structdef->track_chng) {
      s.PrepareHistoryDetails(deleted);
    } else {
      s.MakeList(deleted);
      s.SaveHistoryToTable(deleted);
    }
  }
  int Count(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
  // Trace lines from now on (the store and the datasets trace through gf).
  std::vector<std::string>& CaptureTrace() {
    dbm->gf.DoDebug.Msg = [this](const std::string& line) { traced.push_back(line); };
    return traced;
  }

  std::unique_ptr<TStructDef> trip;
  std::vector<std::string> traced;
};

}  // namespace qv::testing
