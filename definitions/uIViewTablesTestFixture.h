// Test support for the report mirror: a scratch project with the provider's
// tables and the report definition tables on every engine, and report
// definitions whose nodes carry the property template's defaults, as the
// report builders make them. Not safe for concurrent use.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "definitions/uIViewTables.h"
#include "definitions/uiViewXML.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {

// A report definition under construction.
class TestReport {
 public:
  TestReport(const std::string& name, const std::string& caption) {
    doc.load_string("<root></root>");
    root().append_attribute("name").set_value(name.c_str());
    root().append_attribute("caption").set_value(caption.c_str());
  }
  pugi::xml_node root() const { return doc.document_element(); }
  // A component node `element` of cat `cat` holding every property of the
  // template kind `kind` with its default ("" for kinds without a template).
  pugi::xml_node Add(const std::string& element, const std::string& cat, const std::string& kind) {
    static const std::unique_ptr<pugi::xml_document> kTemplate = TiViewXML().ConstructXML();
    pugi::xml_node node = root().append_child(element.c_str());
    node.append_attribute("cat").set_value(cat.c_str());
    for (pugi::xml_node p : kTemplate->document_element().child(kind.c_str()).children())
      if (*p.text().get()) node.append_child(p.name()).text().set(p.text().get());
      else node.append_child(p.name());
    return node;
  }
  pugi::xml_node Iview() { return Add("iview", "iview", "iview"); }
  pugi::xml_node Column(const std::string& name, const std::string& cat = "querycol") {
    pugi::xml_node node = Add(name, cat, cat);
    Set(node, "a2", name);
    Set(node, "a3", "Heading of " + name);
    if (cat == "querycol") Set(node, "a1", "Task1");
    return node;
  }
  pugi::xml_node Param(const std::string& name, int ord) {
    pugi::xml_node node = Add(name, "params", "params");
    node.append_attribute("ord").set_value(ord);
    Set(node, "a0", name);
    Set(node, "a1", "Task1");
    Set(node, "a4", "Character");
    return node;
  }
  pugi::xml_node Sql(const std::string& name, const std::string& task, const std::string& type) {
    pugi::xml_node node = Add(name, "sql", "sql");
    Set(node, "a1", task);
    Set(node, "a4", type);
    return node;
  }
  static pugi::xml_node Set(pugi::xml_node node, const char* code, const std::string& value) {
    pugi::xml_node p = node.child(code);
    if (!p) p = node.append_child(code);
    p.text().set(value.c_str());
    return p;
  }
  pugi::xml_document doc;
};

class IViewTablesTest : public ProviderTest {
 protected:
  // Mirrors `report` with a new mirror of the provider.
  std::unique_ptr<TIViewTables> Mirror(TestReport& report) {
    auto tables = std::make_unique<TIViewTables>(provider.get());
    tables->enode = report.root();
    tables->InsertIntoIViewTables();
    return tables;
  }
  // The cells of the first row of `sql` joined by "|", null as "<null>";
  // "<none>" without a row.
  std::string Row(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (rows->RecordCount() == 0) return "<none>";
    rows->MoveTo(0);
    std::string out;
    for (size_t c = 0; c < rows->ColumnCount(); ++c)
      out += (c ? "|" : "") + (rows->IsNull(c) ? std::string("<null>") : rows->Text(c));
    return out;
  }
  int Count(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
};

}  // namespace qv::testing
