// TSearchVal: the search SQL of a form for the form service's record search:
// the requested columns (form fields by caption or name), replaced by the
// user's search definition in "searchdef" when there is one, the search
// field and value, the form's stored search condition; or, when the last
// requested column names a field with a search SQL of its own, that SQL with
// its placeholders filled. The search value is registered as an outside
// value, so that it enters any SQL as data.
//
// Ownership: the definition, provider and engine are borrowed from the
// call's form. One object serves one call on one thread.
#pragma once

#include <string>

#include "foundation/uStringList.h"

namespace qv {

class TDunmereEVAL;
class TQvProvider;
class TStructDef;
struct TFld;

class TSearchVal {
 public:
  TSearchVal();
  ~TSearchVal();
  TSearchVal(const TSearchVal&) = delete;
  TSearchVal& operator=(const TSearchVal&) = delete;

  // The search SQL; raises for a search definition with a column but no
  // width line, and for what the SQL builder refuses.
  std::string GetSQL();

  TQvProvider* Qvp = nullptr;
  TStructDef* sdef = nullptr;
  TDunmereEVAL* Parser = nullptr;
  std::string sflds;  // the requested columns, comma-separated
  std::string sval;
  std::string srchfld;
  std::string TransCondition;

 private:
  // The form's search definition for the user into ViewFields and Colwids.
  void ReadSearchDef();
  // The field whose caption or name is `name` (case ignored), also left in fld.
  TFld* FindViewField(const std::string& name);

  TStringList ViewFields;
  TStringList Colwids;
  TStringList Colcaps;
  TStringList Slist;
  std::string SearchField;
  std::string SearchValue;
  std::string searchCondition;
  TFld* fld = nullptr;
};

}  // namespace qv
