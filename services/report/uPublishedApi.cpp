#include "services/report/uPublishedApi.h"

#include "foundation/uAPILogger.h"
#include "foundation/uSecrets.h"
#include "foundation/uMD5.h"
#include "foundation/uSettings.h"
#include "base/uStrUtils.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionKey.h"

namespace qv {

std::string PublishedApiNumber() {
  const std::string configured = Trim(ServerPropsSetting(*ReadServerProps(), kPublishedApiNumberSetting));
  return configured.empty() ? Trim(PublishedApiTokenNumber()) : configured;
}

bool TokenMatchesSeed(const std::string& token, const std::string& seed, const std::string& number) {
  std::shared_ptr<IMD5> digest = NewMD5Digest();
  digest->Update(seed + number + seed);
  return SameSecret(UpperCase(token), digest->AsString());
}

std::string FlattenLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += c == '\r' || c == '\n' ? ' ' : c;
    }
  }
  return out;
}

std::string RemoveLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string RenameJSONKey(const qv::Json& obj, const std::string& oldName,
                          const std::string& newName) {
  qv::Json renamed = qv::Json::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) renamed[it.key() == oldName ? newName : it.key()] = it.value();
  return renamed.dump(-1, ' ', false, qv::Json::error_handler_t::replace);
}

}  // namespace qv
