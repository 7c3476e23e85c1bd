#include "apps/qvhost/AccessLog.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/uHex.h"

namespace qv::host {

namespace {

bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

// The place of the first byte at or after `i` that is written escaped (the
// text's size if none), sixteen bytes at a time where the processor reads
// them so: a target is mostly plain bytes.
size_t FirstEscaped(std::string_view text, size_t i) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes), _mm_cmpeq_epi8(bytes, del)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (const int at = _mm_movemask_epi8(found)) return i + static_cast<size_t>(__builtin_ctz(at));
  }
#endif
  while (i < text.size() && !Escaped(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

void AppendSafe(std::string& out, std::string_view text) {
  // Runs of plain bytes go in whole: most texts have none to escape.
  size_t from = 0;
  for (size_t i = FirstEscaped(text, 0); i < text.size(); i = FirstEscaped(text, from)) {
    out.append(text.substr(from, i - from));
    out += "\\x";
    AppendHexByte(out, static_cast<unsigned char>(text[i]));
    from = i + 1;
  }
  out.append(text.substr(from));
}

template <class Number>
void AppendNumber(std::string& out, Number value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// The stamp of the second this thread's last line was written in: the lines
// of one second share it, and formatting a time is most of a line's work.
struct TStamp {
  std::time_t seconds = -1;
  char text[40] = {};
  size_t size = 0;
};

std::string_view StampOf(std::time_t seconds) {
  thread_local TStamp kept;
  if (kept.seconds != seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    kept.size = std::strftime(kept.text, sizeof kept.text, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
    kept.seconds = seconds;
  }
  return {kept.text, kept.size};
}

// Appends the line FormatAccessLine writes to `line`.
void AppendAccessLine(std::string& line, const AccessEntry& entry, std::chrono::system_clock::time_point when) {
  const std::string_view stamp = StampOf(std::chrono::system_clock::to_time_t(when));
  AppendSafe(line, entry.remote);
  line += " - - ";
  line += stamp;
  line += " \"";
  AppendSafe(line, entry.method);
  line += ' ';
  AppendSafe(line, entry.target);
  line += ' ';
  AppendSafe(line, entry.version);
  line += "\" ";
  AppendNumber(line, entry.status);
  line += ' ';
  AppendNumber(line, entry.bytes);
  line += ' ';
  AppendNumber(line, entry.elapsed.count() / 1000);
  line += "ms\n";
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& entry, std::chrono::system_clock::time_point when) {
  std::string line;
  line.reserve(96 + entry.target.size());
  AppendAccessLine(line, entry, when);
  return line;
}

void WriteLinePieces(int fd, std::string_view lines, size_t pieceBytes) {
  while (!lines.empty()) {
    size_t end = lines.size();
    if (end > pieceBytes) {
      end = lines.rfind('\n', pieceBytes - 1);
      // A line longer than a piece goes out whole on its own.
      if (end == std::string_view::npos) end = lines.find('\n', pieceBytes);
      end = end == std::string_view::npos ? lines.size() : end + 1;
    }
    for (std::string_view piece = lines.substr(0, end); !piece.empty();) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      // A log that cannot be written must not stop the host.
      if (n <= 0) return;
      piece.remove_prefix(static_cast<size_t>(n));
    }
    lines.remove_prefix(end);
  }
}

AccessLog::AccessLog(std::FILE* out, std::chrono::milliseconds flushEvery, size_t batchBytes,
                     size_t maxWaitingBytes)
    : fd_(fileno(out)), flushEvery_(flushEvery), batchBytes_(batchBytes), maxWaitingBytes_(maxWaitingBytes) {
  // What stdio holds of the stream goes first: the lines bypass its buffer.
  std::fflush(out);
  pending_.reserve(batchBytes_);
  writing_.reserve(batchBytes_);
  flusher_ = std::thread([this] { FlushLoop(); });
}

AccessLog::~AccessLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  flusher_.join();
  WriteWaiting();
}

void AccessLog::Write(const AccessEntry& entry) {
  // Written into the thread's own room: a line per request would be an
  // allocation per request. A long target's room is not kept.
  thread_local std::string line;
  if (line.capacity() > 4096) std::string().swap(line);
  line.clear();
  AppendAccessLine(line, entry, std::chrono::system_clock::now());
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    if (pending_.size() + line.size() > maxWaitingBytes_) {
      ++dropped_;
      return;
    }
    pending_ += line;
    full = pending_.size() >= batchBytes_;
  }

  if (full) wake_.notify_one();
}

void AccessLog::Flush() { WriteWaiting(); }

void AccessLog::WriteWaiting() {
  std::lock_guard writing(writeMutex_);
  size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    // The requests go on filling the buffer the last batch left empty.
    writing_.swap(pending_);
    std::swap(dropped, dropped_);
  }
  // The dropped lines came after those that waited.
  if (dropped > 0)
    writing_ += "qvhost dropped " + std::to_string(dropped) + " access-log lines while the log was not read\n";
  WriteLinePieces(fd_, writing_);
  writing_.clear();
  // What a stalled reader made it grow to goes back.
  if (writing_.capacity() > 4 * batchBytes_) {
    writing_.shrink_to_fit();
    writing_.reserve(batchBytes_);
  }
}

void AccessLog::FlushLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, flushEvery_, [this] { return stopping_ || pending_.size() >= batchBytes_; });
    if (stopping_) break;
    if (pending_.empty() && dropped_ == 0) continue;
    lock.unlock();
    WriteWaiting();
    lock.lock();
  }
}

}  // namespace qv::host
