// copytrans(form, record, field details) of the services' workers: a stored
// record copied into a new record of the same form and saved. The form and
// the action service and the process engine's task actions each call it
// from their expression engine's OnCopyTransAndSave handler, with the rules
// of their service. Borrows
// everything it is given; safe for one call's thread only.
#pragma once

#include <string>

namespace qv {

class TDBManager;
class TEVAL;
class TNexoDataObj;
class TQvProvider;

struct TCopyTransRules {
  // The autogenerate fields of the copy are emptied so that it gets new numbers.
  bool renumber = false;
  // The values of the field details join the copy's expression engine, typed
  // by their field, and the validator takes them as a map's values.
  bool registerDetails = false;
  // The row and value of a field detail are trimmed.
  bool trimDetails = false;
  // Inside an open transaction the copy is saved under a savepoint, so that a
  // failure the caller swallows takes back only the copy.
  bool savepoint = false;
};

// Loads record recordId of form formId on an engine of its own, copies its
// values into a new record of the form (each also registered in the copy's
// engine), applies the field details ("<field>=<row>,<value>" items split
// at "~", items without "=" skipped, an empty row being 1, a value ":name"
// the variable `name` of `values`, "" without `values`) and validates and
// saves the copy: in a transaction of its own when none is open (committed
// here), else inside the open one. The copy is made only of a record
// `access` (the call's data object) lets the user view, and saved only
// where it lets him save it, else its refusal is raised. A validation text
// goes to gf.ErrorInActionExecution and is raised; every failure raises
// with this copy's work rolled back (the caller's open transaction stays
// open).
void CopyTransAndSave(TDBManager& dbm, TQvProvider& provider, TNexoDataObj& access, const std::string& formId,
                      double recordId, const std::string& fieldDetails, TEVAL* values,
                      const TCopyTransRules& rules);

}  // namespace qv
