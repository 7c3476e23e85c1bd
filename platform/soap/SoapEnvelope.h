// Reading and writing SOAP 1.1 envelopes in rpc style: a call is the body's
// first element (the operation) with one child element per parameter; the
// answer is "<Operation>Response" holding a string "return". Pure functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {
struct XmlLimits;
}  // namespace qv

namespace qv::soap {

// One call as read from an envelope.
struct SoapCall {
  std::string operation;  // local name of the body's first element
  std::string nameSpace;  // its namespace URI, "" when none
  std::vector<std::pair<std::string, std::string>> params;  // local name, text

  // The text of the parameter named `name` (exact name first, then without
  // regard to case), or nullptr when the call has none.
  const std::string* Param(std::string_view name) const;
  std::string* Param(std::string_view name) { return const_cast<std::string*>(std::as_const(*this).Param(name)); }
};

enum class FaultCode { Client, Server };

// Reads the call of an envelope (UTF-8 or with a BOM, UTF-16). Parameter
// values are the element's text, entities resolved, whitespace kept.
// Throws QvException saying why when the text is no readable SOAP envelope.
SoapCall ReadSoapCall(std::string_view envelope);

// As ReadSoapCall, through the envelope's document whatever its form: what
// ReadSoapCall does with an envelope the plain reader declines.
SoapCall ReadSoapCallByDocument(std::string_view envelope, const XmlLimits& limits);

// The answer envelope of `operation` in namespace `nameSpace`.
std::string WriteSoapResponse(std::string_view nameSpace, std::string_view operation, std::string_view result);
// The same answer in `out`, in place of what it held, within its room when it has enough.
void WriteSoapResponse(std::string& out, std::string_view nameSpace, std::string_view operation,
                       std::string_view result);

// A SOAP 1.1 fault envelope.
std::string WriteSoapFault(FaultCode code, std::string_view faultString);

}  // namespace qv::soap
