#include "platform/word/WordConverter.h"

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
#include <optional>
#include <vector>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "base/uQvException.h"

extern char** environ;

namespace qv::word {

namespace fs = std::filesystem;

namespace {

// The converter's client: starts the office in its listener mode with the
// profile folder it is given, waits for it, then converts one request line
// ("pdf|docx <TAB> source <TAB> target") after the other and answers each
// with "ok <TAB> pages" or "error <TAB> reason". It ends, stopping the
// office and removing its profile folder, when its input closes (also when
// the host process dies) or it is told to terminate.
constexpr char kClient[] = R"py(
import os, shutil, signal, subprocess, sys, time
def reply(*parts):
    sys.stdout.write("\t".join(p.replace("\t", " ").replace("\n", " ") for p in parts) + "\n")
    sys.stdout.flush()
program, profile, pipe, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError as e:
    reply("error", "its client needs python3-uno: " + str(e)); sys.exit(1)
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
logname = os.path.join(profile, "office.log")
log = open(logname, "wb")
try:
    office = subprocess.Popen([program, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
        "--nolockcheck", "--nofirststartwizard", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
        "--accept=pipe,name=" + pipe + ";urp;"], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
        start_new_session=True)
except OSError as e:
    reply("error", str(e)); sys.exit(1)
def stop(*_):
    try: os.killpg(office.pid, signal.SIGKILL)
    except OSError: pass
    try: office.wait(5)
    except Exception: pass
    shutil.rmtree(profile, ignore_errors=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
def office_text():
    log.flush()
    with open(logname, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "replace").splitlines() if l.strip() and "javaldx" not in l]
    return " ".join(lines)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
deadline = time.time() + limit
desktop = None
while desktop is None:
    if office.poll() is not None:
        said = office_text()
        reply("error", "it ended with status %d%s" % (office.returncode, ": " + said if said else "")); stop()
    if time.time() > deadline:
        reply("error", "it did not start within %d seconds" % limit); stop()
    try:
        context = resolver.resolve("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext")
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    except Exception:
        time.sleep(0.05)
reply("ready", str(office.pid))
for line in sys.stdin:
    kind, source, target = line.rstrip("\n").split("\t")
    doc = None
    try:
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                           (prop("Hidden", True), prop("ReadOnly", True)))
        if doc is None:
            reply("error", "it could not read the file"); continue
        read_as = next((a.Value for a in doc.getArgs() if a.Name == "FilterName"), "")
        if kind == "docx":
            if not read_as.startswith("MS Word 97") and not read_as.startswith("MS WinWord"):
                reply("error", "it is not a Word 97-2003 document (read as " + (read_as or "nothing") + ")"); continue
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "MS Word 2007 XML"),))
            reply("ok", "0")
        else:
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "writer_pdf_Export"),))
            reply("ok", str(doc.getCurrentController().getPropertyValue("PageCount")))
    except Exception as e:
        reply("error", getattr(e, "Message", "") or str(e) or type(e).__name__)
    finally:
        if doc is not None:
            try: doc.close(True)
            except Exception: pass
stop()
)py";

// Debian's own interpreter, where python3-uno is installed.
constexpr char kPython[] = "/usr/bin/python3";

std::mutex settingsMutex;
std::optional<std::string> program;
std::optional<int> seconds;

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

std::string FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  if (!seconds) {
    const char* env = std::getenv("QV_WORD_CONVERT_SECONDS");
    const int n = env ? std::atoi(env) : 0;
    seconds = n > 0 ? n : 120;
  }
  return *seconds;
}

void SetConverterSeconds(int value) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  seconds = value > 0 ? value : 120;
}

Converter& Converter::Host() {
  static Converter converter;
  return converter;
}

Converter::~Converter() { Stop(); }

int Converter::Starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int Converter::Conversions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conversions_;
}

void Converter::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

void Converter::StopLocked() {
  if (socket_ >= 0) {
    close(socket_);  // the client stops the office when its input closes
    socket_ = -1;
  }
  if (client_ > 0) {
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(client_, nullptr, WNOHANG) == client_;
      if (!ended) usleep(20 * 1000);
    }
    if (!ended) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    client_ = -1;
  }
  if (office_ > 0) {
    kill(-office_, SIGKILL);  // the office's own process group
    office_ = -1;
  }
  received_.clear();
  if (!profile_.empty()) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
}

std::string Converter::ReadLine(int limit, const std::string& doing) {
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
      StopLocked();
      throw QvException("The Word converter " + program_ + " did not " + doing + " within " + std::to_string(limit) +
                        " seconds");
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
    const std::string said = profile_.empty() ? "" : Trimmed(FileText(profile_ + "/client.log"));
    StopLocked();
    throw QvException("The Word converter " + program_ + " ended before it could " + doing +
                      (said.empty() ? std::string() : ": " + said));
  }
}

void Converter::Start() {
  program_ = ConverterProgram();
  if (!Installed(program_))
    throw QvException("The Word converter " + program_ + " is not installed (Debian's libreoffice-writer-nogui)");
  std::string folder = (fs::temp_directory_path() / "qvoffice-XXXXXX").string();
  if (!mkdtemp(folder.data()))
    throw QvException("The Word converter's profile folder cannot be made: " + std::string(std::strerror(errno)));
  profile_ = folder;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    StopLocked();
    throw QvException("The Word converter cannot be started: " + std::string(std::strerror(errno)));
  }
  const std::string log = profile_ + "/client.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pipe's name is the office's address: unique to this converter.
  static std::atomic<int> serial{0};
  const std::string pipeName = "qvoffice-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const std::string limit = std::to_string(ConverterSeconds());
  std::vector<std::string> argv{kPython, "-c", kClient, program_, profile_, pipeName, limit};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  socket_ = ends[0];
  if (spawned != 0) {
    StopLocked();
    throw QvException("The Word converter's client " + std::string(kPython) + " cannot be started: " +
                      std::strerror(spawned));
  }
  client_ = pid;
  ++starts_;
  const std::string line = ReadLine(ConverterSeconds() + 10, "start");
  if (line.rfind("ready\t", 0) == 0) {
    office_ = std::atoi(line.c_str() + 6);
    return;
  }
  const std::string reason = line.rfind("error\t", 0) == 0 ? line.substr(6) : line;
  StopLocked();
  throw QvException("The Word converter " + program_ + " did not start: " + reason);
}

std::string Converter::Convert(const char* kind, const std::string& source, const std::string& target,
                               const std::string& shownName) {
  for (const std::string* path : {&source, &target})
    if (path->find_first_of("\t\n\r") != std::string::npos)
      throw QvException("The Word converter cannot take the file name " + *path);
  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  fs::remove(target, ec);
  // A converter started with another program (the setting changed) gives way.
  if (socket_ >= 0) {
    const bool ended = waitpid(client_, nullptr, WNOHANG) == client_;
    if (ended) client_ = -1;
    if (ended || program_ != ConverterProgram()) StopLocked();
  }
  if (socket_ < 0) Start();
  ++conversions_;
  const std::string request = std::string(kind) + "\t" + fs::absolute(source).string() + "\t" +
                              fs::absolute(target).string() + "\n";
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      StopLocked();
      throw QvException("The Word converter " + program_ + " ended before it could convert " + shownName);
    }
    sent += static_cast<size_t>(n);
  }
  const std::string line = ReadLine(ConverterSeconds(), "convert " + shownName);
  if (line.rfind("ok\t", 0) != 0) {
    fs::remove(target, ec);
    throw QvException("The Word converter " + program_ + " could not convert " + shownName + ": " +
                      (line.rfind("error\t", 0) == 0 ? line.substr(6) : line));
  }
  if (!fs::is_regular_file(target, ec) || fs::file_size(target, ec) == 0) {
    fs::remove(target, ec);
    throw QvException("The Word converter " + program_ + " wrote nothing for " + shownName);
  }
  return line.substr(3);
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
