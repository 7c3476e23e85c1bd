// The user a name names: the one rule by which a login, a session's key, its
// row, an addressee and every other holder of a user's name are matched to a
// user. The users table's own comparison (QVUSERS.username) finds the
// candidates: where it compares text byte by byte (PostgreSQL) "Admin" and
// "admin" are two users; where its collation takes letter case, accents and
// trailing blanks as equal (MariaDB's default) "ans", "ANS", "anß" and
// "ans " all find the rows of "ans" and "anß". Of these the name names the
// row whose name is the same text, else the only one; where there are
// several and none is the same text it names nobody. A name that another
// table holds for a user (a task's addressee, a message's sender or
// recipient, a profile's owner) may have been written in another letter
// case: it is the user's unless the users table holds two users by it.
// Free functions; safe across threads.
#pragma once

#include <optional>
#include <string>

#include "platform/sql/SqlTypes.h"

namespace qv {

struct TConnection;
class TGeneralFunctions;
class TXDS;

// The name, as the users table holds it, of the one user `name` names (see
// above); nullopt when it names nobody. With `anyCase` the candidates are
// the rows whose lower-cased name is the name's lower-cased (the mobile
// login's comparison). An empty name names nobody. Raises the database's
// error when the table cannot be read.
std::optional<std::string> NamedUser(TConnection* connection, TGeneralFunctions& gf, const std::string& name,
                                     bool anyCase = false);

// Moves `q`, open on the rows of QVUSERS that its comparison takes as
// `name`, to the row of the one user the name names (as NamedUser chooses
// among them). False, with `q` where it was, when it names nobody there.
bool SeekNamedUser(TXDS& q, const std::string& name);

// True when `a` and `b` name one user: the same bytes always do; other
// non-empty names do when both name the same user (NamedUser). An empty
// name names nobody. Raises database errors.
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

// A condition on a user column and the parameter it binds.
struct TUserColumnFilter {
  std::string sql;
  qv::sql::Param param;
};

// A condition on another table's user column that holds where NamesUser
// would hold for the column's value and `user`: the lower-cased column equal
// to the lower-cased name, or, where the users table holds two users whose
// names differ only in letter case from `user`, the column equal to the name
// itself; both compared byte by byte (ExactTextSql), so that a collation
// that takes "anß" as "ans" adds no other user's rows.
TUserColumnFilter UserColumnFilter(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                                   const std::string& param, const std::string& user);

// "column = :param" compared byte by byte, bound to `stored`, a name as the
// users table holds it: on QVUSERS the row of that one user, none of the
// others its collation takes as equal.
TUserColumnFilter UserRowFilter(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                                const std::string& param, const std::string& stored);

// UserRowFilter of the one user `name` names (NamedUser); a condition that
// holds on no row when it names nobody. Raises database errors.
TUserColumnFilter NamedUserRow(TConnection* connection, TGeneralFunctions& gf, const std::string& column,
                               const std::string& param, const std::string& name);

// True when the users table would take `name` as the name of a user it
// holds: its own comparison finds a row, or a row's lower-cased name is the
// name's lower-cased. A new user of such a name is refused. Raises database
// errors.
bool UserNameTaken(TConnection* connection, TGeneralFunctions& gf, const std::string& name);

}  // namespace qv
