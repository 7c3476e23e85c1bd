// The trace and error-log writer of one call (TGeneralFunctions::DoDebug).
// Msg writes trace lines while tracing is on; Log writes error-log lines
// outside service mode. Neither ever fails its caller: a file that cannot be
// written loses the line. Not safe for concurrent use (one per call); not
// copyable, because Msg is bound to its object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/uStringList.h"

namespace qv {

class TDoDebug;

// The type of TDoDebug::Msg: a std::function that also knows whether it
// still holds the writer of the logger that set it, so that asking whether
// a line would go nowhere needs no look at the function's type. A copy
// keeps the mark with the writer; any other function put in clears it.
class TTraceEvent : public std::function<void(const std::string&)> {
  using Base = std::function<void(const std::string&)>;

 public:
  TTraceEvent() = default;
  TTraceEvent(const TTraceEvent&) = default;
  TTraceEvent& operator=(const TTraceEvent&) = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TTraceEvent>>>
  TTraceEvent(F&& f) : Base(std::forward<F>(f)) {}
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TTraceEvent>>>
  TTraceEvent& operator=(F&& f) {
    Base::operator=(std::forward<F>(f));
    owner_ = nullptr;
    return *this;
  }
  void swap(TTraceEvent& other) noexcept {
    Base::swap(other);
    std::swap(owner_, other.owner_);
  }

 private:
  friend class TDoDebug;
  const TDoDebug* owner_ = nullptr;  // whose own writer this holds; null for any other
};

class TDoDebug {
 public:
  TDoDebug();
  TDoDebug(const TDoDebug&) = delete;
  TDoDebug& operator=(const TDoDebug&) = delete;

  // Writes one trace line while tracing is on and does nothing otherwise: the
  // line is appended to `filename` (opened and closed per line) when
  // bWriteFlag is on and kept in `tracefile` when writelog is on. An empty text
  // writes an empty line. Always assigned, so it may be handed on as the trace
  // event of other objects while this logger lives. Never raises.
  // Bounded, so that no caller fills the disk with traces: a trace file
  // takes kMaxFileBytes, then one line saying it was cut; a file whose
  // folder holds kMaxFolderBytes of files already is not written at all (the
  // folder is the user's or the session's; aged files leave room again).
  // The kept lines stop at kMaxFileBytes too.
  TTraceEvent Msg;
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr uintmax_t kMaxFolderBytes = 32u << 20;
  // True when the files directly in `folder` hold kMaxFolderBytes or more:
  // a file of traced lines is then not written there. Never raises.
  static bool FolderFull(const std::string& folder);
  // The line that ends a trace cut at kMaxFileBytes (without a line end).
  static std::string CutLine();

  // Writes one error-log line; nothing in service mode. Outside it the line is
  // kept in `tracefile` when writelog is on and appended to Qvp_logfname,
  // which is created when missing; a line that starts with ">>" gets an empty
  // line before it. Never raises.
  void Log(const std::string& text);

  // Writes the parts as one trace line; builds nothing while tracing is off.
  template <class... Parts>
  void MsgParts(const Parts&... parts) {
    if (!active_) return;
    std::string line;
    ((line += parts), ...);
    Msg(line);
  }

  bool Active() const { return active_; }
  // True when a trace line would go nowhere: tracing is off and Msg is still
  // this logger's own writer, so a caller need not build the line.
  bool Quiet() const { return !active_ && Msg.owner_ == this; }
  // True when Msg writes a line somewhere: a caller builds one only then.
  bool Writes() const { return Msg && !Quiet(); }
  // Msg of `text`, the line built only when it Writes().
  void Line(std::string_view text) {
    if (Writes()) Msg(std::string(text));
  }
  void SetActive(bool on) { active_ = on; }

  // While held, trace lines wait in memory (the first kHeldBytes of them)
  // instead of going to the file, so that a call's trace file and its folder
  // are made only once the caller has been checked.
  void Hold() { held_ = true; }
  bool Held() const { return held_; }
  // Ends the hold: makes the trace file's folder when missing, writes the
  // waiting lines there and traces straight on. Never raises.
  void Release();
  static constexpr size_t kHeldBytes = kMaxFileBytes;

  std::string filename = "tracemsg.txt";  // the trace file
  bool isservice = false;                 // service mode: Log writes nothing
  bool bWriteFlag = true;                 // trace lines go to the file
  bool writelog = false;                  // lines are also kept in tracefile
  TStringList tracefile;                  // the kept lines
  std::string debugcomp;                  // component named in error traces
  std::string Qvp_logfname;               // the error-log file

 private:
  void WriteMsg(const std::string& text);
  // Msg's first value: the writer of this logger.
  struct TOwnWriter {
    TDoDebug* self;
    void operator()(const std::string& text) const { self->WriteMsg(text); }
  };
  // Appends `text` to the trace file as far as its bounds allow.
  void AppendBounded(const std::string& text);
  bool active_ = false;
  std::string boundedFile_;  // the trace file the counts below are of
  size_t fileBytes_ = 0;     // written to it by this logger
  bool fileClosed_ = false;  // its bound was reached, or its folder's
  size_t keptBytes_ = 0;
  bool held_ = false;
  std::string heldLines_;
};

}  // namespace qv
