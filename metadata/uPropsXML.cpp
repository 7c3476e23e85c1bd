/*
 * Builds the property catalogue from constant tables, one per kind of component. kSections pairs
 * each table with its element name, ConstructXML walks the sections in order, and
 * SetTemplateProperty turns each row into an element named by the row's code. Row order is
 * therefore element order in the document. A code has meaning only inside its section: a17 is
 * TreeParents in tstruct, AllowEmpty in dc and SourceKey in field. Within a section a code must be
 * unique, since a repeated one overwrites the earlier element instead of adding another.
 */
#include "metadata/uPropsXML.h"

#include <string>

namespace qv {

namespace {

using Prop = TemplateProp;

// clang-format off
const Prop kTstruct[] = {
    {"a1", "TransId", "accept", "", "TSt1", "f"},
    {"a2", "Caption", "accept", "", "TStDesc1", "f"},
    {"a4", "SaveControlField", "select", "fields", "", "f"},
    {"a5", "DeleteControlField", "select", "fields", "", "f"},
    {"a6", "TrackChanges", "others", "trackdialog", "", "f"},
    {"a9", "DateField", "select", "fields", "", "t"},
    {"a10", "OnOpenTStruct", "select", "actions", "", "t"},
    {"a11", "AfterLoadData", "select", "actions", "", "t"},
    {"a12", "BeforeSave", "select", "actions", "", "t"},
    {"a13", "AfterSave", "select", "actions", "", "t"},
    {"a14", "BeforeDelete", "select", "actions", "", "t"},
    {"a15", "AfterDelete", "select", "actions", "", "t"},
    {"a16", "ShowNavigation", "accept", "", "t", "t"},
    {"a17", "TreeParents", "select", "fields", "", "t"},
    {"a18", "Attachment", "select", "!True,False", "False", "f"},
    {"a19", "SearchCondition", "others", "conddialog", "", "f"},
    {"a20", "ListView", "select", "!True,False", "True", "f"},
    {"a24", "Schema", "accept", "", "", "f"},
    {"a25", "WorkFlow", "select", "!True,False", "False", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a26", "SaveDraft", "select", "!True,False", "False", "f"},
    {"a27", "Traceability", "select", "!True,False", "False", "f"},
    {"a28", "CachingType", "select", "!None,InMemory,Session", "None", "f"},
    {"a29", "DC Navigation", "select", "!Default,Wizard", "Default", "f"},
    {"a30", "PosScreen", "select", "!True,False", "False", "f"},
};
// Rows need not ascend by code: a17, a26 and a27 stand between a7 and a9 and come out there, so
// sorting the table would reorder the document. In the select rows here, desc is either a literal
// list led by "!", as in "!True,False", or a bare word such as "actions".
const Prop kDc[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a3", "FrameNo", "accept", "", "", "t"},
    {"a4", "PageNo", "accept", "", "", "t"},
    {"a5", "TableName", "accept", "", "", "f"},
    {"a6", "AsGrid", "select", "!True,False", "False", "f"},
    {"a7", "AllowChange", "select", "!True,False", "True", "f"},
    {"a17", "AllowEmpty", "select", "!True,False", "True", "f"},
    {"a26", "AddDcRows", "select", "!True,False", "True", "f"},
    {"a27", "DeleteDcRows", "select", "!True,False", "True", "f"},
    {"a9", "Popup", "others", "popupdialog", "", "f"},
    {"a14", "dcborder", "accept", "", "", "t"},
    {"a31", "gui", "accept", "", "", "t"},
    {"a32", "cwidth", "accept", "", "", "t"},
    {"a33", "tlhw", "accept", "", "", "t"},
    {"a34", "cfont", "accept", "", "", "t"},
    {"a35", "ccolor", "accept", "", "", "t"},
    {"a36", "bordercolor", "accept", "", "", "t"},
    {"a37", "showsno", "accept", "", "", "t"},
    {"a15", "OnEnter", "select", "actions", "", "t"},
    {"a16", "OnExit", "select", "actions", "", "t"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
};
// CustomDataType (a69) stands third, before DataType, and a59 stands between a64 and a60. TabStop
// (a67) offers True and False but has an empty default, so the catalogue presets neither; the
// other True/False rows of this table name one of the two.
const Prop kField[] = {
    {"a1", "Name", "accept", "", "inputfield1", "f"},
    {"a2", "Caption", "accept", "", "inputfield1", "f"},
    {"a69", "CustomDataType", "select", "custtype", "", "f"},
    {"a3", "DataType", "select", "!Character,Numeric,Date/Time,Image,Text", "Character", "f"},
    {"a4", "DataWidth", "accept", "", "10", "f"},
    {"a5", "Decimal", "accept", "", "0", "f"},
    {"a6", "ModeOfEntry", "select", "!Accept,Calculate,AutoGenerate,Select,Fill", "Accept", "f"},
    {"a7", "Details", "others", "listdialog", "", "f"},
    {"a8", "Hidden", "select", "!True,False", "False", "f"},
    {"a9", "AllowEmpty", "select", "!True,False", "True", "f"},
    {"a10", "ReadOnly", "select", "!True,False", "False", "f"},
    {"a11", "SetCarry", "select", "!True,False", "False", "f"},
    {"a12", "SaveValue", "select", "!True,False", "True", "f"},
    {"a13", "Expression", "others", "exprdialog", "", "f"},
    {"a14", "ValidateExpression", "others", "exprdialog", "", "f"},
    {"a15", "AllowDuplicate", "select", "!True,False", "True", "f"},
    {"a16", "OnlyPositive", "select", "!True,False", "True", "f"},
    {"a17", "SourceKey", "select", "!True,False", "False", "t"},
    {"a19", "DisplayTotal", "select", "!True,False", "False", "t"},
    {"a52", "ApplyComma", "select", "!True,False", "True", "f"},
    {"a31", "gui", "accept", "", "", "t"},
    {"a32", "cwidth", "accept", "", "", "t"},
    {"a33", "tlhw", "accept", "", "", "t"},
    {"a34", "cfont", "accept", "", "", "t"},
    {"a35", "ccolor", "accept", "", "", "t"},
    {"a36", "bordercolor", "accept", "", "", "t"},
    {"a37", "showsno", "accept", "", "", "t"},
    {"a46", "OnEnter", "select", "actions", "", "t"},
    {"a47", "OnExit", "select", "actions", "", "t"},
    {"a48", "Mask", "accept", "", "", "f"},
    {"a49", "Pattern", "accept", "", "", "f"},
    {"a50", "PasswordCharacter", "accept", "", "", "f"},
    {"a51", "Hint", "accept", "", "", "f"},
    {"a55", "ClientValidation", "select", "!True,False", "True", "f"},
    {"a56", "FormControl", "accept", "", "", "t"},
    {"a57", "ExprFieldList", "accept", "", "", "t"},
    {"a58", "Dependencies", "accept", "", "", "t"},
    {"a64", "SearchSQL", "others", "searchdialog", "", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a60", "DetailStructure", "others", "detstructdialog", "", "t"},
    {"a65", "DisplayDetail", "others", "dispdetaildialog", "", "f"},
    {"a67", "TabStop", "select", "!True,False", "", "f"},
    {"a70", "TableTypeDetails", "accept", "", "", "f"},
};
// The choices of AddRows (a18) contain blanks and are each put in double quotes, while its default
// is the first choice without them; code that compares the default with the list has to allow for
// the quotes.
const Prop kFillgrid[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "From Iview", "select", "False", "False", "t"},
    {"a3", "FrameNo", "accept", "", "", "t"},
    {"a4", "Caption", "accept", "", "", "f"},
    {"a5", "SQL", "others", "sqldialog", "", "f"},
    {"a6", "TargetDC", "select", "griddcs", "", "f"},
    {"a7", "MapDetails", "others", "fgmapdialog", "", "f"},
    {"a8", "MultiSelect", "select", "!True,False", "True", "f"},
    {"a9", "AutoShow", "select", "!True,False", "False", "f"},
    {"a10", "SourceDC", "select", "dcs", "", "f"},
    {"a11", "Validate", "select", "!True,False", "False", "f"},
    {"a12", "OnFill", "select", "actions", "", "t"},
    {"a13", "ExecuteOnSave", "select", "!True,False", "False", "f"},
    {"a14", "Firm Bind", "select", "!True,False", "False", "f"},
    {"a15", "SelectOn", "select", "!OnClick,OnDoubleClick", "OnClick", "f"},
    {"a16", "FooterString", "others", "footerdialog", "", "f"},
    {"a17", "ValidateExpression", "others", "valexprdiaglog", "", "f"},
    {"a18", "AddRows", "select", "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append rows to grid\"", "Add only when grid is empty", "f"},
    {"a19", "ColumnProperty", "others", "fgcolpropsdialog", "", "f"},
    {"a20", "AutoSelectAllRows", "select", "!True,False", "False", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
};
// The codes run from a1 to a9, then a59, then a17 and a18. Gaps and jumps have no effect, because
// a property is found by its element name and never by a number or position.
const Prop kGenmap[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a3", "TargetTStruct", "select", "tstructs", "", "f"},
    {"a4", "Based On DC", "select", "dcs", "", "f"},
    {"a5", "ControlFieldName", "select", "fields", "", "f"},
    {"a6", "Active", "select", "!True,False", "False", "f"},
    {"a7", "Schema of Target", "select", "fields", "", "f"},
    {"a8", "Map", "others", "genmapdialog", "", "f"},
    {"a9", "OnPost", "others", "genonpost", "", "f"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a17", "OnApprove", "select", "!True,False", "False", "f"},
    {"a18", "OnReject", "select", "!True,False", "False", "f"},
};
// Extended (a16) stands third and MapText (a15) comes before MasterFieldDec (a14). UpdateType (a9)
// lists seven choices but has no default, so a reader gets an empty text until one is chosen.
const Prop kMdmap[] = {
    {"a1", "Name", "accept", "", "", "f"},
    {"a2", "Caption", "accept", "", "", "f"},
    {"a16", "Extended", "select", "!True,False", "False", "f"},
    {"a3", "MasterTransaction", "select", "tstructs", "", "f"},
    {"a4", "MasterField", "select", "transfields", "", "f"},
    {"a5", "DetailField", "select", "fields", "", "f"},
    {"a6", "MasterSearchField", "select", "transfields", "", "f"},
    {"a7", "DetailSearchField", "select", "fields", "", "f"},
    {"a8", "MasterTable", "accept", "", "", "f"},
    {"a9", "UpdateType", "select", "!Add,Less,Highest,Lowest,Inc,Dec,Replace", "", "f"},
    {"a11", "ControlField", "select", "fields", "", "f"},
    {"a12", "Append", "select", "!True,False", "False", "f"},
    {"a13", "InitOnDel", "select", "!True,False", "True", "f"},
    {"a15", "MapText", "others", "mdmapdialog", "", "f"},
    {"a14", "MasterFieldDec", "accept", "", "0", "t"},
    {"a59", "Purpose", "others", "purposedialog", "", "f"},
    {"a17", "OnApprove", "select", "!True,False", "False", "f"},
    {"a18", "OnReject", "select", "!True,False", "False", "f"},
};
// clang-format on

const TemplateSection kSections[] = {
    SectionOf("tstruct", kTstruct),   SectionOf("dc", kDc),         SectionOf("field", kField),
    SectionOf("fillgrid", kFillgrid), SectionOf("genmap", kGenmap), SectionOf("mdmap", kMdmap),
};

}  // namespace

// Makes a new document on each call instead of clearing the last one, so a document handed out
// earlier stays unchanged for whoever holds it. xml and pnode then refer to the newest document
// only.
std::shared_ptr<pugi::xml_document> TPropsXML::ConstructXML() {
  xml = std::make_shared<pugi::xml_document>();
  xml->load_string("<root></root>");
  pugi::xml_node root = xml->document_element();
  for (const TemplateSection& section : kSections) {
    // pnode is a plain handle that does not keep the document alive: it may be used only while xml
    // or a caller still holds the document. After the loop it rests on the last section, mdmap.
    pnode = root.append_child(section.name);
    for (size_t i = 0; i < section.count; ++i) SetTemplateProperty(pnode, section.props[i]);
  }
  return xml;
}

// Mind the argument order: value comes before hide and both have the same type, so swapping them
// still compiles. The tstruct row a16 has "t" in both places; the first becomes the element's
// text, the second its hide attribute. An empty section handle writes nothing and raises nothing,
// as pugixml ignores calls on empty nodes.
void SetTemplateProperty(pugi::xml_node section, std::string_view code, std::string_view cap,
                         std::string_view type, std::string_view desc, std::string_view value,
                         std::string_view hide) {
  // pugixml takes null-terminated strings, which a string_view does not promise, hence the copies
  // here and below.
  const std::string name(code);
  pugi::xml_node prop = section.child(name.c_str());
  // Appends only when the code is missing, so a second call keeps the element's place among its
  // siblings.
  if (!prop) prop = section.append_child(name.c_str());
  // The order of these pairs is the attribute order of a new element. On an element that already
  // has some of them, those stay where they are and the missing ones are added behind them.
  const std::pair<const char*, std::string_view> attributes[] = {
      {"cap", cap}, {"type", type}, {"desc", desc}, {"hide", hide}};
  for (const auto& [attribute, text] : attributes) {
    pugi::xml_attribute a = prop.attribute(attribute);
    if (!a) a = prop.append_attribute(attribute);
    a.set_value(std::string(text).c_str());
  }
  // Replaces the text that is there rather than adding to it, so setting "False" and then "True"
  // leaves "True".
  prop.text().set(std::string(value).c_str());
}

}  // namespace qv
