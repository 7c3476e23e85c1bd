// The report service's own settings, read from the server's qvprops.xml (in
// the services' folder) when the service starts: the limits within which
// request bodies and the XML texts they carry are read, how long the files
// calls leave in the user folders are kept, and how much of an answer the
// API log keeps. Read once, then only read
// (safe across threads).
#pragma once

#include "base/uJson.h"
#include "base/uXmlRead.h"

namespace qv {

struct TReportServiceSettings {
  JsonLimits json;           // maxrequestbytes, maxjsondepth, maxjsonmembers
  XmlLimits xml;             // maxxmlbytes, maxxmldepth
  int perCallFileHours = 24;  // percallfilehours; 0 keeps them
  // apilogresponsebytes: a longer answer is logged as its length and its
  // first bytes.
  size_t apiLogResponseBytes = 65536;
};

// The settings of `props` (a qvprops.xml document); a setting that is
// missing or no whole number above 0 keeps its default.
TReportServiceSettings ReportServiceSettingsOf(const pugi::xml_document& props);

// Reads them from the services' folder (defaults when the file cannot be
// read) and makes them the service's; also sets the request XML limits and
// the API log's answer limit.
void LoadReportServiceSettings();
// The service's settings (the defaults until LoadReportServiceSettings).
const TReportServiceSettings& ReportServiceSettings();

}  // namespace qv
