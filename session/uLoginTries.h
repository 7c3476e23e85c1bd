// The failed-attempt counter of the users table (QVUSERS.logintry) as the
// password login keeps it, for every check of a user's own password: each
// failure counts, and past the maximum (gf.pwdmaxlogintry, 0 or less for
// none) the account is locked, a right password refused too. The
// administrator (the row the users table names "admin") is never counted.
// Free functions; safe across threads.
#pragma once

#include <string>

#include "database/uUserNames.h"

namespace qv {

struct TConnection;
class TGeneralFunctions;

inline constexpr const char* kAccountLocked = "Your account is locked. Please contact administrator to unlock.";

// The counter as the column's text holds it: empty (null) counts 0, any
// other text must be a whole number (raises otherwise).
int LoginTries(const std::string& tries);

// One failed check of the password of the user whose row `row` finds
// (UserRowFilter), whose counter read `tries`: raises the counter in the
// statement itself, so that concurrent failures all count. True when the
// failure locks the account (the counter read plus one exceeds the
// maximum). Raises database errors.
bool CountFailedTry(TConnection* connection, TGeneralFunctions& gf, const TUserColumnFilter& row,
                    const std::string& tries, bool admin);

// True when a right password is refused all the same: the counter read
// exceeds the maximum.
bool TriesLocked(const TGeneralFunctions& gf, const std::string& tries);

// After a right password: the counter back to 0 when it was above. Raises
// database errors.
void ResetTries(TConnection* connection, TGeneralFunctions& gf, const TUserColumnFilter& row,
                const std::string& tries);

}  // namespace qv
