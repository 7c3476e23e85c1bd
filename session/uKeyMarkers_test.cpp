#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/uHex.h"
#include "session/uKeyMarkers.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

class KeyMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = (fs::temp_directory_path() / UniqueName("qvkeymarkers")).string();
    fs::create_directories(folder);
  }
  void TearDown() override {
    StopKeyMarkerSweeper();
    fs::remove_all(folder);
  }
  // The marker name of key number n, made in the folder, `age` old.
  std::string Make(int n, std::chrono::hours age = hours(0)) const {
    const std::string name = HexText(std::string(12, '\0') + std::string(reinterpret_cast<const char*>(&n), 4), true) + ".txt";
    std::ofstream(JoinedPath(name)).flush();
    if (age.count() > 0) fs::last_write_time(JoinedPath(name), fs::file_time_type::clock::now() - age);
    return name;
  }
  std::string JoinedPath(const std::string& name) const { return folder + "/" + name; }
  std::set<std::string> Left() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  // Waits up to five seconds for the sweeper to leave `count` files.
  bool LeftWithin(size_t count) const {
    for (int i = 0; i < 100 && Left().size() != count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Left().size() == count;
  }
  std::string folder;
};

// A client that never presents its answered key: the session keeps the
// newest markers only; one that does present it keeps a chain of one.
TEST_F(KeyMarkers, ASessionKeepsItsNewestMarkers) {
  const int issued = static_cast<int>(kMaxKeyMarkers) + 6;
  for (int n = 0; n < issued; ++n) NoteIssuedKeyMarker(folder, Make(n), "", hours(0));
  std::set<std::string> expected;
  for (int n = issued - static_cast<int>(kMaxKeyMarkers); n < issued; ++n) expected.insert(Make(n));
  EXPECT_EQ(Left(), expected);
  // The oldest is handed out for reuse instead, once the session is full.
  const std::string oldest = OldestKeyMarkerToReuse(folder);
  EXPECT_EQ(oldest, JoinedPath(*expected.begin()));
  EXPECT_EQ(OldestKeyMarkerToReuse(folder), "") << "one short of full";
  fs::rename(oldest, JoinedPath(Make(issued)));
  NoteIssuedKeyMarker(folder, Make(issued), fs::path(oldest).filename().string(), hours(0));
  EXPECT_EQ(Left().size(), kMaxKeyMarkers);
  EXPECT_EQ(OldestKeyMarkerToReuse(folder), JoinedPath(Make(issued - static_cast<int>(kMaxKeyMarkers) + 1)));

  // A presented key's marker renamed into the next key's leaves the count as it was.
  const std::string chained = folder + "/chain";
  fs::create_directories(chained);
  std::string previous;
  for (int n = 0; n < 3 * static_cast<int>(kMaxKeyMarkers); ++n) {
    const std::string name = HexText(std::string(15, '\1') + std::string(1, static_cast<char>(n)), true) + ".txt";
    if (previous.empty()) {
      std::ofstream(chained + "/" + name).flush();
    } else {
      fs::rename(chained + "/" + previous, chained + "/" + name);
    }
    NoteIssuedKeyMarker(chained, name, previous, hours(0));
    previous = name;
  }
  EXPECT_TRUE(fs::exists(chained + "/" + previous));
  EXPECT_EQ(std::distance(fs::directory_iterator(chained), fs::directory_iterator()), 1);
}

// The sweeper removes the markers past their age, and only markers; it
// stops when asked and starts again with the next marker.
TEST_F(KeyMarkers, OldMarkersAreSweptOffTheCallingThread) {
  const std::string stale = Make(1, hours(25)), fresh = Make(2, hours(23));
  std::ofstream(JoinedPath("orders.csv")) << "docno\n";
  fs::last_write_time(JoinedPath("orders.csv"), fs::file_time_type::clock::now() - hours(30));
  const std::string issued = Make(3);
  NoteIssuedKeyMarker(folder, issued, "", hours(24));
  ASSERT_TRUE(LeftWithin(3)) << "the stale marker is still there";
  EXPECT_EQ(Left(), (std::set<std::string>{fresh, issued, "orders.csv"}));

  StopKeyMarkerSweeper();
  const std::string another = Make(4, hours(30));
  NoteIssuedKeyMarker(folder, Make(5), "", hours(24));
  EXPECT_TRUE(LeftWithin(4)) << another << " is still there after a restart";
  // Hours of 0 keep them: nothing is swept.
  StopKeyMarkerSweeper();
  Make(6, hours(1000));
  NoteIssuedKeyMarker(folder, Make(7), "", hours(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Left().size(), 6u);
}

}  // namespace
}  // namespace qv::testing
