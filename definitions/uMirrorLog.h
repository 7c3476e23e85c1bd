// TMirrorLog: the log file of one definition-table mirror, in the services'
// folder, named from a base name ("iviewtbl_service"), "_", the call's
// unique time stamp and ".txt", so that concurrent calls never share one.
// It exists only while the call traces, and only when a line was written to
// it: one left empty is removed with the log. A file that cannot be made
// after a bounded number of names is given up and its lines are dropped.
// One call's object on its thread; not copyable.
#pragma once

#include <fstream>
#include <string>

namespace qv {

class TGeneralFunctions;

class TMirrorLog {
 public:
  // Opens the file when gf's trace is on (gf borrowed, it outlives the log).
  // Each failed name is traced, its message kept in OpenError, and the next
  // name is the base name with a counter appended. Never raises.
  TMirrorLog(TGeneralFunctions& gf, std::string baseName);
  // Closes the file; removes it when no line was written.
  ~TMirrorLog();
  TMirrorLog(const TMirrorLog&) = delete;
  TMirrorLog& operator=(const TMirrorLog&) = delete;

  // Appends one line when the file is open; nothing otherwise. Never raises.
  void Line(const std::string& text);
  bool IsOpen() const { return file_.is_open(); }
  // The file's path ("" when none was opened).
  const std::string& Path() const { return path_; }
  // The failure of the last name tried ("" when the first name opened).
  const std::string& OpenError() const { return openError_; }

  static constexpr int kNames = 5;

 private:
  std::ofstream file_;
  std::string path_;
  std::string openError_;
  bool written_ = false;
};

}  // namespace qv
