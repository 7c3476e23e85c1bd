// The parameter, SQL and hyperlink rows of the report mirror.
#include "database/uXDS.h"
#include "definitions/uIViewTables.h"
#include "definitions/uIViewTables_Read.h"
#include "definitions/uReportValueForms.h"

namespace qv {

using iviewtables::Attr;
using iviewtables::EachOfCat;
using iviewtables::Need;
using iviewtables::NeedText;

namespace {

constexpr const char* kParamsLabel = "\\uIViewTables\\InsertIntoIviewParamsTable - ";
constexpr const char* kSqlLabel = "\\uIViewTables\\InsertIntoIviewSqlTable - ";
constexpr const char* kHyperlinksLabel = "\\uIViewTables\\InsertIntoIviewHyperlinksTable - ";
constexpr const char* kHypParValLabel = "\\uIViewTables\\InsertIntoIviewHypParValTable - ";

// The pick-list columns of a parameter: per child of a16 its ci, "~", its cn
// and "@#"; a child without either attribute fails the parameter.
std::string PickListColumns(pugi::xml_node a16) {
  std::string columns;
  for (pugi::xml_node item : a16.children()) {
    if (item.type() != pugi::node_element) continue;
    if (!item.attribute("ci") || !item.attribute("cn"))
      throw QvException("A pick-list column of a16 has no ci or cn attribute");
    columns += Attr(item, "ci") + "~" + Attr(item, "cn") + "@#";
  }
  return columns;
}

}  // namespace

void TIViewTables::InsertIntoIviewParamsTable() {
  int ordno = 0;
  const bool report = variant_ == TVariant::Report;
  EachOfCat(enode, {"params"}, [&](pugi::xml_node node, const std::string&) {
    ++ordno;  // a failing node still uses up its number
    Unit(kParamsLabel, [&] {
      auto text = [&](const char* code) { return NeedText(node, code); };
      auto flag = [&](const char* code) { return FlagColumn(NeedText(node, code)); };
      const std::string name = text("a0");
      Column("INAME", iname, "c");
      Column("PNAME", name, "c");
      Column("PCAPTION", text("a2"), "c");
      Column("DTYPE", DataTypeLetter(text("a4")), "c");
      Column("SUGGESTIVE", FlagColumn(Attr(Need(node, "a6"), "sugg")), "c");
      Column("EXP", text("a6"), "c");
      Column("VAL_EXP", text("a10"), "c");
      Column("HIDDEN", flag("a21"), "c");
      Column("DECIMALS", text("a5"), "n");
      Column("VALUE", text("a56"), "c");
      Column("MOE", text("a13"), "c");
      Column("SCRIPTTEXT", text("a11"), "c");
      Column("BLOBNO", "1", "n");
      if (!report) {
        if (!node.attribute("ord")) throw QvException("The parameter " + name + " has no ord");
        Column("PORD", Attr(node, "ord"), "n");
        Column("ordno", std::to_string(ordno), "n");
      }
      pugi::xml_node deps = node.child("a15");
      Column("DEPS", deps ? deps.child("s").text().get() : "", "c");
      Column("MULTISELECT", flag("a9"), "c");
      Column("DYNAMIC_PARAM", flag("a14"), "c");
      Column("QUERY_NAME", text("a1"), "c");
      Column("SAVE_VALUE", flag("a12"), "c");
      if (!report) {
        if (pugi::xml_node width = node.child("a67")) Column("PARAM_WIDTH", width.text().get(), "n");
        Column("clrcache", FlagColumn(node.child("a68").text().get()), "c");
        pugi::xml_node picks = node.child("a16");
        Column("Picklist_cols", picks ? PickListColumns(picks) : "", "c");
      }
      Store("IVIEWPARAMS", "INAME = " + Quoted(iname) + "and PNAME = " + Quoted(name));
    });
  });
}

void TIViewTables::InsertIntoIviewSqlTable() {
  int ordno = 0;
  const bool report = variant_ == TVariant::Report;
  EachOfCat(enode, {"sql", "expr"}, [&](pugi::xml_node node, const std::string& cat) {
    ++ordno;
    Unit(kSqlLabel, [&] {
      const std::string task = NeedText(node, "a1");
      const std::string type = NeedText(node, "a4");
      const std::string relation = NeedText(node, "a3");
      const std::string sql = LinesText(Need(node, "a2"));
      Column("INAME", iname, "c");
      if (!report) {
        Column("SNAME", node.name(), "c");
        Column("ORDNO", std::to_string(ordno), "n");
      }
      Column("SCRIPTTEXT", sql, "c");
      if (!report) Column("CAT", cat, "c");
      Column("TYPE", type, "c");
      Column("TASK", task, "c");
      Column("BLOBNO", "1", "n");
      Column("RELATION_FIELD", relation, "c");
      Store("IVIEWSQL",
            "INAME =" + Quoted(iname) + "and TASK = " + Quoted(task) + "and TYPE = " + Quoted(type));
    });
  });
}

void TIViewTables::InsertIntoIviewHyperlinksTable() {
  const bool report = variant_ == TVariant::Report;
  EachOfCat(enode, {"hyperlinks"}, [&](pugi::xml_node node, const std::string&) {
    // The unit is the whole node: a failing link stops the rest of it.
    Unit(kHyperlinksLabel, [&] {
      int ordno = 0;
      for (pugi::xml_node link = node.first_child(); link; link = link.next_sibling()) {
        if (link.type() != pugi::node_element) continue;
        ++ordno;
        const std::string name = link.name();
        cxds->ClearEdit();
        Column("INAME", iname, "c");
        Column("HYPNAME", name, "c");
        Column("SNAME", Attr(link, "sname"), "c");
        Column("HYPSOURCE", Attr(link, "source"), "c");
        Column("POPUP", FlagColumn(Attr(link, "pop")), "c");
        Column("HYPREFRESH", FlagColumn(Attr(link, "refresh")), "c");
        Column("LOADNAME", FlagColumn(Attr(link, "load")), "c");
        if (!report) Column("ordno", std::to_string(ordno), "n");
        Store("IVIEWHYPLINK", "INAME =" + Quoted(iname) + "and HYPNAME = " + Quoted(name));
        InsertIntoIviewHypParValTable(iname, name, link);
      }
    });
  });
}

void TIViewTables::InsertIntoIviewHypParValTable(const std::string& reportName,
                                                 const std::string& hypName,
                                                 pugi::xml_node hyperlink) {
  Sxds->close();
  for (pugi::xml_node value = hyperlink.first_child(); value; value = value.next_sibling()) {
    if (value.type() != pugi::node_element) continue;
    Unit(kHypParValLabel, [&] {
      const std::string field = Attr(value, "n");
      Column("INAME", reportName, "c");
      Column("HYPNAME", hypName, "c");
      Column("FIELD", field, "c");
      Column("PARVALUE", Attr(value, "v"), "c");
      Store("IVIEWHYPPARVAL", "INAME =" + Quoted(iname) + "and HYPNAME = " + Quoted(hypName) +
                                  "and FIELD = " + Quoted(field));
    }, nullptr, Sxds.get());
  }
}

}  // namespace qv
