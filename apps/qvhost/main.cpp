// qvhost: serves service libraries over HTTP. Each library is mounted at
// "/<Name>/" and "/<Name>.dll/"; SIGTERM or SIGINT stops it cleanly.
#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "apps/qvhost/AccessLog.h"
#include "apps/qvhost/ExtensionLibrary.h"
#include "apps/qvhost/ExtensionRequestHandler.h"
#include "apps/qvhost/HostMemory.h"
#include "apps/qvhost/HostServer.h"
#include "apps/qvhost/HostSettings.h"
#include "apps/qvhost/ListenSocket.h"

namespace {

// Runs every library's TerminateExtension at once, each on a thread of its
// own; true when all have ended by `stopBy` with every request finished.
// Those threads are joined once all have ended (the process's exit must not
// run under one that is still ending); threads still stopping then are left
// to the process's end.
bool TerminateAll(const std::vector<std::unique_ptr<qv::host::ExtensionLibrary>>& libraries,
                  std::chrono::steady_clock::time_point stopBy) {
  struct Stopping {
    std::mutex lock;
    std::condition_variable ended;
    size_t left = 0;
    bool finished = true;
  };
  auto stopping = std::make_shared<Stopping>();
  stopping->left = libraries.size();
  std::vector<std::thread> threads;
  for (const auto& library : libraries) {
    threads.emplace_back([stopping, library = library.get()] {
      const bool finished = library->Terminate();
      std::lock_guard<std::mutex> hold(stopping->lock);
      stopping->finished = stopping->finished && finished;
      --stopping->left;
      stopping->ended.notify_all();
    });
  }
  std::unique_lock<std::mutex> hold(stopping->lock);
  const bool ended = stopping->ended.wait_until(hold, stopBy, [&] { return stopping->left == 0; });
  const bool finished = ended && stopping->finished;
  hold.unlock();
  for (std::thread& thread : threads) {
    if (ended) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  return finished;
}

int Serve(const qv::host::HostSettings& settings, const sigset_t& stopSignals) {
  // The port first: a host that cannot have it must not start the services.
  Poco::Net::ServerSocket socket = qv::host::ListenExclusively(settings.listenHost, settings.listenPort);
  std::vector<std::unique_ptr<qv::host::ExtensionLibrary>> libraries;
  for (const std::string& path : settings.extensions) {
    libraries.push_back(std::make_unique<qv::host::ExtensionLibrary>(path, settings.servicesDir));
  }
  qv::host::AccessLog log(stdout);

  auto* params = new Poco::Net::HTTPServerParams;
  params->setTimeout(Poco::Timespan(settings.readTimeout.count() * 1000));
  params->setKeepAlive(true);
  qv::host::HostServerSettings limits;
  limits.requestTimeout = settings.requestTimeout;
  limits.minBytesPerSecond = settings.minRequestRate;
  limits.maxBodyBytes = settings.maxBodyBytes;
  limits.threads = qv::host::kRequestThreads;
  limits.maxPerClient = settings.maxConnectionsPerClient;
  limits.reserve = settings.reserve;
  limits.answerBound = {settings.answerTimeout, settings.minAnswerRate};
  // Each service's requests wait in the host for one of its places.
  qv::host::ServiceLanes lanes;
  std::vector<std::string> names;
  for (const auto& library : libraries) {
    names.push_back(library->Name());
    lanes.places.push_back(library->RequestPlaces());
  }
  lanes.serviceOf = [names](std::string_view target) {
    return qv::host::MountIndexOfTarget(target, names).value_or(qv::host::ServiceLanes::kNone);
  };
  qv::host::HostServer server(
      socket, limits,
      new qv::host::ExtensionRequestHandlerFactory(libraries, settings.maxBodyBytes, log, settings.trimAfterBytes),
      params, std::move(lanes));
  server.Start();
  std::printf("qvhost listening on %s\n", socket.address().toString().c_str());
  for (const auto& library : libraries) std::printf("qvhost serves /%s/\n", library->Name().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  log.Flush();
  std::printf("qvhost stopping on signal %d\n", signal);
  std::fflush(stdout);
  server.Stop();  // no new connections; requests being served go on
  // The services stop side by side, the whole stop within its bound: a call
  // that waits on a silent database holds it no longer than that.
  const auto stopBy = std::chrono::steady_clock::now() + settings.stopTimeout;
  bool finished = TerminateAll(libraries, stopBy);
  // With every call finished this only waits for answers being written (each
  // within its own bound); with calls still running it does not wait.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopBy - std::chrono::steady_clock::now());
  finished = server.Join(finished ? std::max(left, std::chrono::milliseconds(1000)) : std::chrono::milliseconds(0)) &&
             finished;
  // The calls still running are answered as failed before the process ends under them.
  if (!finished) server.AnswerUnfinished();
  log.Flush();
  std::printf("qvhost stopped%s\n", finished ? "" : " with requests still running");
  std::fflush(stdout);
  if (!finished) _exit(1);  // stuck threads would block the destructors
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by sigwait alone: block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << qv::host::HostUsage() << "\n";
      return 0;
    }
  }
  try {
    const qv::host::HostSettings settings =
        qv::host::ParseHostSettings(std::vector<std::string>(argv + 1, argv + argc));
    qv::host::SetUpAllocator(settings.mallocArenas);
    return Serve(settings, stopSignals);
  } catch (const Poco::Exception& e) {
    std::cerr << "qvhost: " << e.displayText() << "\n";  // its what() holds only the class name
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "qvhost: " << e.what() << "\n";
    return 2;
  }
}
