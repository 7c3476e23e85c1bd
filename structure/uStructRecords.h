// The records of a form definition (TStructDef): one field (TFld), one frame
// or DC (TFrm), one fill grid (TFg) and one pop-up grid (TPopgrid). Plain
// values owned by their definition; a record handed out stays valid until its
// definition is freed. A field's and a fill grid's values copy (TFldDef,
// TFgDef); their datasets belong to the call that opens them and do not.
// Not safe for concurrent use.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include <pugixml.hpp>

#include "database/uXDS.h"
#include "foundation/uSharedTypes.h"
#include "foundation/uStringList.h"

namespace qv {

// Owns its object like std::unique_ptr, and a copy holds a copy of it: the
// records of a kept definition are copied whole for each call.
template <class T>
class TCopiedPtr {
 public:
  TCopiedPtr() = default;
  TCopiedPtr(std::nullptr_t) {}
  TCopiedPtr(std::unique_ptr<T> p) : p_(std::move(p)) {}
  TCopiedPtr(const TCopiedPtr& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  TCopiedPtr(TCopiedPtr&&) noexcept = default;
  TCopiedPtr& operator=(const TCopiedPtr& other) {
    if (this == &other) return *this;
    // A list already held takes the values, so that a build reset for
    // another call keeps what it allocated.
    if (p_ && other.p_)
      *p_ = *other.p_;
    else
      p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  TCopiedPtr& operator=(TCopiedPtr&&) noexcept = default;
  TCopiedPtr& operator=(std::unique_ptr<T> p) {
    p_ = std::move(p);
    return *this;
  }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* p = nullptr) { p_.reset(p); }
  friend bool operator==(const TCopiedPtr& a, std::nullptr_t) { return !a.p_; }
  // Both null, or both holding equal objects.
  friend bool operator==(const TCopiedPtr& a, const TCopiedPtr& b) {
    return a.p_ ? b.p_ && *a.p_ == *b.p_ : !b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

using TStringListPtr = TCopiedPtr<TStringList>;

// What the build made a field's or fill grid's dataset from, so that a copy
// of the definition makes its own: the statement and, for a fixed list, its
// rows (null for a query, which the build does not open).
struct TDatasetRecipe {
  std::string sql;
  std::shared_ptr<const sql::Result> rows;
  bool empty() const { return sql.empty() && !rows; }
  bool operator==(const TDatasetRecipe&) const = default;
};

// The numbers and flags of one field, trivially copyable, so that a reset
// build compares them as one block of bytes (TStructDef::CopyModelOf).
// Widest first: the block has no padding between members.
struct TFldScalars {
  int32_t FrameNo = 0;
  int32_t Width = 0;
  int32_t Dec = 0;
  int32_t CurDec = 0;
  int32_t DBDec = 0;
  int32_t Exprn = -1;     // handle of the prepared cexp
  int32_t ValExprn = -1;  // handle of the prepared cvalexp
  int32_t orderno = 0;
  int32_t searchcol = 0;
  int32_t sgheight = 0;
  int32_t PopIndex = -1;
  int32_t qvRule_ValExprn = -1;
  int32_t qvRule_ValOnSave_ValExprn = -1;
  int32_t PickListLevel = 0;
  double DepOrdNo = 0;
  TPickListMode PickListMode = plmNone;
  char pwchar = 0;
  bool SourceKey = false;
  bool AsGrid = false;
  bool NoDuplicate = false;
  bool Empty = false;
  bool Suggestive = false;
  bool hidden = false;
  bool Autoselect = false;
  bool readonly = false;
  bool multiline = false;
  bool ClientValidation = false;
  bool HasGridParents = false;
  bool HasHyperLink = false;
  bool AllowChange = false;
  bool DisplayTotal = false;
  bool HasParams = false;
  bool SetCarry = false;
  bool Refresh = false;
  bool FromList = false;
  bool ApplyComma = false;
  bool OnlyPositive = false;
  bool DynamicParams = false;
  bool DispField = false;
  bool IsBtnField = false;
  bool IsParentField = false;
  bool RefreshOnChange = false;
  bool cl_multiselect = false;
  bool CommaSelection = false;
  bool txtSelection = false;
  bool SaveValue = false;
  bool EncryptValue = false;
  bool CustomDecimal = false;
  bool Tabstop = false;
  bool UsedQuotedStr = false;
  bool PickRecFound = false;
  bool WordSearch = false;
  bool operator==(const TFldScalars&) const = default;
};

// The texts, lists and links of one field. String lists left null mean "none".
struct TFldTexts {
  std::string FieldName;
  std::string Tablename;  // the frame's table when SaveValue, else empty
  std::string DataType;   // one lower-case letter: c, n, d, i, t
  std::string ModeofEntry;  // accept, calculate, autogenerate, select, fill, ...
  std::string Caption;      // "*" appended when the field must not be empty
  std::string LinkField;
  std::string SourceField;
  std::string Sourcetable;
  std::string SourceTransid;
  std::string CField;
  std::string sgwidth;
  std::string ComponentType;  // cl, cb, rg, rb or empty
  std::string SelType;        // s, t, l, p or empty
  TStringListPtr SQL;
  TStringListPtr SearchSQL;
  TStringListPtr displaydetail;
  TStringListPtr prefixflds;
  TStringListPtr Dependents;
  std::string DispName;
  std::string Mask;
  std::string Pattern;
  std::string Hint;
  std::string DetTransid;
  std::string DetCondition;
  std::string DepFrames;
  std::string DependentTypes;  // one kind letter per Dependents entry
  std::string RefOnChngFlds;
  std::string cexp;
  std::string cvalexp;
  std::string QvRule_cvalexp;
  std::string QvRule_ValOnSave_cvalexp;
  TDatasetRecipe QSelectRecipe;  // what QSelect was made from
  TStringListPtr listvals;
  TStringListPtr deps;  // dependency closure: names, "#" fill grids, "$" DCs, "~" labels
  TStringListPtr detmap;
  TStringListPtr pickfields;
  TStringListPtr pickcaptions;
  TStringList DataRows;  // the transaction store's value index
  pugi::xml_node SequenceNode;  // a7/a41 of an autogenerate field, inside the definition's XML
  std::string FontStr;
  std::string ColorStr;
  std::string CustType;
  std::string Separator;
  std::string Kind;
  std::string PickListDef;
  TStringList FldUX;
  bool operator==(const TFldTexts&) const = default;
};

// The values of one field of the form.
struct TFldDef : TFldScalars, TFldTexts {
  bool operator==(const TFldDef&) const = default;
};

// Whether `a` holds `b`'s texts, lists and links, as TFldTexts' == answers,
// in about two thirds of its instructions (uStructRecords.cpp).
bool SameTexts(const TFldTexts& a, const TFldTexts& b);

// Whether `a` holds `b`'s values, as a reset build asks of every field: the
// numbers and flags compared as one block of bytes. Equal bytes are equal
// values; bytes that differ for an equal value (padding, a negative zero)
// answer "not the same", which costs a copy, not a wrong answer.
bool SameValues(const TFldDef& a, const TFldDef& b);

// One field of the form: its values and the call's drop-down dataset.
struct TFld : TFldDef {
  std::unique_ptr<TXDS> QSelect;  // the drop-down dataset; null when the field has none
};
using pFld = TFld*;

// One frame (DC) of the form.
struct TFrm {
  int32_t FrameNo = 0;
  int32_t Parent = 0;
  int32_t PageNo = -1;
  int32_t PopParent = -1;
  int32_t PopIndex = -1;    // index in popgrids of the frame's pop-up grid
  int32_t StartIndex = -1;  // index in flds of the first field
  int32_t FieldCount = 0;
  int32_t Rowcount = 0;
  int32_t LastFieldNo = 0;
  std::string TableName;
  std::string caption;
  bool AsGrid = false;
  bool Popup = false;
  bool AllowChange = false;
  bool ReadOnly = true;  // until a field that is not read-only is read
  bool AllowEmpty = false;
  bool HasDataRows = false;  // set by the transaction store
  bool AllowAddRow = false;
  bool AllowDeleteRow = false;
  std::string ActRowDeps;
  std::string jsonstr;
  std::string mustloadsql;
  bool operator==(const TFrm&) const = default;
};
using pfrm = TFrm*;

// The values of one fill grid: a query whose rows are copied into a grid frame.
struct TFgDef {
  std::string fname;
  std::string name;
  std::string SQLText;  // kept only when run-time parameters fill it
  std::string colwidths;
  std::string Groupfield;
  std::string SelectOn;
  std::string FooterStr;
  std::string VExp;
  std::string ParamNames;
  TStringList Map;   // target field=source column
  TStringList Caps;  // source column=caption
  bool FromIView = false;
  bool MultiSelect = false;
  bool AutoShow = false;
  bool ValidateRow = false;
  bool HasParams = false;
  bool DynamicParams = false;
  bool ExecuteOnSave = false;
  bool firmbind = false;
  bool SelectAllRows = false;
  int32_t TargetFrame = 0;
  int32_t SourceFrame = 0;
  int32_t AddRows = 1;
  TDatasetRecipe qRecipe;  // what q was made from
  bool operator==(const TFgDef&) const = default;
};

// One fill grid: its values and the call's dataset of its query.
struct TFg : TFgDef {
  std::unique_ptr<TXDS> q;  // null when the fill grid has no SQL
};
using pfg = TFg*;

// One pop-up grid: a child frame opened from a button field of its parent.
struct TPopgrid {
  int32_t FrameNo = 0;
  int32_t ParentFrameNo = 0;
  int32_t PopAt = 0;  // orderno of the button field; 0 when it is missing
  std::string popname;
  std::string Heading;
  std::string Parent;
  std::string ParentField;
  std::string Popcond;
  std::string ShowButtons;
  std::string inode;
  std::string keyCols;
  std::string DispField;
  std::string SumFormat;
  std::string Delimiter;
  bool AutoShow = false;
  bool FirmBind = false;
  bool AutoFillFld = false;
  TStringListPtr AutoFill;
  bool operator==(const TPopgrid&) const = default;
};
using pPopgrid = TPopgrid*;

}  // namespace qv
