#include "foundation/uSettledFileCache.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <mutex>

#include "foundation/uFileUtils.h"
#include "foundation/uWatchedStat.h"

namespace qv {

namespace {

struct TFileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const TFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct TKeptText {
  TFileStamp stamp;
  std::shared_ptr<const std::string> text;
};

// A change stamps the file with the file system's coarse clock: one made
// within the same tick as the change before it could keep every field of
// the stamp. Only a file whose last change is this much older is kept.
constexpr time_t kSettledSeconds = 2;
constexpr size_t kMaxKeptFiles = 256;
constexpr off_t kMaxKeptBytes = 1 << 20;

std::mutex keptLock;
std::map<std::string, TKeptText> kept;

// Answered from the change notices while the file stays as it was.
bool StampOf(const std::string& file, TFileStamp& stamp, TStatRound* round = nullptr) {
  struct stat st {};
  if (WatchedStat(file, st, round) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  return true;
}

// The file's text, the kept one while the file stays as it was; null when
// it cannot be read.
std::shared_ptr<const std::string> SettledText(const std::string& file, TStatRound* round = nullptr) {
  TFileStamp before;
  if (!StampOf(file, before, round)) {
    {
      std::lock_guard<std::mutex> hold(keptLock);
      kept.erase(file);
    }
    std::string data;
    if (!ReadFileText(file, data)) return nullptr;
    return std::make_shared<const std::string>(std::move(data));
  }
  {
    std::lock_guard<std::mutex> hold(keptLock);
    auto it = kept.find(file);
    if (it != kept.end() && it->second.stamp == before) return it->second.text;
  }
  std::string data;
  if (!ReadFileText(file, data)) return nullptr;
  auto text = std::make_shared<const std::string>(std::move(data));
  TFileStamp after;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Kept only when nothing changed the file while it was read and its last
  // change has settled: looked at anew, outside the call's round.
  const bool settled = StampOf(file, after) && after == before && before.size <= kMaxKeptBytes &&
                       before.mtime.tv_sec + kSettledSeconds < now.tv_sec &&
                       before.ctime.tv_sec + kSettledSeconds < now.tv_sec &&
                       static_cast<off_t>(text->size()) == before.size;
  std::lock_guard<std::mutex> hold(keptLock);
  if (!settled) {
    kept.erase(file);
    return text;
  }
  if (kept.size() >= kMaxKeptFiles) kept.clear();
  kept[file] = TKeptText{before, text};
  return text;
}

}  // namespace

bool ReadSettledFileText(const std::string& file, std::string& data) {
  const std::shared_ptr<const std::string> text = SettledText(file);
  if (!text) return false;
  data = *text;
  return true;
}

std::shared_ptr<const TSettledXml> ReadSettledXmlFile(const std::string& file, TStatRound* round) {
  static std::mutex parsedLock;
  // Each parse beside the kept text it was made of: while the file stays
  // the same the text is that one, and no copy of it is compared.
  struct TParsed {
    std::shared_ptr<const std::string> source;
    std::shared_ptr<const TSettledXml> xml;
  };
  static std::map<std::string, TParsed> parsedFiles;
  const std::shared_ptr<const std::string> text = SettledText(file, round);
  if (!text) return nullptr;
  {
    std::lock_guard<std::mutex> hold(parsedLock);
    auto it = parsedFiles.find(file);
    if (it != parsedFiles.end() && (it->second.source == text || it->second.xml->text == *text)) {
      it->second.source = text;
      return it->second.xml;
    }
  }
  auto read = std::make_shared<TSettledXml>();
  read->text = *text;
  read->parsed = read->doc.load_string(read->text.c_str());
  std::lock_guard<std::mutex> hold(parsedLock);
  if (parsedFiles.size() >= kMaxKeptFiles) parsedFiles.clear();
  parsedFiles[file] = TParsed{text, read};
  return read;
}

}  // namespace qv
