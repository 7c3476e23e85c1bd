#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"

namespace qv {
namespace {

using SqlType = qv::sql::ParamType;
using qv::testing::ProjectTest;

class PartsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("dbaccess");
    dbm = project->Manager(false, false);
    folder = std::filesystem::temp_directory_path() / project->schema;
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string File(const std::string& name, const std::string& data) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Scalar(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    return r->RecordCount() ? r->Text(0) : "<none>";
  }
  void AddRow(const std::string& name) {
    project->Raw().Execute("insert into memos (name, blobno, caption) values ('" + name + "', 1, 'cap')");
  }
  std::unique_ptr<TDBManager> dbm;
  std::string folder;
};

// Text with multi-byte characters so that parts must be cut between characters.
std::string Text(size_t bytes) {
  std::string text;
  while (text.size() + 2 <= bytes) text += (text.size() % 7 == 0) ? "\xC3\xA9" : "ab";
  if (text.size() < bytes) text += 'z';
  return text;
}

std::string Bytes(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 131 + 7) % 256);
  return data;
}

TEST_P(PartsTest, MemoAndBlobRoundTripsAcrossThePartSize) {
  const struct { size_t size; int parts; } cases[] = {
      {0, 1}, {29999, 1}, {30000, 1}, {30001, 2}, {1 << 20, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    project->Raw().Execute("delete from memos");
    AddRow("m");
    AddRow("b");
    const std::string text = Text(c.size);
    dbm->WriteMemo("body", "memos", "name = :n", File("in.txt", text), {{"n", SqlType::Text, "m"}});
    std::stringstream memo;
    dbm->ReadMemo("body", "memos", "name = :n", memo, {{"n", SqlType::Text, "m"}});
    EXPECT_EQ(memo.str(), text);
    EXPECT_GE(std::stoi(Scalar("select count(*) from memos where name = 'm'")), c.parts);
    EXPECT_EQ(Scalar("select count(*) from memos where name = 'm' and caption = 'cap'"),
              Scalar("select count(*) from memos where name = 'm'"));

    const std::string bytes = Bytes(c.size);
    dbm->WriteBlob("pic", "memos", "name = 'b'", File("in.bin", bytes));
    EXPECT_EQ(Scalar("select count(*) from memos where name = 'b'"), std::to_string(c.parts));
    dbm->ReadBlob("pic", "memos", "name = 'b'", folder + "/out.bin");
    EXPECT_EQ(Read(folder + "/out.bin"), bytes);
    dbm->WriteBlob("pic", "memos", "name = 'b'", File("in.bin", bytes), /*HugeBlob=*/true);
    EXPECT_EQ(Scalar("select count(*) from memos where name = 'b'"), "1");
    dbm->ReadBlob("pic", "memos", "name = 'b'", folder + "/huge.bin", true);
    EXPECT_EQ(Read(folder + "/huge.bin"), bytes);
  }
}

TEST_P(PartsTest, NoMatchingRowWritesAndReadsNothing) {
  dbm->WriteMemo("body", "memos", "name = 'none'", File("in.txt", "text"));
  dbm->WriteBlob("pic", "memos", "name = 'none'", File("in.bin", "bytes"));
  std::stringstream whole("value");
  dbm->WriteMemo("body", "memos", "name = 'none'", whole, false);
  EXPECT_EQ(Scalar("select count(*) from memos"), "0");
  std::stringstream memo;
  dbm->ReadMemo("body", "memos", "name = :n", "none", "c", memo);
  EXPECT_EQ(memo.str(), "");
  const std::string kept = File("kept.bin", "old");
  dbm->ReadBlob("pic", "memos", "name = 'none'", kept);
  EXPECT_EQ(Read(kept), "old");
  dbm->ReadBlob("pic", "memos", "name = 'none'", kept, true);
  EXPECT_FALSE(std::filesystem::exists(kept));
  dbm->ReadMemo("body", "memos", "name = 'none'", folder + "/empty.txt");
  EXPECT_TRUE(std::filesystem::exists(folder + "/empty.txt"));
  EXPECT_EQ(Read(folder + "/empty.txt"), "");
}

TEST_P(PartsTest, StreamFormsWriteWholeValuesAndBindListsWhole) {
  AddRow("a,b");
  AddRow("c");
  const std::string big = Text(70000);
  std::stringstream in(big);
  dbm->WriteMemo("body", "memos", "name = 'c'", in, false);
  EXPECT_EQ(Scalar("select count(*) from memos where name = 'c'"), "1");
  std::stringstream out;
  dbm->ReadMemo("body", "memos", "name = :n and blobno = :b", "c,1", "cn", out);
  EXPECT_EQ(out.str(), big);
  dbm->WriteCLOB("body", "memos", "name = :n", "with, comma", {{"n", SqlType::Text, "a,b"}});
  dbm->WriteCLOB("body", "memos", "name = :n", "", {{"n", SqlType::Text, "a,b"}});  // "" writes nothing
  std::stringstream listed;
  dbm->ReadMemo("body", "memos", "name = :n", std::vector<std::string>{"a,b"}, "c", listed);
  EXPECT_EQ(listed.str(), "with, comma");
  std::stringstream whole;
  dbm->ReadMemo("body", "memos", "name = :n", "a,b", "c", whole);  // the comma list splits it
  EXPECT_EQ(whole.str(), "");
  std::stringstream failing;
  EXPECT_THROW(dbm->ReadMemo("nocolumn", "memos", "name = 'c'", failing), qv::sql::SqlError);
}

QV_ON_EVERY_ENGINE(PartsTest);

}  // namespace
}  // namespace qv
