// The pieces of the published report API that need no call: the token rule,
// the line-break removal of its answers and the renaming of one member of a
// JSON object. Free functions; safe across threads.
#pragma once

#include <string>

#include "base/uJson.h"
#include "foundation/uSecrets.h"

namespace qv {

// The setting of the server's qvprops.xml that holds the number the token
// clients share.
inline constexpr const char* kPublishedApiNumberSetting = "publishedapinumber";
// The shared number: the server's setting, else the environment's; "" while
// neither sets it (the API then answers that it is not configured).
std::string PublishedApiNumber();
// True when token is the MD5 digest (hexadecimal, any letter case) of
// seed + number + seed. Callers trim both first. The comparison takes the
// same time wherever the texts differ.
bool TokenMatchesSeed(const std::string& token, const std::string& seed, const std::string& number);

// Every CR LF, then every LF, then every CR turned into one blank.
std::string FlattenLineBreaks(const std::string& text);
// The text without any CR or LF.
std::string RemoveLineBreaks(const std::string& text);

// The JSON text of obj with member oldName (exact case) standing under
// newName at the same place; obj itself is left unchanged.
std::string RenameJSONKey(const qv::Json& obj, const std::string& oldName,
                          const std::string& newName);

}  // namespace qv
