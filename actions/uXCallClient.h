// The SOAP 1.1 client of the "xcall" task: the operation XCallMain(a) of the
// port "ServiceSoap" of the service "Service", document style, literal,
// UTF-8, found through the service's description (WSDL). Free function; safe
// across threads (each call has its own connections).
#pragma once

#include <string>

#include "expression/uExecuteApi.h"

namespace qv {

// Reads the description at `location`, sends `request` as the argument a of
// XCallMain to the port's address and answers XCallMainResult. Connect and
// read time-outs are those of `settings`. Raises QvException with the reason
// for an unreachable service, a description without that port or
// operation or whose port's address is on another host than `location`'s, a SOAP fault (its faultstring) or an answer that is no SOAP
// answer.
std::string CallXCallMain(const std::string& location, const std::string& request,
                          const THttpCallSettings& settings);

}  // namespace qv
