// Test support: a qvhost process serving the test service on a free port,
// with its output in a file, and small HTTP and SOAP helpers to talk to it.
// One object per test; not shared between threads (the helpers are).
// Each test program compiles HostProcess.cpp itself, with QV_QVHOST_PATH and
// QV_TEST_SERVICE_PATH naming its programs (qv_program_paths).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qv::host::testing {

// Where a host's standard output and error go: a file that Output() reads,
// or a pipe whose reading is the test's (a reader that stalls is the test's
// too).
enum class HostOutput { File, Pipe };

class HostProcess {
 public:
  // Starts qvhost with the test service and `extraArgs`; leaves Port() 0 when
  // it does not come up, which fails the test (ADD_FAILURE) unless
  // `mayFail`: then WaitExit tells how it ended.
  explicit HostProcess(const std::vector<std::string>& extraArgs = {}, bool mayFail = false,
                       HostOutput output = HostOutput::File);
  // Kills the process when it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  int Port() const { return port_; }
  // The process id; -1 when it did not start.
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status once the process ends within `timeout`, else -1.
  int WaitExit(std::chrono::milliseconds timeout);
  // What the process has written so far (start-up lines and access log);
  // with a pipe, only its start-up lines, up to the one naming its port.
  std::string Output() const;
  // With a pipe: its end to read the rest from, and its end to write to, as
  // another writer of the same pipe does (-1 without a pipe). Both are closed
  // with the object.
  int OutputReader() const { return pipe_[0]; }
  int OutputWriter() const { return pipe_[1]; }

 private:
  // True once the process has ended: its status is kept and pid_ cleared.
  bool Reaped();
  pid_t pid_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;  // once reaped
  std::string logPath_;
  int pipe_[2] = {-1, -1};
  std::string startup_;  // what was read of the pipe
};

// A connection from loopback address `source` (127.x.y.z) to the host at
// `port` of 127.0.0.1, as a client of that address opens it; from an IPv6
// `source` (one the test has given this machine) to [::1]:`port`; -1 when it
// fails. A `receiveBuffer` above 0 is the size of its receive buffer.
int ConnectFrom(const std::string& source, int port, int receiveBuffer = 0);

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names as sent
  std::vector<std::pair<std::string, std::string>> headerFields;  // every field in order, repeats included

  // How many fields of `name` (in any case) the answer carried.
  int Count(const std::string& name) const;
};

// One request on a new connection to 127.0.0.1:port.
HttpAnswer Http(int port, const std::string& method, const std::string& path, const std::string& body = "",
                const std::map<std::string, std::string>& headers = {});

// The namespace of the test service's interface.
inline const std::string kEchoNamespace = "urn:uQvEcho-QvEcho";

// An rpc/encoded request envelope as existing clients write it: each value
// XML-escaped, typed xsd:string; the operation in `nameSpace`.
std::string SoapRequest(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params,
                        const std::string& nameSpace = kEchoNamespace);

// A SOAP POST as existing clients send it (SOAPAction header) to interface
// `interfaceName` of the service mounted at `mount`; by default the test service's.
HttpAnswer SoapPost(int port, const std::string& operation, const std::string& envelope,
                    const std::string& mount = "/QvTestService.dll", const std::string& interfaceName = "QvEcho",
                    const std::string& nameSpace = kEchoNamespace);

// Every envelope posted at once, one client thread each, released together;
// the SoapResult of each answer, in the envelopes' order.
std::vector<std::string> SoapPostAtOnce(int port, const std::string& operation, const std::vector<std::string>& envelopes,
                                        const std::string& mount, const std::string& interfaceName,
                                        const std::string& nameSpace);
// The same, client c posting to the host at ports[c % ports.size()].
std::vector<std::string> SoapPostAtOnce(const std::vector<int>& ports, const std::string& operation,
                                        const std::vector<std::string>& envelopes, const std::string& mount,
                                        const std::string& interfaceName, const std::string& nameSpace);

// The "return" text of an answer envelope, or the faultstring prefixed by
// "FAULT:"; "UNREADABLE" when the answer is no envelope.
std::string SoapResult(const std::string& answer);

}  // namespace qv::host::testing
