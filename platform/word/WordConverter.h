// qv::word::Converter: the office converter that lays Word documents out as
// PDF (for printing) and reads Word 97-2003 files into .docx: Debian's
// headless LibreOffice (`soffice`, package libreoffice-writer-nogui).
//
// Its start-up costs far more than a conversion, so a host keeps one
// converter running in its listener mode, spoken to through a small client
// of its own (Debian's /usr/bin/python3 with python3-uno) over a socket pair:
// no shell runs, the office has a profile folder of its own in the system's
// temporary folder (removed when it stops), and every conversion has
// a time limit, after which the converter is stopped and the next conversion
// starts a new one. When the host process ends, the client sees its socket
// close and stops the office.
//
// Safe across threads: conversions take turns on the one converter.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>

namespace qv::word {

// The converter program (QV_WORD_CONVERTER, a name on PATH or a path);
// "soffice" when not set.
std::string ConverterProgram();
void SetConverterProgram(std::string program);
// The time limit of one conversion and of the converter's start, in seconds
// (QV_WORD_CONVERT_SECONDS); 120 when not set or not a positive number.
int ConverterSeconds();
void SetConverterSeconds(int seconds);

class Converter {
 public:
  // The host's converter, started on its first conversion.
  static Converter& Host();
  Converter() = default;
  // Stops the converter.
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Lays the .docx file `docx` out and writes it as the PDF file `pdf`;
  // answers its number of pages. `shownName` is the name messages show.
  // Raises QvException naming the converter when it is not installed,
  // cannot start, fails or passes its time limit; no PDF file is left then.
  int ToPdf(const std::string& docx, const std::string& pdf, const std::string& shownName);
  // Reads the Word 97-2003 document `doc` and writes it as the .docx file
  // `docx`. Raises as ToPdf does, also for a file that is no Word 97-2003
  // document.
  void ToDocx(const std::string& doc, const std::string& docx, const std::string& shownName);
  // Stops the running converter, if any; the next conversion starts one.
  void Stop();

  // How many times a converter was started, and conversions were asked of
  // it, since the process began.
  int Starts() const;
  int Conversions() const;

 private:
  // Runs one conversion ("pdf" or "docx"); answers the client's reply text.
  std::string Convert(const char* kind, const std::string& source, const std::string& target,
                      const std::string& shownName);
  void Start();
  void StopLocked();
  // The next line of the client within `seconds`; raises when it ends or
  // passes the limit (the converter is stopped then).
  std::string ReadLine(int seconds, const std::string& doing);

  mutable std::mutex mutex_;
  pid_t client_ = -1;
  pid_t office_ = -1;
  int socket_ = -1;
  std::string received_;  // bytes read past the last line
  std::string profile_;   // the office's profile folder
  std::string program_;   // the program of the running converter
  int starts_ = 0;
  int conversions_ = 0;
};

// The .docx form of the Word 97-2003 file `doc`, converted by the host's
// converter and kept beside it as "<doc>.<digest of its bytes>.docx", so
// that it is converted again only when the file changes (older conversions
// of it are removed then). Raises QvException naming `shownName` when it
// cannot be read or converted.
std::string ConvertedDocx(const std::string& doc, const std::string& shownName);

}  // namespace qv::word
