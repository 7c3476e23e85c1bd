// The request XML limits of a service, read from the server's qvprops.xml
// when the service starts, and the whole-number reading of such settings.
// Free functions; safe across threads.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "base/uXmlRead.h"

namespace qv {

// The whole number of setting `name` of `props` (a qvprops.xml document)
// into `value`; false, with `value` unchanged, when the setting is missing,
// no whole number, below 1 (below 0 when `zeroAllowed`) or above 2^40.
bool ServerPropsNumber(const pugi::xml_document& props, const char* name, long long& value, bool zeroAllowed = false);

// The limits of `props`: maxxmlbytes and maxxmldepth, each kept at its
// default where ServerPropsNumber finds no value.
XmlLimits RequestXmlLimitsOf(const pugi::xml_document& props);

// Makes the limits of the services' qvprops.xml the process's request XML
// limits (the defaults when the file cannot be read), for the SOAP envelopes
// and the XML texts inside requests.
void LoadRequestXmlLimits();

}  // namespace qv
