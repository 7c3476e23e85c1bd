// The uploaded file of an action: attached to the record (the provider's
// refusal reaches the user) and copied into a grid through the form data
// layer's callback (the file taken by its name from the services' folder,
// the column map from the task or the header line, failures raised); the
// stored attachments of a record downloaded under plain names.
#include <gtest/gtest.h>

#include "actions/uPrintTestFixture.h"

namespace qv::testing {
namespace {

class FormFilesTest : public PrintTest {
 protected:
  void Upload(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomically(InStartPath(name), text));
  }
};

TEST_P(FormFilesTest, AttachStoresTheFileOrSaysWhyNot) {
  Upload("note.txt", "hello");
  Var("__file", "note.txt");
  engine->sName = "sorder";
  engine->RecId = "0";
  EXPECT_EQ(Run(Task("attach")), "Recordid not found for attach");
  engine->RecId = "5";
  engine->sName.clear();
  EXPECT_EQ(Run(Task("doattach")), "Structure Name not found for attach");
  engine->sName = "sorder";
  Var("__file", "gone.txt");
  EXPECT_NE(Run(Task("attach")).find("does not exists."), std::string::npos);
  Var("__file", "../../etc/passwd");
  EXPECT_NE(Run(Task("attach")), "");
  EXPECT_EQ(Scalar("select count(*) from sorderattach"), "0");

  Var("__file", "note.txt");
  engine->msgnode = TDoCoreAction::kMessageOpening;
  EXPECT_EQ(Run(Task("attach")), "");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"File attached successfully\"}]}");
  EXPECT_EQ(Scalar("select filename from sorderattach where recid = '5$note.txt'"), "note.txt");
}

TEST_P(FormFilesTest, TheGridImportHandsEachFileWithItsMap) {
  Upload("in.csv", "\nname;qty;rate\nnail;2;3\n");
  Upload("b.csv", "x");
  // What the server keeps in the session folder: a key's marker, a trace.
  Upload("0123456789abcdef0123456789abcdef.txt", "key");
  Upload("20240101120000000123.txt", "trace");
  std::vector<std::string> calls;
  std::string refusal;
  engine->CopyCSVToDCInAction = [&](const std::string& file, const std::string& target, const std::string& hline,
                                    const std::string& separator, const TStringList& map) {
    calls.push_back(FileNameOfPath(file) + "|" + (FolderOfPath(file) + "/" == JoinPath(startPath.string(), "")
                                                      ? "in"
                                                      : "OUT") +
                    "|" + target + "|" + hline + "|" + separator + "|" + Joined(map));
    if (!refusal.empty()) throw QvException(refusal);
  };
  const std::string fields = "<fieldvalues><f v=\"item\" n=\"2\"/><f v=\"qty\" n=\"5\"/></fieldvalues><name>grid</name>";
  struct Case {
    const char* file;
    std::string params;
    const char* failure;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"", fields, "File not found", {}},
      {"c:\\uploads\\gone.csv", fields, "File not found", {}},
      // Only the name counts: the file is the one in the services' folder.
      {"/elsewhere/../in.csv", fields, "", {"in.csv|in|grid||,|item=col_2|qty=col_5"}},
      {"in.csv", "<mapinfile>TRUE</mapinfile><seperator>;</seperator>", "",
       {"in.csv|in||hline|;|name=col_1|qty=col_2|rate=col_3"}},
      {"*.csv", fields, "", {"b.csv|in|grid||,|item=col_2|qty=col_5", "in.csv|in|grid||,|item=col_2|qty=col_5"}},
      {"*.txt", fields, "Specified File not found", {}},
      {"0123456789abcdef0123456789abcdef.txt", fields,
       "The import file 0123456789abcdef0123456789abcdef.txt is one of the server's own files", {}},
  };
  for (const Case& c : cases) {
    calls.clear();
    Var("__file", c.file);
    std::string result;
    EXPECT_EQ(Run(Task("import into grid", c.params), &result), c.failure) << c.file;
    EXPECT_EQ(calls, c.calls) << c.file;
    if (!*c.failure) {
      EXPECT_EQ(result, "File imported to dc successfully");
    }
  }
  // The form data layer's failure is the task's.
  refusal = "The column map names no field of the form";
  Var("__file", "in.csv");
  EXPECT_EQ(Run(Task("import into grid", fields)), refusal);
  engine->CopyCSVToDCInAction = nullptr;
  EXPECT_EQ(Run(Task("import into grid", fields)),
            "Task import into grid cannot run here: no CopyCSVToDCInAction handler is set");
}

TEST_P(FormFilesTest, DownloadsWritePlainNamesIntoDownloadsAndAnswerTheFolderOnce) {
  for (const char* file : {"a.pdf", "b.pdf", "c.txt", "../up.txt"})
    Exec(std::string("INSERT INTO sorderattach (recordid, filename, template, blobno) VALUES ('5', '") + file +
         "', 'body of " + file + "', 1)");
  Var("rec", "5");
  Var("none", "");
  const std::string folder = InStartPath("Downloads/");
  const std::string command = "{\"command\":[{\"cmd\":\"filepath\",\"cmdval\":\"" + folder + "\"}]}";
  engine->DownLoadAttachment("sorder", ":none", "*", "");  // traced only
  engine->DownLoadAttachment("", "5", "*", "");
  EXPECT_EQ(Messages(), "");
  engine->DownLoadAttachment(":nosuch", "5", "a.pdf", "");
  EXPECT_EQ(Commands(), "");

  engine->cmdnode = TDoCoreAction::kCommandOpening;
  engine->DownLoadAttachment("SORDER", ":rec", "a.pdf, b.pdf", "");
  EXPECT_EQ(FileText(folder + "a.pdf"), "body of a.pdf");
  EXPECT_EQ(FileText(folder + "b.pdf"), "body of b.pdf");
  EXPECT_EQ(Commands(), command);
  engine->cmdnode = TDoCoreAction::kCommandOpening;
  engine->DownLoadAttachment("sorder", "5", "c.txt", "");
  EXPECT_EQ(FileText(folder + "c.txt"), "body of c.txt");
  EXPECT_EQ(Commands(), "");  // the folder was answered already
  EXPECT_EQ(Messages(), "");

  // All of them: a stored name with a folder part is refused, the files before it stay.
  std::filesystem::remove_all(folder);
  engine->msgnode = TDoCoreAction::kMessageOpening;
  engine->DownLoadAttachment("sorder", "5", "*", "");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"File ../up.txt not downloaded because of : The attachment "
                        "name ../up.txt is no plain file name\"}]}");
  EXPECT_FALSE(std::filesystem::exists(InStartPath("up.txt")));
  // A form id that would change the statement names no table.
  engine->msgnode = TDoCoreAction::kMessageOpening;
  engine->DownLoadAttachment("sorder where 1=1 --", "5", "*", "");
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"File  not downloaded because of : Invalid table name : "
                        "sorder where 1=1 --attach\"}]}");
}

QV_ON_EVERY_ENGINE(FormFilesTest);

}  // namespace
}  // namespace qv::testing
