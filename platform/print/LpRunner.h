// Running the CUPS client `lp` (and the few other programs the printing
// layer needs) without a shell: the arguments reach the program as they are,
// so no text of a document, a queue or a host can become a command. Free
// functions; safe across threads (each call runs its own process).
#pragma once

#include <string>
#include <vector>

namespace qv::print {

struct ProgramResult {
  int exitCode = -1;   // the program's exit status; -1 when a signal ended it
  std::string output;  // what it wrote to its standard output and error
};

// Runs argv[0] (found on PATH) with the arguments argv[1...], with an empty
// standard input and the process's environment, and waits for it. Raises
// QvException when the program cannot be started or has not ended after
// `timeoutMs` (it is killed then).
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs = 60000);

// One print job for lp.
struct LpJob {
  std::string server;       // "-h host[:port]"; "" for the client's default server
  std::string destination;  // "-d queue"; "" for the server's default destination
  bool raw = false;         // "-o raw": the bytes go to the printer unchanged
  std::string title;        // "-t title"; "" for lp's own
  std::string file;         // the file to print
  int copies = 1;           // "-n copies" above 1
  std::vector<std::string> options;  // "-o option" each
  std::string user;         // "-U user": the job's owner; "" for the process's user
};

// The lp arguments of `job`, in order.
std::vector<std::string> LpArguments(const LpJob& job);
// Queues `job` with lp and answers lp's reply ("request id is ..."). Raises
// QvException "The print was not queued: <lp's message>" when lp fails.
std::string SpoolWithLp(const LpJob& job);

}  // namespace qv::print
