// A failed call's line in the host's log (OperatorLog: the standard error of
// qvhost, which its operator keeps beside the access log). Safe across
// threads: each line is one write.
#pragma once

#include <chrono>
#include <string>

namespace qv {

// One failed call as the host's log shows it.
struct TFailureLine {
  std::string service;    // the service library, e.g. "NexoIViewRest"
  std::string operation;  // the operation as the call's state names it
  std::string project;
  std::string user;
  std::string message;  // the client's text
  std::string detail;   // the operator's detail; may be empty
};

// The line for `failure` at `when` (UTC), ending in "\n"; control characters
// of its texts are written as \xHH, so that one failure is one line, and each
// text is cut (after 200 characters of a name, 2000 of the error and of the
// cause, followed by "... (<length> bytes)"), so that the line stays short
// whatever the caller sent.
std::string FormatFailureLine(const TFailureLine& failure, std::chrono::system_clock::time_point when);

// Writes the line for `failure`, stamped now, to the host's log. Never raises.
void WriteFailureLine(const TFailureLine& failure);

class TGeneralFunctions;
// Writes the line of a call of `service` that failed with `message`: its
// operation, project and user from the call's state `gf` (null before the
// project opened), its detail from the exception being handled. Only in
// service mode (always when `gf` is null); call it only inside a handler.
void WriteCallFailure(const std::string& service, const TGeneralFunctions* gf, const std::string& operation,
                      const std::string& message);
// The same for a call refused without an exception (a refused session or
// login answered as such): `detail` is the cause, "" when the message says
// it all. Never raises.
void WriteCallRefusal(const std::string& service, const TGeneralFunctions* gf, const std::string& operation,
                      const std::string& message, const std::string& detail = "");

}  // namespace qv
