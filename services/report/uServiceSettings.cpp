/*
 * Builds the settings from the properties document and keeps one copy for the whole service.
 * Loading fills a local value, passes the XML and log limits on to their own setters, and takes
 * the lock only to store the result.
 */
#include "services/report/uServiceSettings.h"

#include <mutex>

#include "foundation/uAPILogger.h"
#include "session/uNexoCommonObj.h"
#include "session/uRequestLimits.h"

namespace qv {

namespace {

std::mutex settingsMutex;
TReportServiceSettings current;

// When ServerPropsNumber answers false, value is left untouched, so the initializer in the
// settings struct serves as the default.
template <class Number>
void Take(const pugi::xml_document& props, const char* name, Number& value, bool zeroAllowed = false) {
  long long read = 0;
  if (ServerPropsNumber(props, name, read, zeroAllowed)) value = static_cast<Number>(read);
}

}  // namespace

TReportServiceSettings ReportServiceSettingsOf(const pugi::xml_document& props) {
  TReportServiceSettings s;
  Take(props, "maxrequestbytes", s.json.maxBytes);
  Take(props, "maxjsondepth", s.json.maxDepth);
  Take(props, "maxjsonmembers", s.json.maxMembers);
  s.xml = RequestXmlLimitsOf(props);
  // Zero is accepted for this setting alone, because 0 hours means the files are kept.
  Take(props, "percallfilehours", s.perCallFileHours, true);
  Take(props, "apilogresponsebytes", s.apiLogResponseBytes);
  return s;
}

void LoadReportServiceSettings() {
  // Starts at the defaults; a throw below skips the assignment, so no half-read settings are
  // stored.
  TReportServiceSettings read;
  try {
    read = ReportServiceSettingsOf(*ReadServerProps());
  } catch (const std::exception&) {
    // A qvprops.xml that does not parse fails every call on its own; the
    // service still starts, within the default limits.
  }
  SetRequestXmlLimits(read.xml);
  SetAPILogAnswerLimit(read.apiLogResponseBytes);
  std::lock_guard<std::mutex> lock(settingsMutex);
  current = read;
}

const TReportServiceSettings& ReportServiceSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return current;
}

}  // namespace qv
