// The report service's own settings, read from the server's qvprops.xml (in
// the services' folder) when the service starts: the limits within which
// request bodies and the XML texts they carry are read, and how long the
// files calls leave in the user folders are kept. Read once, then only read
// (safe across threads).
#pragma once

#include "base/uJson.h"
#include "base/uXmlRead.h"

namespace qv {

struct TReportServiceSettings {
  JsonLimits json;           // maxrequestbytes, maxjsondepth, maxjsonmembers
  XmlLimits xml;             // maxxmlbytes, maxxmldepth
  int perCallFileHours = 24;  // percallfilehours; 0 keeps them
};

// The settings of `props` (a qvprops.xml document); a setting that is
// missing or no whole number above 0 keeps its default.
TReportServiceSettings ReportServiceSettingsOf(const pugi::xml_document& props);

// Reads them from the services' folder (defaults when the file cannot be
// read) and makes them the service's; also sets the request XML limits.
void LoadReportServiceSettings();
// The service's settings (the defaults until LoadReportServiceSettings).
const TReportServiceSettings& ReportServiceSettings();

}  // namespace qv
