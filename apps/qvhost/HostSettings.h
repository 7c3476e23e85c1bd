// The settings of qvhost, read from its command line. Plain record.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qv::host {

// The request threads of the host: above the services' 25 request threads.
inline constexpr int kRequestThreads = 64;

struct HostSettings {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;  // 0: any free port
  std::string servicesDir;  // default: the folder of the first extension
  std::vector<std::string> extensions;
  size_t maxBodyBytes = 64 * 1024 * 1024;
  std::chrono::milliseconds requestTimeout{10000};  // the whole request, head and body, ...
  size_t minRequestRate = 8192;                     // ... and as long again as its bytes take at this rate (bytes/s)
  std::chrono::milliseconds readTimeout{30000};     // a request thread's wait for a read
  std::chrono::milliseconds answerTimeout{10000};   // the client's time to take an answer, ...
  size_t minAnswerRate = 8192;                      // ... and as long again as its bytes take at this rate (bytes/s)
  std::chrono::milliseconds stopTimeout{120000};    // a stop's wait for the calls still running
  size_t maxConnectionsPerClient = 128;            // open connections of one client address
  size_t reserve = 8;                              // request threads one address may not take
  int mallocArenas = 4;                            // allocator arenas the threads share (0: the allocator's own bound)
  size_t trimAfterBytes = 1 << 20;                 // free memory goes back after answers this long (0: never)
};

// Reads `--listen ADDR:PORT`, `--services-dir DIR`, `--extension PATH`
// (repeatable), `--max-body-bytes N`, `--request-timeout-ms N` (or its
// older name `--header-timeout-ms`), `--min-request-rate N`,
// `--read-timeout-ms N`, `--answer-timeout-ms N`, `--min-answer-rate N`, `--stop-timeout-ms N`,
// `--max-connections-per-client N`, `--reserve N`,
// `--malloc-arenas N`, `--trim-after-bytes N` (each also as `--name=value`). Throws QvException with a usage text on
// anything else, on a bad value, or without an extension.
HostSettings ParseHostSettings(const std::vector<std::string>& args);

// The usage text.
std::string HostUsage();

}  // namespace qv::host
