// The names the server owns: every variable the server reads to choose a
// folder, a path, an address, a key, a time-out, a user, a role or whether
// to write something. Their values come from the stored project (the
// application variables as the login works them out, see
// uProjectSettings.h), from the server's record of the session or from a
// field the form's definition gives; a request's variables (globalvars,
// uservars, the variables and parameters it names) never set them, nor
// does a form field or an import column set a project's one. A form's own
// field named like the session's user holds the record's value, which the
// server never takes for its user: it reads the session. scripts/check-server-names fails the build's tests when
// the code reads a variable by a name this list does not hold and that list
// does not pass as a request's. Free functions over constant data, safe
// across threads.
#pragma once

#include <span>
#include <string_view>

namespace qv {

// Where the server takes a name's value from.
enum class TServerNameSource {
  Project,  // the project's stored application variable (`value`, or its script)
  Session,  // the server's record of the session: its user, group and roles
  Field,    // the form's own field of that name, where the form defines one
};

struct TServerName {
  std::string_view name;  // as the definitions write it; compared in any case
  TServerNameSource source;
  std::string_view purpose;  // what the server chooses by it
};

// Every name of the list, in its order.
std::span<const TServerName> ServerNames();

// The entry of `name` (any case, trimmed); null for a name the list does not hold.
const TServerName* FindServerName(std::string_view name);

// True for a name of the list whose value is the project's stored one
// (source Project): no outside value stands in for it, a form's own field
// of that name included.
bool IsProjectSetting(std::string_view name);

// True for any name of the list: a variable a request names (not a field of
// its form) of such a name is dropped.
bool IsServerName(std::string_view name);

}  // namespace qv
