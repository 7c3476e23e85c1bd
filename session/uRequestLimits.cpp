/*
 * Setting texts become range-checked numbers, which replace the default limits one by one before
 * the result is set for the whole process.
 */
#include "session/uRequestLimits.h"

#include <charconv>

#include "base/uStrUtils.h"
#include "session/uNexoCommonObj.h"

namespace qv {

bool ServerPropsNumber(const pugi::xml_document& props, const char* name, long long& value, bool zeroAllowed) {
  const std::string text = Trim(ServerPropsSetting(props, name));
  long long read = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  // Parsing stops at the first character that is no digit, so without the end check "10MB" would
  // pass as 10.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (read < (zeroAllowed ? 0 : 1) || read > (1LL << 40)) return false;
  value = read;
  return true;
}

XmlLimits RequestXmlLimitsOf(const pugi::xml_document& props) {
  XmlLimits limits;
  long long number = 0;
  if (ServerPropsNumber(props, "maxxmlbytes", number)) limits.maxBytes = static_cast<size_t>(number);
  // The reader lets through values up to 2^40, too large for an int, so a depth above 2^30 keeps
  // the default rather than being cut by the cast.
  if (ServerPropsNumber(props, "maxxmldepth", number) && number <= (1 << 30)) limits.maxDepth = static_cast<int>(number);
  return limits;
}

void LoadRequestXmlLimits() {
  XmlLimits limits;
  try {
    limits = RequestXmlLimitsOf(*ReadServerProps());
  } catch (const std::exception&) {
    // A qvprops.xml that does not parse fails every call on its own; the
    // service still starts, within the default limits.
  }
  SetRequestXmlLimits(limits);
}

}  // namespace qv
