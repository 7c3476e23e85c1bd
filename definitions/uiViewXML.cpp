/*
 * Builds the report property template as a pugixml document from constant tables, one row per
 * property. ConstructXML walks kKinds in order, appends one element per kind and sends each table
 * row through RowOf, which can swap or drop it before SetTemplateProperty writes it under the
 * kind's element. The "column" kind has no full table of its own: it reuses the "querycol" table,
 * and RowOf applies the differences. Table order therefore becomes document order, and a changed
 * row shows up directly in the output. The tables are constant and the builder keeps no state, so
 * calls don't affect each other.
 */
#include "definitions/uiViewXML.h"

#include <string_view>

#include "metadata/uPropsXML.h"

namespace qv {

namespace {

using Prop = TemplateProp;

// Font values are a single default text, commas and brackets included, and are written to the
// element's text unsplit. The size 9 one is the default of a43 only; a44, a45 and a47 take the
// size 8 one.
constexpr const char* kTahomaBold9 = "[Tahoma,9,clBlack,,True,False,False,False]";
constexpr const char* kTahomaBold8 = "[Tahoma,8,clBlack,,True,False,False,False]";
constexpr const char* kArial8 = "[Arial,8,clBlack,,False,False,False,False]";
// The leading "!" is part of the text and ends up in "desc" as it stands. The default comes from
// the row's own field, not from the order of this list: a5 of "iview" defaults to True and a10 to
// False with the same choices.
constexpr const char* kTrueFalse = "!True,False";

// clang-format off
const Prop kIview[] = {
    {"a0", "Name", "accept", "iview", "iView1", "f"},
    {"a2", "Caption", "accept", "", "iView1", "f"},
    {"a3", "LoadTStruct", "select", "", "", "f"},
    {"a4", "TrailingSpace", "accept", "", "0", "f"},
    {"a5", "PrintPageTotal", "select", kTrueFalse, "True", "f"},
    {"a6", "ExpressionSet", "accept", "", "", "f"},
    {"a7", "GroupField", "select", "", "", "f"},
    {"a8", "LinesPerPage", "accept", "", "0", "f"},
    {"a9", "Font", "others", "fonddialog", "", "f"},
    {"a10", "RowSeparator", "select", kTrueFalse, "False", "f"},
    {"a11", "GrandTotal", "select", kTrueFalse, "False", "f"},
    {"a12", "CaptionColumn", "select", "", "", "f"},
    {"a13", "Folder", "select", "folders", "", "f"},
    {"a14", "PrinterSettings", "others", "printdialog", "", "f"},
    {"a15", "OptionType", "select", "!,Query,TreeQuery,RefQuery,Report,FormReport", "", "f"},
    {"a16", "TotalSeparator", "select", "", "", "f"},
    {"a17", "DosGraphicMode", "select", "!Enabled,Disabled", "Enabled", "f"},
    {"a18", "LineSpace", "select", kTrueFalse, "False", "f"},
    {"a19", "Condensed", "select", kTrueFalse, "False", "f"},
    {"a51", "CaptionColumn", "select", "", "", "f"},  // replaced by the "pagesize" row below
    {"a52", "CaptionColumn", "select", "", "", "f"},
    {"a53", "CaptionColumn", "select", "", "", "f"},
    {"a54", "CaptionColumn", "select", "", "", "f"},
    {"a55", "CaptionColumn", "select", "", "", "f"},
    {"a57", "DisplayParam", "select", kTrueFalse, "False", "f"},
    {"a63", "DisplayParam", "select", kTrueFalse, "False", "f"},
    {"a64", "DisplayParam", "select", kTrueFalse, "False", "f"},
    {"b9", "reportheading1", "accept", "", "", "f"},
    {"b10", "reportheading2", "accept", "", "", "f"},
    {"b11", "reportheading3", "accept", "", "", "f"},
    {"b12", "pagefooter1", "accept", "", "", "f"},
    {"b13", "pagefooter2", "accept", "", "", "f"},
    {"b14", "pagefooter3", "accept", "", "", "f"},
    {"b15", "reportfooter1", "accept", "", "", "f"},
    {"b16", "reportfooter2", "accept", "", "", "f"},
    {"b17", "reportfooter3", "accept", "", "", "f"},
    {"b35", "detailsinfooter", "select", kTrueFalse, "False", "f"},
    {"b36", "headeralign", "select", "Center,Right,Left", "Center", "f"},
    {"b37", "footeralign", "select", "Center,Right,Left", "Center", "f"},
    {"a31", "FilterExpression", "accept", "", "", "t"},
    {"a32", "Factor", "accept", "", "1", "t"},
    {"a33", "PrintLogo", "select", kTrueFalse, "False", "t"},
    {"a34", "HeadingLineSpace", "select", kTrueFalse, "False", "t"},
    {"a35", "RecordIdColumn", "accept", "", "", "t"},
    {"a36", "NextQueryName", "accept", "", "", "t"},
    {"a37", "TransId", "accept", "", "", "t"},
    {"a38", "PrinterName", "accept", "", "", "t"},
    {"a39", "ReportStyle", "select", kTrueFalse, "False", "t"},
    {"a40", "PrintIndexPage", "select", kTrueFalse, "False", "t"},
    {"a21", "Hidden", "select", kTrueFalse, "False", "t"},
    {"a41", "AbsoluteCheck", "select", kTrueFalse, "False", "t"},
    {"a42", "HeadingColor", "accept", "", "clskyblue", "t"},
    {"a43", "Heading1Font", "accept", "", kTahomaBold9, "t"},
    {"a44", "Heading2Font", "accept", "", kTahomaBold8, "t"},
    {"a45", "Heading3Font", "accept", "", kTahomaBold8, "t"},
    {"a46", "HeadRowColor", "accept", "", "$00F3AFA0", "t"},
    {"a47", "HeadRowFont", "accept", "", kTahomaBold8, "t"},
    {"a48", "OddRowColor", "accept", "", "$00EEF1F2", "t"},
    {"a49", "EvenRowColor", "accept", "", "$00E2E8E9", "t"},
    {"a50", "RowHeight", "accept", "", "18", "t"},
    {"a51", "pagesize", "accept", "", "", "t"},
    {"a60", "Fixedrows", "accept", "", "1", "f"},
    {"b18", "", "", "", "", "f"},
    {"b21", "", "", "", "", "f"},
    {"b23", "", "", "", "", "f"},
    {"b22", "", "", "", "", "f"},
    {"b38", "ViewType", "select", "!Classic,Interactive", "Classic", "f"},
    {"b39", "CachingType", "select", "!None,InMemory,Session", "None", "f"},
};

// Codes have a meaning only within their kind: a1 is QueryName here but BlockedColumn in
// "subtotals", and a4 is SqlType here but TrailingSpace in "iview". Look a property up by kind and
// code together.
const Prop kSql[] = {
    {"a1", "QueryName", "accept", "", "sqlid", "f"},
    {"a2", "SqlText", "others", "sqltext", "", "f"},
    {"a3", "RelationField", "accept", "", "", "f"},
    {"a4", "SqlType", "Select", "!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL", "ReportSQL", "f"},
};

// Serves two kinds, so an edit here also changes "column" unless kColumnChanges has a row with the
// same code. A row added here adds an element to both kinds, raising the template's total by two.
// The order is that of the output, not numeric: a1 comes third and a21 follows a8.
const Prop kQuerycol[] = {
    {"a2", "ColumnName", "accept", "sqlcolumn", "", "f"},
    {"a3", "ColumnHeading", "accept", "", "", "f"},
    {"a1", "QueryName", "accept", "", "", "f"},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "Numeric", "f"},
    {"a5", "Decimals", "accept", "", "0", "f"},
    {"a6", "Expression", "others", "exprdialog", "", "f"},
    {"a7", "RunningTotal", "select", kTrueFalse, "False", "f"},
    {"a8", "DisplayTotal", "select", kTrueFalse, "True", "f"},
    {"a21", "Hidden", "select", kTrueFalse, "False", "f"},
    {"a13", "NoRepeat", "select", kTrueFalse, "False", "f"},
    {"a10", "ApplyComma", "select", kTrueFalse, "False", "f"},
    {"a11", "SetFactor", "select", kTrueFalse, "False", "f"},
    {"a12", "Color", "others", "colordialog", "Clwindow", "f"},
    {"a9", "Font", "others", "fonddialog", kArial8, "f"},
    {"a14", "Alignment", "select", "!Right,Left,Centre", "Left", "f"},
    {"a15", "ColSeparator", "select", kTrueFalse, "True", "f"},
    {"a16", "ZeroOff", "select", kTrueFalse, "False", "f"},
    {"a17", "ColumnWidth", "accept", "", "80", "f"},
    {"a18", "DisplayExpression", "others", "displayexprdialog", "", "f"},
    {"a19", "ComputePost", "select", kTrueFalse, "False", "f"},
    {"a53", "BeforeFill", "select", "", "", "f"},
    {"a54", "Click", "select", "", "", "f"},
    {"a55", "DblClick", "select", "", "", "f"},
    {"a58", "TableName", "accept", "", "", "f"},
    {"a59", "SearchName", "accept", "", "", "f"},
    {"a61", "GroupNo", "accept", "", "0", "f"},
    {"a62", "GroupHeading", "accept", "", "", "f"},
    {"a69", "", "", "", "", "f"},
};

// The "column" kind: the "querycol" rows without a1, with these differences.
const Prop kColumnChanges[] = {
    {"a2", "ColumnName", "accept", "column", "", "f"},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "Character", "f"},
    {"a6", "Expression", "others", "exprdialog", "0", "f"},
    {"a10", "ApplyComma", "select", kTrueFalse, "True", "f"},
};

// In a13 "accept" is the default value, while the editor kind is "others"; the fields run code,
// caption, type, desc, default, hidden flag. The two hidden rows stand last.
const Prop kParams[] = {
    {"a1", "QueryName", "accept", "", "", "f"},
    {"a0", "Name", "accept", "param", "", "f"},
    {"a2", "ParamCaption", "accept", "", "", "f"},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "", "f"},
    {"a9", "MultiSelect", "select", "!False", "False", "f"},
    {"a6", "Expression", "others", "exprdialog", "", "f"},
    {"a10", "ValidateExpression", "others", "validateexprdialog", "", "f"},
    {"a21", "Hidden", "select", kTrueFalse, "False", "f"},
    {"a11", "ParamSqlName", "accept", "", "", "f"},
    {"a5", "Decimals", "accept", "", "0", "f"},
    {"a12", "SaveValue", "select", kTrueFalse, "True", "f"},
    {"a14", "DynamicParam", "select", kTrueFalse, "False", "f"},
    {"a56", "pvalue", "accept", "", "", "f"},
    {"a13", "ModeOfEntry", "others", "mof", "accept", "t"},
    {"a15", "Dependencies", "accept", "", "", "t"},
};

// Ten rows give nine elements, because a12 occurs twice. The element keeps the second place, right
// after a1, but ends up with the values of the later row: hidden "t" and default False. Swapping
// the two a12 rows would make the CaptionColumn values win.
const Prop kSubtotals[] = {
    {"a1", "BlockedColumn", "select", "blockedcolumn", "", "f"},
    {"a12", "CaptionColumn", "select", "captioncolumn", "", "f"},  // replaced by "LineSeperator"
    {"a4", "HeaderCaption", "accept", "", "", "f"},
    {"a5", "FooterCaption", "accept", "", "", "f"},
    {"a18", "LineSpace", "select", kTrueFalse, "False", "f"},
    {"a7", "PageSkip", "select", kTrueFalse, "False", "f"},
    {"a10", "OpCaption", "accept", "", "", "t"},
    {"a11", "ClCaption", "accept", "", "", "t"},
    {"a12", "LineSeperator", "select", kTrueFalse, "False", "t"},
    {"a13", "TotalOrder", "accept", "", "1", "t"},
};

// Here a15 takes True or False, whereas a15 of "iview", with the same caption, takes a list of
// named choices.
const Prop kButtons[] = {
    {"a0", "Caption", "accept", "", "button1", "f"},
    {"a21", "Hidden", "select", kTrueFalse, "False", "f"},
    {"a3", "Details", "others", "detaildialog", "", "f"},
    {"a15", "OptionType", "select", kTrueFalse, "False", "f"},
    {"a5", "OptionValue", "select", kTrueFalse, "False", "f"},
};
// clang-format on

const TemplateSection kKinds[] = {
    SectionOf("iview", kIview),         SectionOf("sql", kSql),
    SectionOf("querycol", kQuerycol),   SectionOf("column", kQuerycol),
    SectionOf("params", kParams),       SectionOf("subtotals", kSubtotals),
    SectionOf("buttons", kButtons),
};

// The row of `kind` for template row p: the "column" kind's own where it
// differs from "querycol"; nullptr for a row the kind leaves out.
const Prop* RowOf(std::string_view kind, const Prop& p) {
  // The result points into the constant tables, so it stays valid for the whole run and the caller
  // must not free it.
  if (kind != "column") return &p;
  // The string_view makes this compare characters; two plain char pointers would be compared by
  // address. The null result makes the caller skip the row, which is why "column" has 27 elements
  // to the 28 of "querycol".
  if (std::string_view(p.code) == "a1") return nullptr;
  // A match replaces the whole row, not single fields, so a change row must spell out all its
  // values. The place still comes from the "querycol" table. A change whose code is missing from
  // that table is never reached, since the lookup starts from the template's rows.
  for (const Prop& change : kColumnChanges)
    if (std::string_view(change.code) == p.code) return &change;
  // Rows without a change are shared as they are: a12 gives both kinds Color with default
  // Clwindow.
  return &p;
}

}  // namespace

std::unique_ptr<pugi::xml_document> TiViewXML::ConstructXML(bool withMasking) const {
  auto doc = std::make_unique<pugi::xml_document>();
  // Parsing this text creates the root element that document_element returns next. On an empty
  // document that call would give a null node, and appending to it adds nothing.
  doc->load_string("<root></root>");
  pugi::xml_node root = doc->document_element();
  // The order of kKinds is the order of the kind elements under the root.
  for (const TemplateSection& kind : kKinds) {
    pugi::xml_node node = root.append_child(kind.name);
    for (size_t i = 0; i < kind.count; ++i) {
      // The name picks the rows, not the table: "querycol" and "column" pass the same props
      // pointer and differ only here.
      const Prop* p = RowOf(kind.name, kind.props[i]);
      // The test for null comes first because RowOf gives none for a1 of "column". The filter
      // looks at the code alone, so an a69 row added to another kind would be left out too. Today
      // it drops one row from each column kind, taking the total from 155 to 153.
      if (p && !withMasking && std::string_view(p->code) == "a69") continue;
      // A repeated code updates the element already there instead of adding a second one: the 68
      // rows of "iview" give 67 elements, a51 holding the "pagesize" values in the place of its
      // first row.
      if (p) SetTemplateProperty(node, *p);
    }
  }
  // The node handles used above refer into this document, so handles a caller takes from it are
  // valid only while it keeps the returned pointer.
  return doc;
}

}  // namespace qv
