// TNexoIViewREST: the report service's REST interface. Each operation method
// runs one new worker (TNexoIViewObj) and answers its result; the class keeps
// no state, so the REST server makes an instance per call; calls on other
// threads share nothing through it. Beside it,
// NexoIView names the worker's public methods as an invokable interface that
// no dispatcher serves.
#pragma once

#include <string>

#include "platform/rest/RestServer.h"

namespace qv {

using rest::Json;

class TNexoIViewREST {
 public:
  // Test methods (GET): the value, and the value reversed (by character).
  std::string EchoString(const std::string& Value);
  std::string ReverseString(const std::string& Value);
  // POST operations. updateGetIView alone answers {"Exception":"<message>"}
  // for a failure that leaves the worker; the others let the REST server answer it.
  rest::RestAnswer updateGetIView(const Json& S);
  rest::RestAnswer updateGetLView(const Json& S);
  // The report's parameters, and the dependent ones recomputed.
  Json updateGetParams(const Json& S);
  Json updateGetDependParamsValues(const Json& S);
  std::string updatePOSTAvailable(const std::string& s);
  // Published report API: answered bare to its callers; never raise.
  Json updateGetReportParams(const Json& S);
  rest::RestAnswer updateGetReport(const Json& S);
};

// The REST server of the service, built once, then only read.
const rest::RestServer& NexoIViewServer();

// Registers NexoIView with the invoke registry (empty namespace, no class).
void RegisterNexoIView();

}  // namespace qv
