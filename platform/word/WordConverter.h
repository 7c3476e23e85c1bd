// qv::word::Converter: the office converters that lay Word documents out as
// PDF (for printing) and read Word 97-2003 files into .docx: Debian's
// headless LibreOffice (`soffice`, package libreoffice-writer-nogui).
//
// An office's start-up costs far more than a conversion, so a host keeps a
// few offices running in their listener mode, started as conversions need
// them, up to a setting (QV_WORD_CONVERTERS), so that one slow document holds
// up one of them only. Each is spoken to through a small client of its own
// (Debian's /usr/bin/python3 with python3-uno) over a socket pair: no shell
// runs, the office has a profile folder of its own in the system's temporary
// folder, and every conversion has a time limit, after which that office is
// stopped. An office that has died (a crash, the out-of-memory killer) is
// seen by its client and by the host: the conversion in flight fails, and the
// next one starts a new office. The office, its profile folder and its pipe
// sockets go whenever its client ends, however the client or the host ends
// (see WordConverterClient.h).
//
// Failures raise QvException whose message the client may be shown (the
// document's name, never the office's words) and whose detail holds the
// office's own words for the operator's log.
//
// Safe across threads: each conversion has an office to itself.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::word {

// The converter program (QV_WORD_CONVERTER, a name on PATH or a path);
// "soffice" when not set.
std::string ConverterProgram();
void SetConverterProgram(std::string program);
// The time limit of one conversion and of an office's start, in seconds
// (QV_WORD_CONVERT_SECONDS); 120 when not set or not a positive number.
int ConverterSeconds();
void SetConverterSeconds(int seconds);
// How many offices a host keeps at most (QV_WORD_CONVERTERS); 2 when not set
// or not a positive number.
int ConverterCount();
// The text of a /proc file; "" when the process it describes has ended, also
// when it ends while the file is read (the read fails with ESRCH then).
std::string ProcFileText(const std::string& file);

class Converter {
 public:
  // The host's converter, whose offices start on the conversions that need
  // them.
  static Converter& Host();
  // A converter of at most `most` offices; 0: as many as ConverterCount()
  // says at each conversion.
  explicit Converter(int most = 0);
  // Stops every office.
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Lays the .docx file `docx` out and writes it as the PDF file `pdf`;
  // answers its number of pages. `shownName` is the name messages show.
  // Raises QvException when the converter is not installed, cannot start,
  // fails or passes its time limit; no PDF file is left then. A conversion
  // waits while every office is busy.
  int ToPdf(const std::string& docx, const std::string& pdf, const std::string& shownName);
  // Reads the Word 97-2003 document `doc` and writes it as the .docx file
  // `docx`. Raises as ToPdf does, also for a file that is no Word 97-2003
  // document.
  void ToDocx(const std::string& doc, const std::string& docx, const std::string& shownName);
  // Stops every running office (waiting for the conversions in flight); the
  // next conversion starts one.
  void Stop();

  // How many times an office was started, and conversions were asked, since
  // the converter was made; how many offices run now.
  int Starts() const;
  int Conversions() const;
  int Running() const;

 private:
  class Office;  // one office and its client

  std::string Convert(const char* kind, const std::string& source, const std::string& target,
                      const std::string& shownName);
  // An idle office (a running one first), made when fewer than the limit
  // exist; waits while all are busy.
  Office& Take();
  void Give(Office& office);

  const int most_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Office>> offices_;
  std::vector<Office*> idle_;
};

// The .docx form of the Word 97-2003 file `doc`, converted by the host's
// converter and kept beside it as "<doc>.<digest of its bytes>.docx", so
// that it is converted again only when the file changes (older conversions
// of it are removed then). Raises QvException naming `shownName` when it
// cannot be read or converted.
std::string ConvertedDocx(const std::string& doc, const std::string& shownName);

}  // namespace qv::word
