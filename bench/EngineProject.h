// A benchmark's scratch project on an engine's test server with a manager
// connected to it (no settings read), made on first use and kept for the
// program, one kind of project a program; nullptr, the benchmark skipped
// with a message, when that engine's server is absent.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"

namespace qv::bench {

struct EngineProject {
  std::unique_ptr<testing::ScratchProject> scratch;
  std::unique_ptr<TDBManager> dbm;
};

// `fill` makes the project's tables and rows before the manager connects.
inline EngineProject* EngineProjectFor(const std::string& dbType, benchmark::State& state, bool remoteOpen,
                                       const std::function<void(testing::ScratchProject&)>& fill) {
  static std::map<std::string, std::unique_ptr<EngineProject>> projects;
  auto& slot = projects[dbType];
  if (!slot) {
    if (!testing::TestServerAvailable(dbType)) {
      state.SkipWithError((dbType + " test server is not running").c_str());
      return nullptr;
    }
    slot = std::make_unique<EngineProject>();
    slot->scratch = std::make_unique<testing::ScratchProject>(dbType);
    fill(*slot->scratch);
    slot->dbm = slot->scratch->Manager(remoteOpen, false);
  }
  return slot.get();
}

}  // namespace qv::bench
