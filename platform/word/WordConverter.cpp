#include "platform/word/WordConverter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <vector>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "base/uQvException.h"
#include "platform/word/WordConverterClient.h"

extern char** environ;

namespace qv::word {

namespace fs = std::filesystem;

namespace {

// Debian's own interpreter, where python3-uno is installed.
constexpr char kPython[] = "/usr/bin/python3";

std::mutex settingsMutex;
std::optional<std::string> program;
std::optional<int> seconds;
std::optional<int> count;

int PositiveSetting(const char* name, int fallback) {
  const char* env = std::getenv(name);
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : fallback;
}

// The fields of a reply line, split at TAB.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& f : fields) text += (text.empty() ? "" : " ") + f;
  return text;
}

}  // namespace

std::string ProcFileText(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

namespace {

// The start time of a running process (field 22 of its stat), "" when it has
// ended (also when it waits to be reaped, or ends while it is read).
std::string ProcessStarted(pid_t pid) {
  const std::string stat = ProcFileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field, state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X") return {};
  for (int i = 4; i <= 22 && fields >> field; ++i) {}
  return field;
}

// `name` found as an executable file: itself when it holds a "/", else on PATH.
bool Installed(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The bytes' MD5 digest as 32 lower-case hexadecimal digits.
std::string Digest(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr) != 1)
    throw QvException("The digest of a Word document cannot be made");
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += hex[md[i] >> 4];
    text += hex[md[i] & 15];
  }
  return text;
}

}  // namespace

std::string ConverterProgram() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!program) {
    const char* env = std::getenv("QV_WORD_CONVERTER");
    program = env && *env ? env : "soffice";
  }
  return *program;
}

void SetConverterProgram(std::string name) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  program = std::move(name);
}

int ConverterSeconds() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!seconds) seconds = PositiveSetting("QV_WORD_CONVERT_SECONDS", 120);
  return *seconds;
}

void SetConverterSeconds(int value) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  seconds = value > 0 ? value : 120;
}

int ConverterCount() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!count) count = PositiveSetting("QV_WORD_CONVERTERS", 2);
  return *count;
}

// One office with its client. Used by one conversion at a time (the
// converter hands it out); not safe for concurrent use.
class Converter::Office {
 public:
  Office() = default;
  ~Office() { Stop(); }
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  // Runs one conversion ("pdf" or "docx"), starting the office when none
  // runs or the one that ran has ended; answers the client's reply text.
  std::string Convert(const char* kind, const std::string& source, const std::string& target,
                      const std::string& shownName);
  void Stop();
  bool Running() const { return socket_ >= 0; }
  int starts = 0;
  int conversions = 0;

 private:
  void Start();
  // The client and its office both still run.
  bool Alive();
  // The next line of the client within `seconds`; raises when it ends or
  // passes the limit (the office is stopped then).
  std::string ReadLine(int seconds, const std::string& subject, const std::string& doing);
  // The client's own words on its standard error, for the operator.
  std::string ClientWords() const;

  pid_t client_ = -1;
  pid_t office_ = -1;   // the office's main process
  pid_t group_ = -1;    // the office's process group
  std::string officeStarted_;  // its start time, so that a reused number is not taken for it
  int socket_ = -1;
  int log_ = -1;  // the client's standard error, readable after its folder went
  std::string received_;  // bytes read past the last line
  std::string profile_;   // the office's profile folder
  std::string pipe_;      // the office's pipe name
  std::string program_;   // the program of the running office
};

void Converter::Office::Stop() {
  if (socket_ >= 0) {
    close(socket_);  // the client ends, and its guard stops the office
    socket_ = -1;
  }
  if (client_ > 0) {
    bool ended = false;
    for (int i = 0; i < 250 && !ended; ++i) {
      const pid_t waited = waitpid(client_, nullptr, WNOHANG);
      ended = waited == client_ || (waited < 0 && errno == ECHILD);
      if (!ended) usleep(20 * 1000);
    }
    if (!ended) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    client_ = -1;
  }
  // What the guard should have done, done again: the client may have been
  // killed before it could ask.
  if (group_ > 0) kill(-group_, SIGKILL);
  office_ = group_ = -1;
  officeStarted_.clear();
  received_.clear();
  std::error_code ec;
  if (!profile_.empty()) {
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
  if (!pipe_.empty()) {
    for (const char* folder : {"/tmp", "/var/tmp"})
      fs::remove(std::string(folder) + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipe_, ec);
    pipe_.clear();
  }
  if (log_ >= 0) {
    close(log_);
    log_ = -1;
  }
}

std::string Converter::Office::ClientWords() const {
  if (log_ < 0) return {};
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(log_, buffer, sizeof buffer, at);
    if (n <= 0 || text.size() > 16384) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return Trimmed(text);
}

bool Converter::Office::Alive() {
  if (socket_ < 0) return false;
  if (waitpid(client_, nullptr, WNOHANG) == client_) {
    client_ = -1;
    return false;
  }
  return office_ <= 0 || ProcessStarted(office_) == officeStarted_;
}

std::string Converter::Office::ReadLine(int limit, const std::string& subject, const std::string& doing) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
  for (;;) {
    const size_t end = received_.find('\n');
    if (end != std::string::npos) {
      std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      Stop();
      throw QvException(subject + " did not " + doing + " within " + std::to_string(limit) + " seconds");
    }
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(socket_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const std::string said = ClientWords();
    Stop();
    throw QvException(subject + " ended before it could " + doing, said.empty() ? "" : program_ + ": " + said);
  }
}

void Converter::Office::Start() {
  program_ = ConverterProgram();
  const std::string subject = "The Word converter " + program_;
  if (!Installed(program_)) throw QvException(subject + " is not installed (Debian's libreoffice-writer-nogui)");
  std::string folder = (fs::temp_directory_path() / "qvoffice-XXXXXX").string();
  if (!mkdtemp(folder.data()))
    throw QvException("The Word converter's profile folder cannot be made", std::strerror(errno));
  profile_ = folder;
  // The pipe's name is the office's address: unique to this office.
  static std::atomic<int> serial{0};
  pipe_ = "qvoffice-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  int ends[2];
  const std::string log = profile_ + "/client.log";
  log_ = open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_ < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const std::string reason = std::strerror(errno);
    Stop();
    throw QvException(subject + " cannot be started", reason);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log_, 2);
  // The client holds nothing of the host's but these: no listening socket,
  // database connection or file.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string limit = std::to_string(ConverterSeconds());
  std::vector<std::string> argv{kPython, "-c", kConverterClient, program_, profile_, pipe_, limit, kConverterGuard};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The office's temporary files go into a folder of its profile, and with it.
  std::string temp = "TMPDIR=" + profile_ + "/tmp";
  mkdir(temp.c_str() + 7, 0700);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  env.push_back(temp.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  socket_ = ends[0];
  if (spawned != 0) {
    Stop();
    throw QvException("The Word converter's client " + std::string(kPython) + " cannot be started",
                      std::strerror(spawned));
  }
  client_ = pid;
  ++starts;
  const std::vector<std::string> reply = Fields(ReadLine(ConverterSeconds() + 10, subject, "start"));
  if (reply.size() >= 3 && reply[0] == "ready") {
    office_ = std::atoi(reply[1].c_str());
    group_ = std::atoi(reply[2].c_str());
    officeStarted_ = ProcessStarted(office_);
    if (!officeStarted_.empty()) return;
  }
  const std::string reason = reply.size() >= 2 && reply[0] == "error" ? reply[1] : Joined(reply);
  const std::string words = reply.size() >= 3 && reply[0] == "error" ? reply[2] : ClientWords();
  Stop();
  throw QvException(subject + " did not start" + (reason.empty() ? "" : ": " + reason),
                    words.empty() ? "" : program_ + ": " + words);
}

std::string Converter::Office::Convert(const char* kind, const std::string& source, const std::string& target,
                                       const std::string& shownName) {
  std::error_code ec;
  fs::remove(target, ec);
  // An office whose client or own process has ended, or that was started
  // with another program (the setting changed), gives way to a new one.
  if (socket_ >= 0 && (!Alive() || program_ != ConverterProgram())) Stop();
  if (socket_ < 0) Start();
  ++conversions;
  const std::string subject = "The Word converter";
  const std::string request = std::string(kind) + "\t" + fs::absolute(source).string() + "\t" +
                              fs::absolute(target).string() + "\n";
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string said = ClientWords();
      Stop();
      throw QvException(subject + " ended before it could convert " + shownName,
                        said.empty() ? "" : program_ + ": " + said);
    }
    sent += static_cast<size_t>(n);
  }
  const std::vector<std::string> reply = Fields(ReadLine(ConverterSeconds(), subject, "convert " + shownName));
  if (reply.size() >= 2 && reply[0] == "ok") {
    if (!fs::is_regular_file(target, ec) || fs::file_size(target, ec) == 0) {
      fs::remove(target, ec);
      throw QvException(subject + " wrote nothing for " + shownName);
    }
    return reply[1];
  }
  fs::remove(target, ec);
  std::string reason, words;
  if (reply.size() >= 2 && reply[0] == "gone") {
    words = reply[1];
    Stop();  // the next conversion starts a new office
  } else if (reply.size() >= 2 && reply[0] == "error") {
    reason = reply[1];
    if (reply.size() >= 3) words = reply[2];
  } else {
    words = Joined(reply);
  }
  throw QvException(subject + " could not convert " + shownName + (reason.empty() ? "" : ": " + reason),
                    words.empty() ? "" : program_ + ": " + words);
}

Converter& Converter::Host() {
  static Converter converter;
  return converter;
}

Converter::Converter(int most) : most_(most) {}

Converter::~Converter() { Stop(); }

int Converter::Starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& o : offices_) n += o->starts;
  return n;
}

int Converter::Conversions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& o : offices_) n += o->conversions;
  return n;
}

int Converter::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& o : offices_) n += o->Running();
  return n;
}

void Converter::Stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return idle_.size() == offices_.size(); });
  for (const auto& o : offices_) o->Stop();
}

Converter::Office& Converter::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      auto it = std::find_if(idle_.begin(), idle_.end(), [](Office* o) { return o->Running(); });
      if (it == idle_.end()) it = idle_.begin();
      Office* office = *it;
      idle_.erase(it);
      return *office;
    }
    const int most = most_ > 0 ? most_ : ConverterCount();
    if (static_cast<int>(offices_.size()) < most) {
      offices_.push_back(std::make_unique<Office>());
      return *offices_.back();
    }
    freed_.wait(lock);
  }
}

void Converter::Give(Office& office) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(&office);
  }
  freed_.notify_all();
}

std::string Converter::Convert(const char* kind, const std::string& source, const std::string& target,
                               const std::string& shownName) {
  for (const std::string* path : {&source, &target})
    if (path->find_first_of("\t\n\r") != std::string::npos)
      throw QvException("The Word converter cannot take the file name " + *path);
  Office& office = Take();
  struct Back {
    Converter& converter;
    Office& office;
    ~Back() { converter.Give(office); }
  } back{*this, office};
  return office.Convert(kind, source, target, shownName);
}

int Converter::ToPdf(const std::string& docx, const std::string& pdf, const std::string& shownName) {
  return std::atoi(Convert("pdf", docx, pdf, shownName).c_str());
}

void Converter::ToDocx(const std::string& doc, const std::string& docx, const std::string& shownName) {
  Convert("docx", doc, docx, shownName);
}

std::string ConvertedDocx(const std::string& doc, const std::string& shownName) {
  std::ifstream in(doc, std::ios::binary);
  if (!in) throw QvException("The file " + shownName + " does not exist");
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const fs::path source(doc);
  const std::string stem = source.filename().string() + ".";
  const fs::path kept = source.parent_path() / (stem + Digest(bytes) + ".docx");
  std::error_code ec;
  if (fs::is_regular_file(kept, ec)) return kept.string();
  // Converted under a name of its own, then moved into place: a print of
  // the same template at the same time never reads half a file.
  std::string temp = (source.parent_path() / ("." + stem + "XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw QvException("The converted copy of " + shownName + " cannot be written: " + std::strerror(errno));
  close(fd);
  const std::string target = temp + ".docx";
  fs::remove(temp, ec);
  try {
    Converter::Host().ToDocx(doc, target, shownName);
  } catch (...) {
    fs::remove(target, ec);
    throw;
  }
  fs::rename(target, kept, ec);
  if (ec) {
    fs::remove(target, ec);
    throw QvException("The converted copy of " + shownName + " cannot be kept: " + ec.message());
  }
  // Conversions of the file's earlier contents go.
  for (const auto& entry : fs::directory_iterator(source.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() != kept && name.size() == stem.size() + 32 + 5 && name.rfind(stem, 0) == 0 &&
        name.compare(name.size() - 5, 5, ".docx") == 0 &&
        name.find_first_not_of("0123456789abcdef", stem.size()) == name.size() - 5)
      fs::remove(entry.path(), ec);
  }
  return kept.string();
}

}  // namespace qv::word
