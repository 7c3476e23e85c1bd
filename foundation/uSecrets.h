// The one list of secret names and the maskers that every writer of traces,
// logs, stored request texts and answers goes through. A value named as a
// secret is written "***": on a parsed document by the member's or node's
// own name (so escapes in the text cannot hide it), on text by a scan.
// Free functions; safe across threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/uJsonFwd.h"

namespace qv {

inline constexpr std::string_view kSecretMask = "***";

// True when `name` is one of the secret names (password, pwd, dbpwd,
// redispwd, seed, token, userauthkey, appsessionkey, authorization),
// compared without regard to case.
bool IsSecretName(std::string_view name);

// True when the header `name` carries a credential: it holds (any case)
// "auth", "key", "token", "secret", "passw", "pwd", "cookie", "credential"
// or "session" (Authorization, X-Api-Key, X-Auth-Token, Cookie ...).
bool IsCredentialHeader(std::string_view name);

// Every member of `value`, at any depth, named as a secret gets the mask;
// every other string is masked as text (it may hold XML or a query).
void MaskJsonSecrets(Json& value);
// The compact text of a masked copy of `value` (broken UTF-8 replaced).
std::string MaskedJsonText(const Json& value);

// Attributes and elements of `node` and below named as secrets get the mask
// (an element keeps no children); other values are masked as text.
void MaskXmlSecrets(pugi::xml_node node);
// A copy of `node` as the document element of a new document, masked.
std::unique_ptr<pugi::xml_document> MaskedXmlCopy(const pugi::xml_node& node);
// That copy as one line of XML, as the traces show a request (empty for no node).
std::string MaskedXmlText(const pugi::xml_node& node);

// The first `limit` bytes of the JSON text `jsonText`, masked member by
// member as MaskJsonSecrets masks a document: a member named as a secret
// written "***" whatever it holds, every other string masked as text. The text is read
// event by event and no further than the prefix needs, so a large answer
// costs what its first bytes cost; the prefix is cut back to a whole
// character. A text that is no JSON: its first bytes masked as text.
std::string MaskedJsonPrefix(std::string_view jsonText, size_t limit);

// `text` with the values of secret names masked, in JSON ("name":"v"), form
// and query ("name=v"), header ("Name: v"), XML attributes and elements.
// JSON escapes of plain characters are read first, so "p\u0061ssword" is
// found as well.
std::string MaskSecrets(std::string_view text);
// ValidUtf8(MaskSecrets(text)), read once. A text handed over is returned
// itself when it holds nothing to mask or mend (most answers): not copied.
std::string MaskSecretsAsValidUtf8(std::string_view text);
std::string MaskSecretsAsValidUtf8(std::string&& text);

}  // namespace qv
