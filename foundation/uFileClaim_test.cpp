// Claims of a file name: a name held by one writer, in this process or
// another, is given to the next as "<stem>-2<ext>" and so on; a name let go
// of, also by a process that died, is free again, and no marker stays after
// the claims end; claims made and ended at once by many threads never give
// one name to two of them.
#include "foundation/uFileClaim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class FileClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / qv::testing::UniqueName("claims");
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string In(const std::string& name) const { return (folder_ / name).string(); }
  size_t Markers() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder_)) n += e.path().extension() == ".claim";
    return n;
  }
  fs::path folder_;
};

TEST_F(FileClaimTest, AHeldNameGoesToTheNextWriterAsTheFirstFreeNameAfterIt) {
  struct Case {
    std::string name, second, third;
  } cases[] = {{"inv1f.docx", "inv1f-2.docx", "inv1f-3.docx"},
               {"slip", "slip-2", "slip-3"},
               {"a.b.txt", "a.b-2.txt", "a.b-3.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = std::make_unique<TFileClaim>(In(c.name));
    EXPECT_EQ(first->Path(), In(c.name));
    {
      TFileClaim second(In(c.name));
      TFileClaim third(In(c.name));
      EXPECT_EQ(second.Name(), c.second);
      EXPECT_EQ(third.Name(), c.third);
    }
    EXPECT_EQ(TFileClaim(In(c.name)).Name(), c.second);  // let go of: free again
    first.reset();
    EXPECT_EQ(TFileClaim(In(c.name)).Name(), c.name);
    EXPECT_EQ(Markers(), 0u);
  }
}

TEST_F(FileClaimTest, ANameHeldByAnotherProcessIsFreeOnceItDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFileClaim held(In("out.docx"));
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(TFileClaim(In("out.docx")).Name(), "out-2.docx");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(Markers(), 1u);  // the dead writer's
  EXPECT_EQ(TFileClaim(In("out.docx")).Name(), "out.docx");
  EXPECT_EQ(Markers(), 0u);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(FileClaimTest, ClaimsMadeAndEndedAtOnceNeverShareAName) {
  std::atomic<int> holders[3] = {0, 0, 0};  // of inv.docx, inv-2.docx, inv-3.docx
  std::atomic<bool> shared{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        try {
          TFileClaim claim(In("inv.docx"));
          const std::string name = claim.Name();
          const int k = name == "inv.docx" ? 0 : name == "inv-2.docx" ? 1 : name == "inv-3.docx" ? 2 : -1;
          if (k < 0) continue;
          if (++holders[k] > 1) shared = true;
          std::this_thread::yield();
          --holders[k];
        } catch (const std::exception&) {
          shared = true;
        }
      }
    });
  for (std::thread& w : writers) w.join();
  EXPECT_FALSE(shared);
  EXPECT_EQ(Markers(), 0u);
}

}  // namespace
}  // namespace qv
