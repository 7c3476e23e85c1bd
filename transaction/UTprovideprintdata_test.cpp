// The print data of a loaded trip: every value of the store reaches the print
// form with its field's width, decimals and grid flag, rows kept.
#include "transaction/UTprovideprintdata.h"

#include <gtest/gtest.h>

#include "output/uDocObject.h"
#include "transaction/uTripTestFixture.h"

namespace qv::testing {
namespace {

// A print form that keeps what it is given, one line per value.
class RecordingPrintDocument : public Tprintdocument {
 public:
  void AddToList(int FrameNo, const std::string& Fname, const std::string& Ftype, int Width,
                 int Decimals, const std::string& Value, int RowNo, bool AsGrid) override {
    lines.push_back(std::to_string(FrameNo) + " " + Fname + " " + Ftype + " " +
                    std::to_string(Width) + "." + std::to_string(Decimals) + " " + Value + " r" +
                    std::to_string(RowNo) + (AsGrid ? " grid" : ""));
  }
  std::vector<std::string> lines;
};

class PrintDataTest : public TripTest {};

TEST_P(PrintDataTest, EveryStoreValueReachesThePrintForm) {
  const double id = SaveTrip(2);
  TStoreData& s = TripStore();
  s.LoadTrans(id);
  s.SubmitValue("triphdrid", 1, IdText(id), "", 0, 0, 0);  // kept without a definition
  RecordingPrintDocument doc;
  pugi::xml_document form;
  form.load_string("<print><layout/></print>");  // no data source: the store's values only
  TProvidePrintdata data(provider.get());
  data.StoreData = &s;
  data.XML = &form;
  data.SetPrintdoc(&doc);
  data.PrintTransaction();
  const std::vector<std::string> expected{
      "1 tripno c 20.0 T-1 r1",
      "1 tripdate d 10.0 01/06/2024 r1",
      "1 amount n 12.2 10.5 r1",
      "1 notes t 0.0 line one\nline two r1",
      "1 delok c 60.0  r1",
      "2 place c 40.0 P1 r1 grid",
      "2 km n 8.1 10 r1 grid",
      "2 place c 40.0 P2 r2 grid",
      "2 km n 8.1 20 r2 grid",
      "3 what c 40.0 W1 r1 grid",
      "3 cost n 10.2 1.25 r1 grid",
      "3 what c 40.0 W2 r2 grid",
      "3 cost n 10.2 2.25 r2 grid",
      "0 triphdrid n 0.0 " + IdText(id) + " r1",
  };
  EXPECT_EQ(doc.lines, expected);
}

QV_ON_EVERY_ENGINE(PrintDataTest);

}  // namespace
}  // namespace qv::testing
