// The FTP tasks against a real FTP server on loopback (pyftpdlib, started on
// a scratch folder) and the "xcall" task against a SOAP service on loopback
// in the test process (POCO's HTTP server answering the description and
// XCallMain).
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <Poco/Net/StreamSocket.h>

#include "actions/uActionTestFixture.h"
#include "actions/uFtpClient.h"
#include "foundation/uFileUtils.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Written out again here, so that a change to the wording of the reply makes the tests fail.
constexpr const char* kDetails = "Provided FTP Details not correct... Please check and try again...";
// The password of the test account, and also the text that must not turn up in any log.
constexpr const char* kSecret = "s3cr3t-pw";

// Run with python3 -c, so argv 1 to 3 are the user, the password and the folder. Port 0 lets the
// system choose a free port, which is printed as the first line. The flush is needed because
// output to a pipe is buffered and serve_forever does not return to empty it.
const char kFtpServer[] = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
users = DummyAuthorizer()
users.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm='elradfmwMT')
FTPHandler.authorizer = users
server = FTPServer(('127.0.0.1', 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)";

// An FTP server on loopback over a scratch folder, for the whole process.
struct FtpServer {
  // Starts the server and blocks until it has printed its port, by which time the socket is bound
  // and clients can connect.
  FtpServer() {
    root = fs::temp_directory_path() / UniqueName("qvftp");
    fs::create_directories(root);
    Poco::Pipe out;
    process = std::make_unique<Poco::ProcessHandle>(
        Poco::Process::launch("/usr/bin/python3", {"-c", kFtpServer, "tester", kSecret, root.string()},
                              nullptr, &out, nullptr));
    Poco::PipeInputStream in(out);
    std::string line;
    // If Python or its library is not there, the pipe closes without a line and port stays empty,
    // which FtpTest::SetUp turns into a failed assertion.
    std::getline(in, line);
    port = line;
  }
  ~FtpServer() {
    // The process is waited for after the kill, so that it no longer uses the folder when that is
    // removed.
    Poco::Process::kill(*process);
    process->wait();
    fs::remove_all(root);
  }
  std::string Address() const { return "127.0.0.1:" + port; }
  fs::path root;
  std::string port;
  std::unique_ptr<Poco::ProcessHandle> process;
};

// Started by the first test that asks and then shared, so files left in its folder are seen by
// later tests; a test that checks for absence needs a remote name of its own.
FtpServer& Ftp() {
  static FtpServer server;
  return server;
}

class FtpTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before a server is started for nothing.
    if (IsSkipped()) return;
    ASSERT_FALSE(Ftp().port.empty()) << "the FTP server did not start (python3-pyftpdlib)";
  }
  // Runs one step and returns its reply. An exception comes back with the prefix "raised: ", so a
  // handler that raises cannot pass for one that answers with the same text.
  std::string Job(const std::string& task, const std::string& params) {
    std::string result;
    const std::string failure = Run(Task(task, params), &result);
    return failure.empty() ? result : "raised: " + failure;
  }
  static std::string Login(const std::string& password = kSecret) {
    return "<ftpaddress>" + Ftp().Address() + "</ftpaddress><username>tester</username><password>" + password +
           "</password>";
  }
  static std::string Transfer(const std::string& load, const std::string& source, const std::string& target,
                              const std::string& remove = "") {
    return Login() + "<sfilepath>" + source + "</sfilepath><tfilepath>" + target + "</tfilepath><Load>" + load +
           "</Load><delete>" + remove + "</delete>";
  }
  std::string Local(const std::string& name) { return JoinPath(startPath.string(), name); }
  // A file that cannot be read gives "<missing>", which keeps it apart from an empty one. Remote
  // does the same in the server's folder, reading the disk directly and not through FTP.
  static std::string FileText(const std::string& path) {
    std::string text;
    return ReadFileText(path, text) ? text : "<missing>";
  }
  static std::string Remote(const std::string& name) {
    std::string text;
    return ReadFileText((Ftp().root / name).string(), text) ? text : "<missing>";
  }
};

TEST_P(FtpTest, UploadsAndDownloadsMoveTheFileAndSaySo) {
  ASSERT_TRUE(WriteFileAtomically(Local("up.txt"), "data one"));
  // The mixed case of "UpLoad" and the trailing space in the task name are deliberate parts of the
  // input; the replies show that both are accepted.
  EXPECT_EQ(Job("ftp upload/download ", Transfer("UpLoad", "up.txt", "remote1.txt", "true")),
            "File uploaded successfully");
  EXPECT_EQ(Remote("remote1.txt"), "data one");
  EXPECT_TRUE(fs::exists(Local("up.txt")));  // only "True" deletes
  EXPECT_EQ(Job("ftp import/export", Transfer("upload", "up.txt", "remote2.txt", "True")),
            "File uploaded successfully");
  EXPECT_FALSE(fs::exists(Local("up.txt")));

  EXPECT_EQ(Job("ftp import/export", Transfer("Download", "remote2.txt", "down.txt")),
            "File downloaded successfully");
  EXPECT_EQ(FileText(Local("down.txt")), "data one");
  EXPECT_EQ(Job("ftp import/export", Transfer("download", "remote2.txt", "down2.txt", "True")),
            "File downloaded successfully");
  // The exact "True" removed the remote file after the download.
  EXPECT_EQ(Remote("remote2.txt"), "<missing>");
  // The four replies are collected in one message, joined by commas in the order of the jobs.
  EXPECT_EQ(Messages(), "{\"message\":[{\"msg\":\"File uploaded successfully,File uploaded successfully,File "
                        "downloaded successfully,File downloaded successfully\"}]}");
}

TEST_P(FtpTest, MissingDetailsLocalFilesAndOtherDirectionsAreReported) {
  ASSERT_TRUE(WriteFileAtomically(Local("up.txt"), "x"));
  // The file really exists outside the session's folder, so its case below is refused for where it
  // lies and not for being absent.
  ASSERT_TRUE(WriteFileAtomically(Local("../outside.txt"), "x"));
  // src is set as a variable, yet ":src" still ends in kDetails below, because a leading colon
  // looks elsewhere.
  Var("src", "up.txt");
  struct Case {
    std::string params;
    std::string reply;
  };
  const Case cases[] = {
      {"<ftpaddress>" + Ftp().Address() + "</ftpaddress><username>tester</username><sfilepath>up.txt</sfilepath>"
       "<tfilepath>r.txt</tfilepath><Load>upload</Load>",
       kDetails},
      {Transfer("upload", ":src", "r.txt"), kDetails},  // ":" first names a task value
      {Transfer("upload", "C:\\data\\up.txt", "r.txt"), kDetails},  // a variable that is not there
      {Transfer("sideways", "up.txt", "r.txt"), ""},
      {Transfer("upload", "nothere.txt", "r.txt"), "The local file nothere.txt was not found"},
      {Transfer("upload", "../outside.txt", "r.txt"), "The local file ../outside.txt lies outside the session's folder"},
      {Transfer("download", "up.txt", "/tmp/x.txt"), "The local file /tmp/x.txt lies outside the session's folder"},
  };
  // Each case has to come back as a plain reply; a raised exception would carry Job's prefix and
  // fail the comparison.
  for (const Case& c : cases) EXPECT_EQ(Job("ftp import/export", c.params), c.reply) << c.params;
  fs::remove(Local("../outside.txt"));
  // None of the cases got as far as storing the remote file.
  EXPECT_EQ(Remote("r.txt"), "<missing>");
}

TEST_P(FtpTest, AFailedLoginIsTheReplyAndTheActionGoesOn) {
  ASSERT_TRUE(WriteFileAtomically(Local("up.txt"), "x"));
  TGeneralFunctions& g = dbm->gf;
  g.DoDebug.isservice = false;  // the error log writes outside service mode
  g.DoDebug.Qvp_logfname = Local("errors.log");
  g.DoDebug.filename = Local("trace.txt");
  g.DoDebug.SetActive(true);
  // The wrong password contains kSecret, so the single search at the end finds a leak of either
  // the wrong or the right one.
  const std::string wrong = "<ftpaddress>" + Ftp().Address() + "</ftpaddress><username>tester</username>"
                            "<password>wrong-" + std::string(kSecret) + "</password><sfilepath>up.txt</sfilepath>"
                            "<tfilepath>r.txt</tfilepath><Load>upload</Load>";
  std::string result;
  // The second step runs in spite of breakonerror, because a failed login is a reply and not an
  // exception.
  EXPECT_EQ(Run(Task("ftp import/export", wrong, 1) + Task("refresh", "<v>dc1</v>", 2), &result,
                "breakonerror=\"yes\""),
            "");
  EXPECT_EQ(result, "dc1");  // the next step ran
  EXPECT_NE(Messages().find("Login"), std::string::npos);
  // The same action object can log in after the failure: the password differs from the one kept,
  // and the failed job has already disconnected.
  EXPECT_EQ(Job("ftp import/export", Transfer("upload", "up.txt", "r.txt")), "File uploaded successfully");
  g.DoDebug.SetActive(false);
  const std::string log = FileText(Local("errors.log"));
  EXPECT_NE(log.find("\\uDoCoreAction\\FileOut - "), std::string::npos);
  // Shows that the trace was written; otherwise the search below would pass on the text
  // "<missing>". The check on errors.log before it does the same for that file.
  EXPECT_NE(FileText(Local("trace.txt")), "<missing>");
  for (const std::string& file : {Local("errors.log"), Local("trace.txt")})
    EXPECT_EQ(FileText(file).find(kSecret), std::string::npos) << file;
}

TEST_P(FtpTest, RemoteDeletesAndFoldersLeaveNoMessage) {
  ASSERT_TRUE(WriteFileAtomically((Ftp().root / "old.txt").string(), "x"));
  // The folder ends in a slash because the delete task joins folder and file name directly.
  const std::string folder = "<sfilepath>/</sfilepath>";
  EXPECT_EQ(Job("ftp file delete", Login() + folder + "<filename>old.txt</filename>"), "");
  EXPECT_EQ(Remote("old.txt"), "<missing>");
  EXPECT_EQ(Job("ftp folder create", Login() + folder + "<foldername>made</foldername>"), "");
  EXPECT_TRUE(fs::is_directory(Ftp().root / "made"));
  // Checked before the failing jobs below, so it speaks only for the two successful ones.
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(Job("ftp file delete", Login() + folder), kDetails);
  // Deleting a file that is not there is a failure whose text comes from the client or server, so
  // the test asks only that there is one.
  EXPECT_NE(Job("ftp file delete", Login() + folder + "<filename>gone.txt</filename>"), "");
}

// ---- A server that misbehaves

// An FTP server on loopback that logs anyone in and then misbehaves as told:
// its passive answers name another host (127.0.0.2, where a listener of its
// own keeps whatever arrives), its downloads never end or trickle, or its
// greeting never ends. It keeps every command line it gets.
class RogueFtp {
 public:
  enum class Mode { kForeignPassive, kEndlessDownload, kTrickle, kEndlessGreeting };
  // Binds the listeners first and starts the threads last, so that both threads find everything
  // they use in place.
  explicit RogueFtp(Mode mode) : mode_(mode), control_(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    // The data listener and the foreign one share a port number.
    for (int tries = 0; tries < 20 && !foreign_; ++tries) {
      data_ = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0));
      try {
        foreign_ = std::make_unique<Poco::Net::ServerSocket>(
            Poco::Net::SocketAddress("127.0.0.2", data_->address().port()));
      } catch (const Poco::Exception&) {
      }
    }
    threads_.emplace_back([this] { Serve(); });
    threads_.emplace_back([this] {
      while (!stop_)
        if (foreign_ && foreign_->poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) {
          Poco::Net::StreamSocket s = foreign_->acceptConnection();
          const std::string got = ReadAll(s);
          std::lock_guard<std::mutex> hold(lock_);
          // The extra one counts the connection itself, so a client that connects and sends
          // nothing is noticed too.
          foreignBytes_ += got.size() + 1;
        }
    });
  }
  ~RogueFtp() {
    // The flag has to be set before the joins, as both threads loop until they see it. Their waits
    // are all limited, so they get to look; joining here also keeps them from outliving the
    // sockets and strings they use.
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(control_.address().port()); }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
  }
  std::string Uploaded() {
    std::lock_guard<std::mutex> hold(lock_);
    return uploaded_;
  }
  size_t ForeignBytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return foreignBytes_;
  }

 private:
  // Collects everything until the peer closes. An error or two seconds of silence ends it as well,
  // and what has come so far is returned without a sign of which it was.
  std::string ReadAll(Poco::Net::StreamSocket& s) {
    std::string got;
    char buffer[4096];
    s.setReceiveTimeout(Poco::Timespan(2, 0));
    try {
      for (int n; (n = s.receiveBytes(buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    } catch (const Poco::Exception&) {
    }
    return got;
  }
  // Sends until the peer goes or the test ends; false once it went.
  bool Push(Poco::Net::StreamSocket& s, const std::string& text) {
    try {
      // A peer that stops reading fills the socket's buffers and would block the send for good.
      // After 200 ms the call times out, which counts as the peer still being there, and stop_ is
      // looked at again.
      s.setSendTimeout(Poco::Timespan(0, 200000));
      s.sendBytes(text.data(), static_cast<int>(text.size()));
      return !stop_;
    } catch (const Poco::TimeoutException&) {
      return !stop_;
    } catch (const Poco::Exception&) {
      return false;
    }
  }
  // Serves one control connection at a time. The short polls and receive time-outs exist so that
  // stop_ is seen soon.
  void Serve() {
    while (!stop_) {
      if (!control_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
      Poco::Net::StreamSocket s = control_.acceptConnection();
      if (mode_ == Mode::kEndlessGreeting) {
        // "220-" opens a reply of several lines that only a line starting "220 " would end, and
        // none is sent. Each line is 16390 bytes long, so the fourth brings the total to 65560 and
        // passes the client's bound of 65536.
        const std::string lines(16 * 1024, 'w');
        while (Push(s, "220-" + lines + "\r\n")) {
        }
        continue;
      }
      Push(s, "220 rogue\r\n");
      // TCP keeps no message borders: a command may arrive in pieces or several at once. Bytes
      // wait here until a CRLF completes a line.
      std::string pending;
      s.setReceiveTimeout(Poco::Timespan(0, 100000));
      while (!stop_) {
        char buffer[1024];
        int n = 0;
        try {
          n = s.receiveBytes(buffer, sizeof buffer);
        } catch (const Poco::TimeoutException&) {
          continue;
        } catch (const Poco::Exception&) {
          break;
        }
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 2);
          {
            std::lock_guard<std::mutex> hold(lock_);
            // Stored before the answer is sent, so once the client has its reply, Commands()
            // already shows the line. The lock is released before Answer, which takes it again for
            // an upload.
            commands_.push_back(line);
          }
          Answer(s, line);
        }
      }
    }
  }
  // Gives just enough of the protocol for a login and one transfer over a passive connection;
  // verbs it does not know are answered with 200.
  void Answer(Poco::Net::StreamSocket& s, const std::string& line) {
    const std::string verb = line.substr(0, line.find(' '));
    const int port = data_->address().port();
    const std::string host = mode_ == Mode::kForeignPassive ? "127,0,0,2" : "127,0,0,1";
    if (verb == "USER") Push(s, "331 password\r\n");
    else if (verb == "PASS") Push(s, "230 in\r\n");
    else if (verb == "PASV")
      Push(s, "227 Entering Passive Mode (" + host + "," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")\r\n");
    else if (verb == "STOR" || verb == "RETR") {
      Push(s, "150 data\r\n");
      // A client that follows the foreign address never connects here; after two seconds it gets a
      // 425, so the test fails and does not hang.
      if (!data_->poll(Poco::Timespan(2, 0), Poco::Net::Socket::SELECT_READ)) {
        Push(s, "425 no data connection\r\n");
        return;
      }
      Poco::Net::StreamSocket d = data_->acceptConnection();
      if (verb == "STOR") {
        const std::string got = ReadAll(d);
        std::lock_guard<std::mutex> hold(lock_);
        // Stored before the 226 goes out, so a client that has reported success finds its data in
        // Uploaded().
        uploaded_ += got;
      } else if (mode_ == Mode::kEndlessDownload) {
        const std::string chunk(64 * 1024, 'd');
        while (Push(d, chunk)) {
        }
      } else if (mode_ == Mode::kTrickle) {
        while (Push(d, std::string(1024, 't'))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        Push(d, "remote text");
      }
      // Closing the data connection is what marks the end of the file, so it comes before the 226.
      d.close();
      Push(s, "226 done\r\n");
    } else if (verb == "QUIT") Push(s, "221 bye\r\n");
    else if (verb == "EPSV") Push(s, "500 not here\r\n");
    else Push(s, "200 ok\r\n");
  }

  const Mode mode_;
  Poco::Net::ServerSocket control_;
  std::unique_ptr<Poco::Net::ServerSocket> data_, foreign_;
  std::atomic<bool> stop_{false};
  // Guards commands_, uploaded_ and foreignBytes_, which the server threads write and the test
  // reads.
  std::mutex lock_;
  std::vector<std::string> commands_;
  std::string uploaded_;
  size_t foreignBytes_ = 0;
  std::vector<std::thread> threads_;
};

// The data connection goes only to the server logged in to, whatever host
// its passive answer names; a name with a line break in it is refused before
// anything is sent, so that it cannot run a second command.
TEST_P(FtpTest, DataGoesOnlyToTheServerAndNamesRunNoOtherCommand) {
  RogueFtp rogue(RogueFtp::Mode::kForeignPassive);
  ASSERT_TRUE(WriteFileAtomically(Local("up.txt"), "data one"));
  const std::string login = "<ftpaddress>" + rogue.Address() + "</ftpaddress><username>u</username><password>p</password>";
  auto transfer = [&](const std::string& load, const std::string& source, const std::string& target) {
    return login + "<sfilepath>" + source + "</sfilepath><tfilepath>" + target + "</tfilepath><Load>" + load +
           "</Load><delete></delete>";
  };
  const std::string refused = "The FTP name holds a control character; nothing was sent";
  // The names contain a colon so that ResolvedPath looks them up; the line breaks thus come in
  // through variables. One uses CRLF and the other bare line feeds, as either could end a command.
  Var("in:name", "a.txt\r\nDELE victim.txt");
  Var("in:folder", "/\nDELE victim.txt\n");
  struct Case {
    std::string task, params, reply;
  } const cases[] = {
      {"ftp import/export", transfer("upload", "up.txt", "remote1.txt"), "File uploaded successfully"},
      {"ftp import/export", transfer("upload", "up.txt", "in:name"), refused},
      {"ftp import/export", transfer("download", "in:name", "down.txt"), refused},
      {"ftp file delete", login + "<sfilepath>in:folder</sfilepath><filename>old.txt</filename>", refused},
      {"ftp folder create", login + "<sfilepath>in:folder</sfilepath><foldername>made</foldername>", refused},
  };
  for (const Case& c : cases) EXPECT_EQ(Job(c.task, c.params), c.reply) << c.params;
  // The good upload arrived in full over the server's own data port, although the answer had named
  // the other host.
  EXPECT_EQ(rogue.Uploaded(), "data one");
  EXPECT_EQ(rogue.ForeignBytes(), 0u);
  // The upload has left commands in this list, so the loop does have lines to look at.
  for (const std::string& command : rogue.Commands()) EXPECT_EQ(command.find("DELE"), std::string::npos) << command;
  EXPECT_FALSE(fs::exists(Local("down.txt")));
}

QV_ON_ONE_ENGINE(FtpTest);

// A download that never ends stops at the size bound, one that trickles at
// the deadline, a greeting that never ends at the reply bound: each a
// failure, with no file left and the client's memory bounded.
TEST(FtpClient, DownloadsAndRepliesAreBoundedInSizeAndTime) {
  const fs::path folder = fs::temp_directory_path() / UniqueName("qvftpbounds");
  fs::create_directories(folder);
  const std::string target = (folder / "down.txt").string();
  struct Case {
    RogueFtp::Mode mode;
    std::string failure;
  } const cases[] = {
      {RogueFtp::Mode::kEndlessDownload, "The file big.txt is larger than 1048576 bytes"},
      {RogueFtp::Mode::kTrickle, "The FTP server did not finish within 1 seconds"},
      {RogueFtp::Mode::kEndlessGreeting, "The FTP server's reply is longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // A fresh server for each case; it is declared before the client and so outlives it.
    RogueFtp rogue(c.mode);
    TFtpClient client;
    client.Host = rogue.Address();
    client.Username = "u";
    client.Password = "p";
    // 1 << 20 is the 1048576 of the first message, and 1000 ms the "1 seconds" of the second. The
    // trickle sends 1 KiB every 20 ms, about 50 KiB in that second, so it can only run into the
    // deadline, never the size bound.
    client.MaxFileBytes = 1 << 20;
    client.TimeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    // The endless greeting fails in Connect, the other two in Get, so both calls stand in the one
    // block.
    try {
      client.Connect();
      client.Get("big.txt", target);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    // Leaves 900 ms over the client's time-out; the test thus fails if the time-out starts again
    // with every piece received.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_FALSE(fs::exists(target));
    // No partial file may stay behind under the temporary name either.
    EXPECT_FALSE(fs::exists(target + ".part"));
    client.Disconnect();
  }
  fs::remove_all(folder);
}

// ---- The SOAP service

struct SoapService {
  // Guards the fields that the handlers, running on the server's threads, share with the test.
  std::mutex lock;
  std::string lastAction, lastArgument;
  int delayMs = 0;
  // "trickle" or "endless", followed by the part it spoils: "description" or "answer".
  std::string misbehaviour;
  std::string addressHost = "127.0.0.1";  // the host the description names

  // Builds a description with decoys: HelloWorld stands before XCallMain, and the first port,
  // ServiceSoap12, points at a dead address. A client that takes the first operation or the first
  // address therefore fails, and only the ServiceSoap port leads back to this server.
  std::string Description(int port) const {
    const std::string address = "http://" + addressHost + ":" + std::to_string(port) + "/Service.asmx";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
           "xmlns:tns=\"http://tempuri.org/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"http://tempuri.org/\">"
           "<wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\"http://tempuri.org/\">"
           "<s:element name=\"XCallMain\"><s:complexType><s:sequence><s:element minOccurs=\"0\" name=\"a\" "
           "type=\"s:string\"/></s:sequence></s:complexType></s:element></s:schema></wsdl:types>"
           "<wsdl:binding name=\"ServiceSoap\" type=\"tns:ServiceSoap\"><soap:binding "
           "transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
           "<wsdl:operation name=\"HelloWorld\"><soap:operation soapAction=\"http://tempuri.org/HelloWorld\"/></wsdl:operation>"
           "<wsdl:operation name=\"XCallMain\"><soap:operation soapAction=\"http://tempuri.org/XCallMain\" "
           "style=\"document\"/></wsdl:operation></wsdl:binding>"
           "<wsdl:service name=\"Service\"><wsdl:port name=\"ServiceSoap12\" binding=\"tns:ServiceSoap12\">"
           "<soap:address location=\"http://127.0.0.1:1/wrong\"/></wsdl:port>"
           "<wsdl:port name=\"ServiceSoap\" binding=\"tns:ServiceSoap\"><soap:address location=\"" +
           address + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
  }
};

class SoapHandler : public Poco::Net::HTTPRequestHandler {
 public:
  // One handler is made for each request, so what has to survive it is kept in the service, held
  // by reference.
  SoapHandler(SoapService& service, int port) : service_(service), port_(port) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    response.setContentType("text/xml; charset=utf-8");
    std::string misbehaviour;
    {
      // Copied under the lock and then used without it, so that the slow sending below does not
      // hold the lock.
      std::lock_guard<std::mutex> guard(service_.lock);
      misbehaviour = service_.misbehaviour;
    }
    // A GET asks for the description and anything else is a call, so "trickle answer" serves the
    // description normally and spoils just the answer.
    const bool spoilt = misbehaviour.ends_with(request.getMethod() == "GET" ? "description" : "answer");
    if (spoilt && misbehaviour.starts_with("trickle")) {
      // 40 pieces 100 ms apart: no read waits long, the whole takes 4 s.
      const std::string text = request.getMethod() == "GET" ? service_.Description(port_) : Answer("<req/>");
      // The full length is announced at the start, so a client can tell that the part it has is
      // not yet the whole.
      response.setContentLength(static_cast<std::streamsize>(text.size()));
      std::ostream& out = response.send();
      // The added one rounds up and keeps the pieces to 40 at most: 2000 bytes give pieces of 51,
      // hence 40 of them.
      const size_t piece = text.size() / 40 + 1;
      for (size_t at = 0; at < text.size(); at += piece) {
        const size_t n = std::min(piece, text.size() - at);
        // Flushed so that each piece really leaves on its own; a client that has hung up makes the
        // write fail and ends the loop.
        if (!out.write(text.data() + at, static_cast<std::streamsize>(n)).flush()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    }
    if (spoilt) {
      // Past any bound; it stops at 80 MiB only so that a client without a
      // bound ends too.
      response.setChunkedTransferEncoding(true);
      std::ostream& out = response.send();
      const std::string block(64 * 1024, ' ');
      // 80 * 16 = 1280 blocks of 64 KiB make the 80 MiB, above the 64 MiB the client allows. The
      // loop ends early once the client has gone.
      for (int i = 0; i < 80 * 16 && out.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
      }
      return;
    }
    if (request.getMethod() == "GET") {
      response.send() << service_.Description(port_);
      return;
    }
    std::string body;
    Poco::StreamCopier::copyToString(request.stream(), body);
    pugi::xml_document envelope;
    envelope.load_string(body.c_str());
    // Matching on local names finds the argument whatever prefixes the client chose. The text
    // comes back unescaped, and a missing element gives an empty string.
    const std::string a =
        envelope.select_node("//*[local-name()='XCallMain']/*[local-name()='a']").node().text().get();
    int delay = 0;
    {
      // The request is recorded before the delay, and the delay is taken outside the lock so the
      // test can still reach the fields.
      std::lock_guard<std::mutex> guard(service_.lock);
      service_.lastAction = request.get("SOAPAction", "");
      service_.lastArgument = a;
      delay = service_.delayMs;
    }
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // SOAP 1.1 sends a fault with HTTP status 500, so the client has to read the body of an error
    // response to get at the fault's text.
    if (a.find("fault") != std::string::npos) response.setStatus(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
    response.send() << Answer(a);
  }

 private:
  // Repeats the argument behind "echo:", which lets a test compare exactly what arrived. An
  // argument containing "fault" gets a SOAP fault in its place.
  static std::string Answer(const std::string& a) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    if (a.find("fault") != std::string::npos)
      out += "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was unable to process "
             "request.</faultstring></soap:Fault>";
    else
      out += "<XCallMainResponse xmlns=\"http://tempuri.org/\"><XCallMainResult>echo:" + XmlEscapedText(a) +
             "</XCallMainResult></XCallMainResponse>";
    return out + "</soap:Body></soap:Envelope>";
  }
  // In element text only these two characters must be escaped; a ">" may stand as it is.
  static std::string XmlEscapedText(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
  }
  SoapService& service_;
  int port_;
};

class SoapFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  SoapFactory(SoapService& service, int& port) : service_(service), port_(port) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    // The server that asked for the handler deletes it after the request.
    return new SoapHandler(service_, port_);
  }

 private:
  SoapService& service_;
  int& port_;
};

class XCallTest : public ActionTest {
 protected:
  // Binds to a free port first and starts the server last, so the port is known to the description
  // before a request can come in.
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    port = socket.address().port();
    server = std::make_unique<Poco::Net::HTTPServer>(new SoapFactory(service, port), socket,
                                                     new Poco::Net::HTTPServerParams);
    server->start();
  }
  void TearDown() override {
    // The server is null if SetUp skipped. It is stopped here so that no handler still uses the
    // service when the fixture is taken apart.
    if (server) server->stopAll(true);
    ActionTest::TearDown();
  }
  std::string Location() const { return "http://127.0.0.1:" + std::to_string(port) + "/Service.asmx?WSDL"; }
  // An xcall step whose request is split over the lines given.
  std::string Call(const std::vector<std::string>& lines, const std::string& location = "") {
    // The lines come before the name because doXCall takes them from the task's first element.
    std::string params = "<req>";
    for (size_t i = 0; i < lines.size(); ++i)
      params += "<l" + std::to_string(i) + ">" + XmlEscaped(lines[i]) + "</l" + std::to_string(i) + ">";
    params += "</req><name>" + (location.empty() ? Location() : location) + "</name>";
    std::string result;
    const std::string failure = Run(Task("xcall", params), &result);
    return failure.empty() ? result : "raised: " + failure;
  }
  // The request is itself XML carried as text inside the l elements, so its markup is escaped here
  // to be read back as plain text and not as child elements.
  static std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
  }

  // Declared before the server, whose handlers refer to it, and so destroyed after it.
  SoapService service;
  int port = 0;
  std::unique_ptr<Poco::Net::HTTPServer> server;
};

TEST_P(XCallTest, TheRequestLinesGoToXCallMainWithTheirVariables) {
  Var("cust", "C&1");
  // The value of cust is filled in and escaped in the direct child, while the same ":cust" inside
  // deep stays as written. The request is cut between two elements and arrives joined.
  EXPECT_EQ(Call({"<req><cust>:cust</cust>", "<n>5</n><deep><v>:cust</v></deep></req>"}),
            "echo:<req><cust>C&amp;1</cust><n>5</n><deep><v>:cust</v></deep></req>");
  // The header's value includes its quotation marks, as SOAP 1.1 has it.
  EXPECT_EQ(service.lastAction, "\"http://tempuri.org/XCallMain\"");
  EXPECT_EQ(Messages(), "");
}

// The call goes only to the host the definition names: a description whose
// address names another host (here one more server on 127.0.0.2) is refused
// and nothing is posted there.
TEST_P(XCallTest, TheCallGoesOnlyToTheDescriptionsOwnHost) {
  SoapService elsewhere;
  // The same port number as the first server, because the description combines addressHost with
  // that port. If the client did follow it, the call would reach a live server and be seen.
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.2", static_cast<Poco::UInt16>(port)));
  Poco::Net::HTTPServer other(new SoapFactory(elsewhere, port), socket, new Poco::Net::HTTPServerParams);
  other.start();
  service.addressHost = "127.0.0.2";
  EXPECT_EQ(Call({"<req>secret</req>"}),
            "The service description at " + Location() + " names an address on another host (127.0.0.2)");
  other.stopAll(true);
  // Neither server received a call: the other was not contacted, and the first gave out only its
  // description.
  EXPECT_EQ(elsewhere.lastArgument, "");
  EXPECT_EQ(service.lastArgument, "");
}

TEST_P(XCallTest, FailuresAreTheReply) {
  // The first reply is pugixml's own wording, so the request failed while being parsed and before
  // any call. The second is the fault's text, taken from a response with status 500.
  EXPECT_EQ(Call({"<req><open>"}), "Start-end tags mismatch");
  EXPECT_EQ(Call({"<req>fault</req>"}), "Server was unable to process request.");
  EXPECT_NE(Call({"<req/>"}, "http://127.0.0.1:1/Service.asmx?WSDL"), "");  // nobody answers
}

TEST_P(XCallTest, ASlowServiceEndsAtTheReadTimeOut) {
  pugi::xml_document settings;
  settings.load_string("<local><qvp_httpreadtimeout>300</qvp_httpreadtimeout></local>");
  // The setting is read through this node when the call is made, so the document must stay in
  // scope until Call has returned.
  dbm->gf.LocalProps = settings.document_element();
  service.delayMs = 3000;
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = Call({"<req/>"});
  // Less than the service's delay of 3000 ms, so it holds only if the client gave up before the
  // answer came.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // Without its first letter the word matches both "Timeout" and "timeout".
  EXPECT_NE(reply.find("imeout"), std::string::npos) << reply;
  service.delayMs = 0;
}

// Each of the task's exchanges, the description and the answer, ends within
// its time-out however slowly the service sends, and one past the size bound
// is refused naming it.
TEST_P(XCallTest, TricklingAndEndlessAnswersAreRefused) {
  // The trickling cases get 1000 ms against an answer that takes about 4 s, so time runs out
  // first. The endless ones get 30000 ms, long enough for the size bound to be what stops them.
  const struct {
    std::string misbehaviour, timeoutMs, reply;
  } cases[] = {
      {"trickle description", "1000", "Timeout: no complete answer within 1000 ms"},
      {"trickle answer", "1000", "Timeout: no complete answer within 1000 ms"},
      {"endless description", "30000", "The answer is larger than 64 MiB"},
      {"endless answer", "30000", "The answer is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.misbehaviour);
    pugi::xml_document settings;
    settings.load_string(("<local><qvp_httpreadtimeout>" + c.timeoutMs + "</qvp_httpreadtimeout></local>").c_str());
    dbm->gf.LocalProps = settings.document_element();
    {
      // The lock is needed because the handlers read this field on the server's own threads.
      std::lock_guard<std::mutex> guard(service.lock);
      service.misbehaviour = c.misbehaviour;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call({"<req/>"}), c.reply);
    // With 500 ms to spare, a trickling case must end by 1.5 s, well before the service would have
    // finished sending.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(std::stoi(c.timeoutMs) + 500));
  }
}

QV_ON_ONE_ENGINE(XCallTest);

}  // namespace
}  // namespace qv::testing
