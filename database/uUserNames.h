// Whether two user names name one user: the one rule by which a session's
// key, its row, a login and an addressee are matched to a user. It is the
// users table's own comparison (QVUSERS.username): where that compares text
// case-sensitively (PostgreSQL) "Admin" and "admin" are two users; where its
// collation ignores case (MariaDB's default) they are one. A name that
// another table holds for a user (a task's addressee, a message's sender or
// recipient, a profile's owner) may have been written in another letter
// case: it is the user's unless the users table holds two users by it.
// Free functions; safe across threads.
#pragma once

#include <string>

#include "platform/sql/SqlTypes.h"

namespace qv {

struct TConnection;
class TGeneralFunctions;

// True when `a` and `b` name one user as the users table compares names on
// `connection`: the same bytes always do; other non-empty names do when one
// row of QVUSERS answers to both. An empty name names nobody. Raises the
// database's error when the table cannot be read.
bool SameUserName(TConnection* connection, TGeneralFunctions& gf, const std::string& a, const std::string& b);

// True when `held`, a name another table holds for a user, names the user
// `user`: the same user by SameUserName, or the same name in another letter
// case where the users table holds no two users whose names differ only in
// letter case from it. Raises database errors.
bool NamesUser(TConnection* connection, TGeneralFunctions& gf, const std::string& held, const std::string& user);

// True when `name`, a user's name as the users table holds it, is the
// administrator's: the user the table names "admin" (by SameUserName), who
// is spared the count of failed logins and may reset others' passwords.
// Raises database errors.
bool IsAdministrator(TConnection* connection, TGeneralFunctions& gf, const std::string& name);

// A condition on another table's user column that holds where NamesUser
// would hold for the column's value and `user`: "<lower>(column) = :param"
// bound to the lower-cased name, or, where the users table holds two users
// whose names differ only in letter case from `user`, "column = :param"
// bound to the name itself.
struct TUserColumnFilter {
  std::string sql;
  qv::sql::Param param;
};
TUserColumnFilter UserColumnFilter(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                                   const std::string& param, const std::string& user);

}  // namespace qv
