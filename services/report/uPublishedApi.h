// The pieces of the published report API that need no call: the token rule,
// the line-break removal of its answers and the renaming of one member of a
// JSON object. Free functions; safe across threads.
#pragma once

#include <string>

#include "foundation/uJson.h"

namespace qv {

// True when token is the MD5 digest (hexadecimal, any letter case) of
// seed + the shared number + seed. Callers trim both first. The comparison
// takes the same time wherever the texts differ.
bool TokenMatchesSeed(const std::string& token, const std::string& seed);
// The same under a given shared number.
bool TokenMatchesSeed(const std::string& token, const std::string& seed, const std::string& number);

// Every CR LF, then every LF, then every CR turned into one blank.
std::string FlattenLineBreaks(const std::string& text);
// The text without any CR or LF.
std::string RemoveLineBreaks(const std::string& text);

// The JSON text of j with the values of token, seed, user key and
// passwords masked: the form in which requests reach traces and logs.
std::string MaskedJsonText(const qv::Json& j);

// The JSON text of obj with member oldName (exact case) standing under
// newName at the same place; obj itself is left unchanged.
std::string RenameJSONKey(const qv::Json& obj, const std::string& oldName,
                          const std::string& newName);

}  // namespace qv
