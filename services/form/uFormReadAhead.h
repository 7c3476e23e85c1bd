#pragma once
// The form whose stored definition a call's work reads first once its
// session check passed, as the request names it ("" for none): that read
// goes out with the open's read of the properties, in its round trip, and
// its rows answer the work's read only where that is the connection's next
// statement and the very same read. `clientGiven`: the request carries a
// structure of its own, which a server allowing client definitions takes
// instead of reading the stored one.
#include <string>

namespace qv {

struct TFormReadAhead {
  std::string form;
  bool clientGiven = false;
};

}  // namespace qv
