// What a session key and a cached session record are bound to: the session
// id, the user name and the connection entry, each part on its own, so that
// a key or record of one (session, user, project) never passes for another.
//
// The project part is a digest of everything that makes the entry's
// connection (ConnectionTargetText): two entries of qvapps.xml share
// sessions exactly when they reach one database as one user. The digest
// keeps the key short and shows the client nothing of where the database is.
//
// Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

// The project part of the entry: 22 base64url characters. With
// `toggledQvdef`, that of the same entry with the "qvdef" suffix of dbuser's
// schema (its part before "\") taken off, or put on: an application and its
// definition project share their sessions.
std::string KeyProjectOf(pugi::xml_node entry, bool toggledQvdef = false);

// The identity text a session key carries: each part preceded by its length.
std::string SessionKeyIdentity(std::string_view session, std::string_view user, std::string_view project);
// SessionKeyIdentity(session, user, project) == text, without making it.
bool IsSessionKeyIdentity(std::string_view text, std::string_view session, std::string_view user,
                          std::string_view project);

// The session cache's entry name: "qvsession:<project>:<length of session>:<session>:<user>".
std::string SessionCacheKey(std::string_view project, std::string_view session, std::string_view user);

// A session key of this identity under `secret`, issued at `timeId`, as the
// services issue them.
std::string MakeSessionKey(const std::string& secret, std::string_view session, std::string_view user,
                           pugi::xml_node entry, std::string_view timeId);

}  // namespace qv
