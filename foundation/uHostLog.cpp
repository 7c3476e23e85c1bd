#include "foundation/uHostLog.h"

#include <cstdio>
#include <ctime>

#include "base/uQvException.h"
#include "base/uUtf8.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSecrets.h"

namespace qv {

namespace {

std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A caller chooses how large what he sends is: a line keeps at most this
// many characters of a name, of a message and of a detail.
constexpr size_t kNameChars = 200;
constexpr size_t kTextChars = 2000;

std::string Bounded(const std::string& text, size_t chars) {
  std::string head = Utf8Head(text, chars);
  if (head.size() < text.size()) head += "... (" + std::to_string(text.size()) + " bytes)";
  return head;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : OneLine(Bounded(text, kNameChars)); }

}  // namespace

std::string FormatFailureLine(const TFailureLine& failure, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + " failed call: service=" + OrDash(failure.service) +
                     " operation=\"" + OrDash(failure.operation) + "\" project=" + OrDash(failure.project) +
                     " user=" + OrDash(failure.user) + " error=\"" + OneLine(Bounded(failure.message, kTextChars)) +
                     "\"";
  if (!failure.detail.empty()) line += " cause=\"" + OneLine(Bounded(failure.detail, kTextChars)) + "\"";
  return line + "\n";
}

void WriteFailureLine(const TFailureLine& failure) {
  try {
    std::string line = FormatFailureLine(failure, std::chrono::system_clock::now());
    line.pop_back();
    OperatorLog(line);
  } catch (...) {
    // The log is the last resort: its own failures go nowhere.
  }
}

void WriteCallRefusal(const std::string& service, const TGeneralFunctions* gf, const std::string& operation,
                      const std::string& message, const std::string& detail) {
  if (gf && !gf->DoDebug.isservice) return;
  TFailureLine failure;
  failure.service = service;
  failure.operation = operation;
  if (gf) {
    failure.project = !gf->AppName.empty() ? gf->AppName : gf->connectionname;
    failure.user = gf->username;
  }
  failure.message = message;
  failure.detail = detail;
  WriteFailureLine(failure);
}

void WriteCallFailure(const std::string& service, const TGeneralFunctions* gf, const std::string& operation,
                      const std::string& message) {
  std::string detail = CurrentFailureDetail();
  // The failure's own text where the client was shown another (a database's
  // error text, a server path).
  if (const std::string original = CurrentFailureText(); original != message)
    detail = MaskSecrets(original) + (detail.empty() ? "" : "; " + detail);
  WriteCallRefusal(service, gf, operation, message, detail);
}

}  // namespace qv
