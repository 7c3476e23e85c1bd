#include "session/uKeyIdentity.h"

#include <charconv>
#include <mutex>
#include <unordered_map>

#include <openssl/evp.h>

#include "base/uBase64.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "session/uSessionKey.h"

namespace qv {

namespace {

void AddPart(std::string& out, std::string_view part) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, part.size()).ptr);
  out += ':';
  out += part;
}

// Room for the parts and their length prefixes, so that the text grows once.
size_t PartsSize(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size() + 22;
  return size;
}

// The schema part of dbuser with its "qvdef" suffix taken off, or put on.
std::string ToggledQvdef(const std::string& dbuser) {
  const size_t slash = dbuser.find('\\');
  const std::string schema = dbuser.substr(0, slash);
  const std::string rest = slash == std::string::npos ? std::string() : dbuser.substr(slash);
  const std::string lower = LowerCase(schema);
  if (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "qvdef") == 0)
    return schema.substr(0, schema.size() - 5) + rest;
  return schema + "qvdef" + rest;
}

std::string DigestOfTarget(pugi::xml_node entry, bool toggledQvdef) {
  std::string target;
  if (toggledQvdef) {
    const std::string toggled = ToggledQvdef(Trim(entry.child("dbuser").text().get()));
    target = ConnectionTargetText(entry, &toggled);
  } else {
    target = ConnectionTargetText(entry);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(target.data(), target.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw QvException("The key digest failed");
  return Base64Url(std::string_view(reinterpret_cast<char*>(digest), 16));
}

}  // namespace

std::string KeyProjectOf(pugi::xml_node entry, bool toggledQvdef) {
  // Every call names its entry, and the entries of a server are few: the
  // digest is kept by the texts it is made of, not made again per call.
  std::string texts = toggledQvdef ? "t" : "f";
  for (const char* name : {"db", "dbuser", "dbcon"}) {
    texts += entry.child(name).text().get();
    texts += '\0';
  }
  static std::mutex lock;
  static std::unordered_map<std::string, std::string> kept;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = kept.find(texts);
    if (it != kept.end()) return it->second;
  }
  std::string digest = DigestOfTarget(entry, toggledQvdef);
  std::lock_guard<std::mutex> hold(lock);
  if (kept.size() >= 256) kept.clear();  // entries a request named, not the server's
  kept.emplace(std::move(texts), digest);
  return digest;
}

std::string SessionKeyIdentity(std::string_view session, std::string_view user, std::string_view project) {
  std::string out;
  out.reserve(PartsSize({session, user, project}));
  AddPart(out, session);
  AddPart(out, user);
  AddPart(out, project);
  return out;
}

namespace {

// True when `text` begins with `part` as AddPart writes it; `text` is then
// what follows it.
bool TakePart(std::string_view& text, std::string_view part) {
  char digits[24];
  const std::string_view length(digits, std::to_chars(digits, digits + sizeof digits, part.size()).ptr - digits);
  if (!text.starts_with(length) || text.size() < length.size() + 1 || text[length.size()] != ':') return false;
  text.remove_prefix(length.size() + 1);
  if (!text.starts_with(part)) return false;
  text.remove_prefix(part.size());
  return true;
}

}  // namespace

bool IsSessionKeyIdentity(std::string_view text, std::string_view session, std::string_view user,
                          std::string_view project) {
  return TakePart(text, session) && TakePart(text, user) && TakePart(text, project) && text.empty();
}

std::string SessionCacheKey(std::string_view project, std::string_view session, std::string_view user) {
  std::string key = "qvsession:";
  key += project;
  key += ':';
  AddPart(key, session);
  key += ':';
  key += user;
  return key;
}

std::string MakeSessionKey(const std::string& secret, std::string_view session, std::string_view user,
                           pugi::xml_node entry, std::string_view timeId) {
  return MakeKey(TKeyKind::Session, secret, SessionKeyIdentity(session, user, KeyProjectOf(entry)), timeId);
}

}  // namespace qv
