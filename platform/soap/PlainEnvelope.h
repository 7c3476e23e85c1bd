// Reading a call from an envelope in the plain form clients write, in one
// pass over its text and without building its document: UTF-8 elements,
// attributes and text with the named and numeric character references. An
// envelope in any other form (comments, CDATA, a byte order mark, another
// encoding, a reference the parser would keep as it is, anything that does
// not parse) is declined, and the document reader reads it, so that every
// envelope reads as the document reader reads it. Pure functions; safe
// across threads.
#pragma once

#include <string_view>
#include "platform/soap/SoapEnvelope.h"

namespace qv::soap {

// Reads the call of `envelope` into `call` (empty before) when it is in the
// plain form, within `limits`, and names an operation in its Body. Answers
// false otherwise; `call` is then to be dropped.
bool ReadPlainSoapCall(std::string_view envelope, const XmlLimits& limits, SoapCall& call);

}  // namespace qv::soap
