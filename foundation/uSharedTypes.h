// Small records and types shared by many subsystems: the pending auto-numbers
// of a save, form event actions, report columns, the pick-list modes and the
// report engine's event types. Plain values; not safe for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

// One pending auto-generated value of a save, kept in TGeneralFunctions::AutoGenData.
// RType: "auto" (a sequence number), "dep" (a copy of a parent form's number),
// "mod" (a changed value) or "refresh" (a dependent field to recompute).
struct TAutoGenRec {
  std::string Transid;
  std::string FieldName;
  std::string Prefix;
  std::string Schema;
  std::string TableName;
  std::string RType;
  std::string Expression;
  std::string SQLString;
  std::string MemNo;  // the provisional number written into the row
  std::string ParentTransid;
  std::string ParentFldName;
  std::string Value;  // the final number, filled when it is drawn
  std::string PrefixField;
  double RecordId = 0;  // the row that holds the provisional number
  int Rowno = 0;
  std::unique_ptr<TStringList> ParentList;  // none until a parent list is taken
  bool Active = false;  // the counter row is the active row rather than the row of Prefix
  bool RecordidUpdated = false;
};
using pAutoGenRec = TAutoGenRec*;
using TAutoGenList = std::vector<std::unique_ptr<TAutoGenRec>>;

// One event action of a form definition: the event, the element it applies
// to and the action or script element to run.
struct TEventRec {
  std::string Event;
  std::string Element;
  std::string Action;
};

// One report column, filled by the report engine from a column node.
struct TColData {
  std::string columnname;
  std::string datatype;  // one lower-case letter: "c", "n", "d", ...
  std::string ctype;
  std::string alignment;
  std::string ColumnHeading;
  std::string colour;
  std::string fontname;
  std::string fontcolor;
  std::string click;
  std::string dblclick;
  std::string beforefill;
  std::string font;
  std::string color;
  std::string langcaption;
  int displayexprn = -1;
  int width = 0;
  int columnno = 0;
  int exprid = -1;
  int decimals = 0;
  int QIndex = -1;
  int VIndex = 0;
  int fontsize = 8;
  int groupno = 0;
  int HlinkColNo = -1;
  int pvcolno = -1;
  bool RunningTotal = false;
  bool ComputePost = false;
  bool ZeroOff = false;
  bool SetFactor = false;
  bool norepeat = false;
  bool hidden = false;
  bool displaytotal = false;
  bool applycomma = false;
  bool fontbold = false;
  bool fontstrike = false;
  bool fontunderline = false;
  bool fontitalic = false;
  bool colseperator = false;
  bool encrypted = false;
  bool freezecol = false;
  std::string QuerySQLName;
  std::string Expr;
  std::string DisplayExpr;
  std::string tablename;
  std::string searchname;
  std::string groupheading;
  std::string actname;
  std::string maskchar;
  std::string maskroles;
  std::string masking;
  std::string firstcharmask;
  std::string lastcharmask;
  std::string negativerep;
  std::string calculatetime;  // "t" for a time column
  pugi::xml_node cellFont;    // borrowed from the report definition; empty when none
  pugi::xml_node hlinknode;   // borrowed from the report definition; empty when none
};
using pColData = TColData*;

// How a pick-list search matches the typed text.
enum TPickListMode { plmStartwith, plmAnywhere, plmEndsWith, plmNone };

// The report engine's events: a form definition to load by name, and the
// parameters of a report to accept (true when the caller accepted them).
using TOnLoadtstruct = std::function<void(const std::string& transid)>;
using TOnAcceptParams = std::function<bool(pugi::xml_node params)>;

}  // namespace qv
