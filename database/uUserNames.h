// Whether two user names name one user: the one rule by which a session's
// key, its row, a login and an addressee are matched to a user. It is the
// users table's own comparison (QVUSERS.username): where that compares text
// case-sensitively (PostgreSQL) "Admin" and "admin" are two users; where its
// collation ignores case (MariaDB's default) they are one. Free functions;
// safe across threads.
#pragma once

#include <string>

namespace qv {

struct TConnection;
class TGeneralFunctions;

// True when `a` and `b` name one user as the users table compares names on
// `connection`: the same bytes always do; other non-empty names do when one
// row of QVUSERS answers to both. An empty name names nobody. Raises the
// database's error when the table cannot be read.
bool SameUserName(TConnection* connection, TGeneralFunctions& gf, const std::string& a, const std::string& b);

}  // namespace qv
