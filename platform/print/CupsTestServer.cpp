/*
 * Runs a private scheduler as a child process and catches, on a loopback socket, what its queue
 * sends to its device. The constructor opens that socket and starts the receiver thread, then
 * writes the configuration, starts the scheduler on a port bound beforehand, and makes the queue
 * once the scheduler answers. Receive fills jobs_ in its own thread and NextJob empties it from
 * the test's thread, both under mutex_. Owners and logs do not pass through that thread: they come
 * from lpstat and from the files in the server's folder.
 */
#include <algorithm>
#include "platform/print/CupsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/uQvException.h"
#include "platform/print/LpRunner.h"

extern char** environ;

namespace qv::print::testing {

namespace fs = std::filesystem;

namespace {

// A socket listening on a free loopback port; answers the port.
int Listen(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw QvException("no socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0, left by the zeroed address, lets the kernel choose a free port. getsockname then
  // writes the chosen one into the same structure, in network byte order.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw QvException("cannot listen on loopback");
  }
  port = ntohs(a.sin_port);
  return fd;
}

// The descriptor number a started scheduler takes its listening socket at
// (systemd's socket activation: the first passed descriptor).
constexpr int kPassedSocket = 3;

// The stream is flushed and closed as it goes out of scope, so the text is on file when the
// function returns.
void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
}

}  // namespace

bool CupsInstalled() { return fs::exists("/usr/sbin/cupsd") && fs::exists("/usr/bin/lp"); }

CupsTestServer::CupsTestServer(const std::string& queue) : queue_(queue) {
  // The process number keeps parallel test processes apart, the serial the servers within one
  // process.
  static int serial = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("qvcups_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
  folder_ = dir.string();
  for (const char* sub : {"root", "spool", "spool/tmp", "cache", "state", "log"})
    fs::create_directories(dir / sub);
  int devicePort = 0;
  // The listener must be set before the thread starts, because Receive reads listener_ without
  // taking the mutex.
  listener_ = Listen(devicePort);
  receiver_ = std::thread([this] { Receive(); });

  // The scheduler's port is bound here and handed to it, so that no other
  // process can take it between the choice and the scheduler's start.
  int port = 0;
  int schedulerSocket = Listen(port);
  // A socket that already has number 3 is moved to 10 or above. The child's duplication onto 3 is
  // then a real copy, which does not carry the close-on-exec flag.
  if (schedulerSocket == kPassedSocket) {
    const int moved = fcntl(schedulerSocket, F_DUPFD_CLOEXEC, 10);
    close(schedulerSocket);
    schedulerSocket = moved;
  }
  server_ = "127.0.0.1:" + std::to_string(port);
  // The scheduler drops its rights to an ordinary user: lp when run as root.
  std::string user = "lp";
  // An ordinary user cannot switch to another account, so the scheduler is given the name of the
  // user it starts as. Without a password entry the name stays lp.
  if (getuid() != 0) {
    if (passwd* pw = getpwuid(getuid())) user = pw->pw_name;
  }
  // PreserveJobHistory keeps finished jobs listed, which CompletedJobOwners depends on.
  // IdleExitTimeout, in seconds, keeps a scheduler started on demand from ending while a test is
  // still running.
  Write(dir / "root/cupsd.conf",
        "Listen " + server_ + "\nLogLevel warn\nWebInterface No\nBrowsing No\nIdleExitTimeout 86400\n"
        "DefaultAuthType None\nJobRetryLimit 0\nPreserveJobFiles No\nPreserveJobHistory Yes\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // These paths all lead into the server's own folder, so the machine's regular spool, state and
  // logs are not used.
  Write(dir / "root/cups-files.conf",
        "User " + user + "\nServerRoot " + (dir / "root").string() + "\nRequestRoot " +
            (dir / "spool").string() + "\nTempDir " + (dir / "spool/tmp").string() +
            "\nCacheDir " + (dir / "cache").string() + "\nStateDir " + (dir / "state").string() +
            "\nErrorLog " + (dir / "log/error_log").string() + "\nAccessLog " +
            (dir / "log/access_log").string() + "\nPageLog " + (dir / "log/page_log").string() +
            "\nPrintcap " + (dir / "state/printcap").string() + "\n");
  fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
  // The walk comes after both configuration files are written, so it covers them as well as the
  // folders.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                    fs::perm_options::replace);

  // On demand (-l), the scheduler takes the socket it is given
  // (LISTEN_FDS, LISTEN_PID naming itself: the shell's number, kept by exec).
  const std::string conf = (dir / "root/cupsd.conf").string();
  const std::string files = (dir / "root/cups-files.conf").string();
  // The shell takes the word after the script as $0 and the rest as $@, so it execs
  // /usr/sbin/cupsd with the words from -l on. The shell is there because LISTEN_PID must hold a
  // number that exists only once the process has started.
  std::vector<std::string> argv{"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"",
                                "/usr/sbin/cupsd", "-l", "-c", conf, "-s", files};
  std::vector<char*> args;
  // The pointers lead into argv's own strings, so argv must stay alive and unchanged until the
  // spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (dir / "log/cupsd.out").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 1 has to be open on the file before it is copied to 2. ErrorLog reads this file
  // too, so messages written before the error log exists are not lost.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, schedulerSocket, kPassedSocket);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy by now, and the parent's is closed whether or not the spawn worked.
  close(schedulerSocket);
  if (spawned != 0) throw QvException("cupsd could not be started");
  cupsdPid_ = pid;

  // The socket accepts from the start; the scheduler is up once it answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RunProgram({"lpstat", "-h", server_, "-r"}, 5000).exitCode != 0) {
    if (std::chrono::steady_clock::now() > deadline || waitpid(cupsdPid_, nullptr, WNOHANG) == cupsdPid_) {
      cupsdPid_ = -1;
      throw QvException("cupsd did not start: " + ErrorLog());
    }
    usleep(50 * 1000);
  }
  const std::string device = "socket://127.0.0.1:" + std::to_string(devicePort);
  ProgramResult made;
  // A refused lpadmin is tried again, up to 50 times with a tenth of a second between tries. The
  // output of the last try goes into the message.
  for (int attempt = 0; attempt < 50; ++attempt) {
    made = RunProgram({"lpadmin", "-h", server_, "-p", queue_, "-E", "-v", device}, 20000);
    if (made.exitCode == 0) break;
    usleep(100 * 1000);
  }
  if (made.exitCode != 0) throw QvException("the test queue was not made: " + made.output);
}

// The scheduler ends before the receiver does, so a job it is still sending keeps its reader. The
// folder goes last, when neither uses it.
CupsTestServer::~CupsTestServer() {
  if (cupsdPid_ > 0) {
    kill(cupsdPid_, SIGTERM);
    // waitpid answers 0 while the child runs, so it gets 100 waits of 50 ms, about 5 seconds,
    // before SIGKILL. Once the loop has reaped the child, the next waitpid answers -1 and the kill
    // is passed over.
    for (int i = 0; i < 100 && waitpid(cupsdPid_, nullptr, WNOHANG) == 0; ++i) usleep(50 * 1000);
    if (waitpid(cupsdPid_, nullptr, WNOHANG) == 0) {
      kill(cupsdPid_, SIGKILL);
      waitpid(cupsdPid_, nullptr, 0);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // The shutdown wakes a poll on the listener ahead of its time limit.
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (receiver_.joinable()) receiver_.join();
  // Closed only after the join: the number could otherwise be given to another file while Receive
  // still polls it.
  if (listener_ >= 0) close(listener_);
  std::error_code ec;
  // The form with an error code does not throw on a failed removal, which a destructor must not
  // do.
  fs::remove_all(folder_, ec);
}

// Serves one connection at a time and takes all bytes up to its end as one job.
void CupsTestServer::Receive() {
  while (true) {
    pollfd p{listener_, POLLIN, 0};
    // The limit of 200 ms bounds the time until stopping_ is looked at when no connection comes.
    const int ready = poll(&p, 1, 200);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (ready <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string bytes;
    char buffer[65536];
    while (true) {
      pollfd c{fd, POLLIN, 0};
      // Ten seconds of silence end a job just as the sender's close does, and the bytes received
      // so far are kept.
      if (poll(&c, 1, 10000) <= 0) break;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(bytes));
    arrived_.notify_all();
  }
}

// The condition is tested before the first wait, so a job that arrived earlier is answered at
// once. Jobs leave in the order they came, each of them once.
std::string CupsTestServer::NextJob(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !jobs_.empty(); }))
    return {};
  std::string job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

// Asks lpstat afresh every 100 ms. When the time runs out it answers the shorter list, so a caller
// has to check the size before indexing.
std::vector<std::string> CupsTestServer::CompletedJobOwners(size_t count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> owners;
  for (;;) {
    owners.clear();
    // "<queue>-<id> <owner> <size> <date>"; lpstat lists jobs that end in one
    // second in no fixed order, so they are put in the order they were queued.
    std::vector<std::pair<long, std::string>> jobs;
    std::istringstream lines(RunProgram({"lpstat", "-h", server_, "-W", "completed", "-o", queue_}, 10000).output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string id, owner;
      if (!(words >> id >> owner)) continue;
      // The last dash is the one before the number, so a queue name may hold dashes itself:
      // "my-queue-12" gives 12.
      const size_t dash = id.rfind('-');
      jobs.emplace_back(dash == std::string::npos ? 0 : std::atol(id.c_str() + dash + 1), owner);
    }
    // The numbers are compared as numbers, so job 10 comes after job 9.
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& job : jobs) owners.push_back(std::move(job.second));
    if (owners.size() >= count || std::chrono::steady_clock::now() > deadline) return owners;
    usleep(100 * 1000);
  }
}

// A file that does not exist adds nothing, so this can be called before the scheduler has written
// a log.
std::string CupsTestServer::ErrorLog() const {
  std::string text;
  for (const char* name : {"log/error_log", "log/cupsd.out"}) {
    std::ifstream in(fs::path(folder_) / name);
    text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return text;
}

}  // namespace qv::print::testing
