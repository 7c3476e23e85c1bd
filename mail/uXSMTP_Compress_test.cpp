// Attachment renames and zip archives against the SMTP test server: the mail
// names of the rename list, archives read back entry by entry, the large
// report HTML rule, and renames or compressions that fail the mail.
#include <gtest/gtest.h>

#include <functional>

#include "mail/uXSMTPTestFixture.h"
#include "platform/word/WordPackage.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class MailCompressTest : public MailAttachTest {
 protected:
  void SetUp() override {
    MailAttachTest::SetUp();
    if (IsSkipped()) return;
    Exec("INSERT INTO prints (name, caption, sname, printdoctype, blobno) VALUES ('invoice', 'Invoice', 'tsorder', 'M', 1)");
    WriteFile(InStartPath("readme.txt"), "read me");
    WriteFile(InStartPath("Docs/old.zip"), "PK-not-really");
  }
  // The entry `name` of the zip archive `bytes`, or "<none>".
  std::string Entry(const std::string& bytes, const std::string& name) {
    const std::string file = InStartPath("read.zip");
    WriteFile(file, bytes);
    const word::Package zip = word::Package::Read(file, "read.zip");
    return zip.Has(name) ? zip.Part(name) : "<none>";
  }
};

TEST_P(MailCompressTest, TheRenameListNamesTheMailsOwnCopies) {
  Var("billname", "Bill 5");
  struct Case {
    std::string list, renames, attachments;
  } cases[] = {
      // An empty field keeps the name; a name without extension takes the file's.
      {"w__invoice;readme.txt", ";Notes", "invoice=print:invoice\nNotes.txt=read me\n"},
      {"readme.txt;w__invoice", ":billname;Copy.pdf", "Bill 5.txt=read me\nCopy.pdf=print:invoice\n"},
      {"readme.txt", "Größe", "Größe.txt=read me\n"},
      // A rename list shorter than the files, and a variable the engine does not know.
      {"readme.txt;w__invoice", ":nosuch", "readme.txt=read me\ninvoice=print:invoice\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(Node(c.list, "<attachrenamelist>" + c.renames + "</attachrenamelist>")), "") << c.list;
    EXPECT_EQ(Only().Attachments(), c.attachments) << c.list;
    // A name beyond ASCII travels as an encoded word.
    if (c.renames == "Größe") {
      const std::string raw = Smtp().Messages().back();
      EXPECT_NE(raw.find("filename=\"=?UTF-8?q?Gr=C3=B6=C3=9Fe=2Etxt?=\""), std::string::npos)
          << raw.substr(raw.find("Content-Disposition: attachment"), 120);
    }
    Smtp().Forget();
  }
  // The server's file keeps its name.
  EXPECT_TRUE(fs::exists(InStartPath("readme.txt")));
  EXPECT_FALSE(fs::exists(InStartPath("Notes.txt")));
  EXPECT_EQ(LeftInTemp(), "");

  // A new name that leaves the folder, or that two files of one folder share, fails the mail.
  Exec("INSERT INTO prints (name, caption, sname, printdoctype, blobno) VALUES ('dn', 'Delivery Note', 'tsorder', 'M', 1)");
  struct Failure {
    std::string list, renames, answer;
  } failures[] = {
      {"readme.txt", "../up", "raised: Failed to rename the file from readme.txt to ../up.txt"},
      {"readme.txt", "Docs/x.txt", "raised: Failed to rename the file from readme.txt to Docs/x.txt"},
      {"w__invoice;w__delivery note", "same.txt;same.txt",
       "raised: Failed to rename the file from delivery note to same.txt"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(Send(Node(f.list, "<attachrenamelist>" + f.renames + "</attachrenamelist>")), f.answer) << f.renames;
    EXPECT_TRUE(Smtp().Messages().empty()) << f.renames;
  }
  EXPECT_FALSE(fs::exists(InStartPath("up.txt")));
  EXPECT_FALSE(fs::exists(InStartPath("Docs/x.txt")));
}

TEST_P(MailCompressTest, CompressionSendsEachFileAsAnArchiveOfItsName) {
  const std::string images = InStartPath("imgs/sorder_5");
  WriteFile(images + "/a.png", "A");
  WriteFile(images + "/b.png", "BB");
  for (const char* outlook : {"false", "true"}) {
    EXPECT_EQ(Send(Node("readme.txt;w__invoice;Docs/old.zip;i__a.png", "<ChkCompress>TRUE</ChkCompress>"
                        "<attachrenamelist>;;Bill</attachrenamelist>", outlook),
                   [&](TXSMTP& s) {
                     s.OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return images; };
                   }),
              outlook == std::string("true") ? "The mail has been sent" : "")
        << outlook;
    const Received mail = Only();
    std::string names;
    for (const auto& part : mail.parts) names += part.filename + ";";
    // The image folder goes as one archive named after it; a listed archive as it is.
    EXPECT_EQ(names, ";sorder_5.zip;readme.zip;Bill.zip;old.zip;") << outlook;
    ASSERT_EQ(mail.parts.size(), 5u);
    EXPECT_EQ(Entry(mail.parts[1].text, "sorder_5/a.png"), "A");
    EXPECT_EQ(Entry(mail.parts[1].text, "sorder_5/b.png"), "BB");
    EXPECT_EQ(Entry(mail.parts[2].text, "readme.txt"), "read me");
    EXPECT_EQ(Entry(mail.parts[3].text, "Bill"), "print:invoice");
    EXPECT_EQ(mail.parts[4].text, "PK-not-really");
    EXPECT_EQ(LeftInTemp(), "");
    Smtp().Forget();
    WriteFile(images + "/a.png", "A");
    WriteFile(images + "/b.png", "BB");
  }
  EXPECT_FALSE(fs::exists(InStartPath("readme.zip")));

  // An empty image folder attaches nothing.
  fs::remove_all(images);
  fs::create_directories(images);
  EXPECT_EQ(Send(Node("i__a.png;readme.txt", "<ChkCompress>true</ChkCompress>"),
                 [&](TXSMTP& s) {
                   s.OnGetImagesForAttachment = [&](const std::string&, const std::string&) { return images; };
                 }),
            "");
  EXPECT_EQ(Only().Attachments().substr(0, 11), "readme.zip=");
}

TEST_P(MailCompressTest, AReportsLargeHtmlGoesAsAnArchive) {
  Exec("INSERT INTO prints (name, caption, sname, printdoctype, blobno) VALUES ('big', 'big.htm', 'tsorder', 'M', 1)");
  TStringGrid grid;
  grid.Resize(3, 2);
  grid.Cells[1][0] = "recordid";
  grid.Cells[1][1] = "5";
  for (const size_t size : {size_t{525000}, size_t{525001}}) {
    EXPECT_EQ(Send(Node("w__big.htm;readme.txt"),
                   [&](TXSMTP& s) {
                     s.StructType = "iview";
                     s.StructName = "sales";
                     s.AssTStruct = "sorder";
                     s.CurRowno = 1;
                     s.sg = &grid;
                     s.ColNames.Add("recordid");
                     s.OnPrintDocForMail = [size](bool, int, const std::vector<std::string>& list) {
                       WriteFile(list.back(), std::string(size, 'h'));
                     };
                   }),
              "")
        << size;
    const Received mail = Only();
    ASSERT_EQ(mail.parts.size(), 3u);
    EXPECT_EQ(mail.parts[1].filename, "readme.txt");
    EXPECT_EQ(mail.parts[1].text, "read me");
    if (size == 525000) {
      EXPECT_EQ(mail.parts[2].filename, "big.htm");
      EXPECT_EQ(mail.parts[2].text.size(), size);
    } else {
      EXPECT_EQ(mail.parts[2].filename, "big.zip");
      EXPECT_EQ(Entry(mail.parts[2].text, "big.htm").size(), size);
    }
    Smtp().Forget();
  }
  // A report's plain file goes as it is, or as an archive of its copy.
  EXPECT_EQ(Send(Node("readme.txt", "<ChkCompress>true</ChkCompress>"), [](TXSMTP& s) {
              s.StructType = "iview";
              s.StructName = "sales";
            }),
            "");
  const Received mail = Only();
  ASSERT_EQ(mail.parts.size(), 2u);
  EXPECT_EQ(mail.parts[1].filename, "readme.zip");
  EXPECT_EQ(Entry(mail.parts[1].text, "readme.txt"), "read me");
  EXPECT_FALSE(fs::exists(InStartPath("readme.zip")));
}

TEST_P(MailCompressTest, ACompressionThatFailsFailsTheMail) {
  // The print form's file, as its print leaves it in the mail's work folder.
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> print;
  } cases[] = {
      // Nothing printed: the archive has no file to read.
      {"missing source", [](const std::string&) {}},
      // The archive's place is taken by a folder: it cannot be written.
      {"archive place taken",
       [](const std::string& file) {
         WriteFile(file, "print:invoice");
         fs::create_directories(file + ".zip");
       }},
  };
  for (const Case& c : cases) {
    for (const char* outlook : {"false", "true"}) {
      SCOPED_TRACE(c.name + " outlook " + outlook);
      const std::string answer = Send(Node("w__invoice;readme.txt", "<ChkCompress>true</ChkCompress>", outlook),
                                      [&](TXSMTP& s) {
                                        s.OnPrintDocForm = [&](bool, const std::string&, const std::string&,
                                                               const std::string& file) { c.print(file); };
                                      });
      EXPECT_EQ(answer.rfind("raised: The compression of invoice failed: ", 0), 0u) << answer;
      EXPECT_TRUE(Smtp().Messages().empty());
    }
  }
  EXPECT_EQ(LeftInTemp(), "");
}

QV_ON_ONE_ENGINE(MailCompressTest);

}  // namespace
}  // namespace qv::testing
