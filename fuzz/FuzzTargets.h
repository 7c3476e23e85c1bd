// The fuzz entry points: each takes any bytes as one outside input of the
// service and must return without a crash, a hang or a leak whatever they
// are. FuzzDriver.cpp runs them on files or on mutations of seeds; built
// with libFuzzer (QV_LIBFUZZER) each becomes a fuzzer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

struct NamedTarget {
  std::string_view name;
  Target run;
  std::string_view seed;  // a well-formed input to start mutating from
  bool servers = false;   // runs against the test servers (and is slower)
};

// A REST request body as the report service reads it: the REST layer's
// reading within its limits, then the request document, the traced form and
// the members the operations read.
int ReportRequest(const uint8_t* data, size_t size);
// A SOAP envelope as the SOAP layer reads it.
int SoapEnvelope(const uint8_t* data, size_t size);
// An XML text of a request within the limits, and its masked copy.
int RequestXml(const uint8_t* data, size_t size);
// Any text through the secret masking of the logs.
int MaskedText(const uint8_t* data, size_t size);
// A request to the form service (FormRequest) or the action service
// (ActionRequest) as its worker reads it: an operation's name, a line end,
// its request XML and, after a form feed, the structure XML, sent in the
// client's envelope through that operation on a test project with a valid
// session, whose key "$KEY$" stands for.
int FormRequest(const uint8_t* data, size_t size);
int ActionRequest(const uint8_t* data, size_t size);

// Every entry point, with its seed.
const NamedTarget* Targets(size_t& count);

}  // namespace qv::fuzz
