// What a publication does to the values a form already holds, end to end
// through qvhost on every test engine, on both roads a changed form takes:
// the designer rows published by createtstruct through RemoteDoAction, and
// the stored definition changed and written back by WriteDefinition. The
// form has a header and a grid and two records with a value in every field;
// after each publication every stored value is read back through LoadData
// and the tables. A renamed frame table carries its rows, row numbers
// included, and keeps the old table unless it is to go; a change that would
// drop a column holding values is refused naming it and its values unless
// the request names it; a grid holding several rows of a record does not
// stop being one, and one that becomes a grid again keeps its row numbers;
// a changed sequence numbers the next record; a date becomes the text the
// load showed; a select field without its choices is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "metadata/uXmlText.h"
#include "services/action/PublishActionFixture.h"

namespace qv::testing {
namespace {

using Loaded = std::map<std::string, std::string>;

class PublishValuesE2E : public PublishE2E {
 public:
  // The cases of a table reach the fixture through a reference.
  using FormProjectTest::Exec;
  using ServiceProjectTest::Value;
  using PublishE2E::rows;

 protected:
  void SetUp() override {
    PublishE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreOrderForm("<publish localnum=\"1\">" + Script("f := {visit}", 1) + Script("x := createtstruct({f})", 2) +
                   "</publish>");
  }

  // The visit form in the designer rows, published: a header of six fields
  // (a numbered one, a date, a number and a select field among them) and a
  // grid of two; records V-1 (three grid rows) and V-2 (one) saved.
  void PublishedVisitForm() {
    rows->Form("visit", {{"caption", "Visit"}});
    rows->Frame("visit", "dc1", {{"tablename", "visithdr"}, {"caption", "Visit"}});
    rows->Frame("visit", "dc2", {{"tablename", "visitlines"}, {"caption", "Lines"}, {"asgrid", "true"}});
    // Values may repeat: a duplicate check is not what is tried here.
    const auto field = [this](const std::string& frame, const std::string& name, int order, DesignRows::Values v) {
      v["allowduplicate"] = "true";
      rows->Field("visit", frame, name, order, v);
    };
    field("dc1", "visitno", 1, {{"modeofentry", "AutoGenerate"}, {"def_sequence", "V-||1|true|0"}, {"datawidth", "20"}});
    field("dc1", "customer", 2, {{"datawidth", "40"}});
    field("dc1", "visitdate", 3, {{"datatype", "Date/Time"}, {"customdatatype", "Date"}});
    field("dc1", "note", 4, {{"datawidth", "40"}});
    field("dc1", "amount", 5,
          {{"datatype", "Numeric"}, {"customdatatype", "Numeric"}, {"datawidth", "12"}, {"fdecimal", "2"}});
    field("dc1", "kind", 6, {{"modeofentry", "Select From List"}, {"listvalues", "Retail,Wholesale"}, {"datawidth", "20"}});
    field("dc2", "item", 1, {{"datawidth", "30"}});
    field("dc2", "qty", 2, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"}});
    const std::string answer = Publish();
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    ASSERT_EQ(Save("Alpha", "05/03/2024", "first", "12.5", "Retail", {"bolt:2", "nut:5", "washer:7"}), "V-1");
    ASSERT_EQ(Save("Beta", "25/12/2024", "second", "0.5", "Wholesale", {"pin:1"}), "V-2");
  }

 public:
  std::string Publish(const std::string& attributes = "") {
    return Remote(FormAction("publish") + (attributes.empty() ? "" : " " + attributes), OrderRow("C-1"));
  }
  // WriteDefinition of the stored definition of visit after `change` edited it.
  std::string Write(const std::function<void(pugi::xml_node)>& change, const std::string& attributes = "") {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    TXmlDoc doc = provider.GetStructure("tstructs", "visit", "", "");
    if (!doc || !doc->document_element()) return "<no stored definition>";
    change(doc->document_element());
    return Call("WriteDefinition",
                {{"S", Request("transid=\"visit\" stype=\"t\"" + (attributes.empty() ? "" : " " + attributes))},
                 {"sxml", XmlText(doc->document_element())}});
  }
  // The host's own lines of the database's refusals, which its answers
  // name only as a failure on the database.
  std::string RefusalLines() const {
    std::string found;
    for (const std::string& line : SplitAt(host->Output(), '\n'))
      if (line.find("refused by the database") != std::string::npos) found += line + "\n";
    return found;
  }
  // One call of the form service.
  std::string FormCall(const std::string& operation, const std::vector<std::pair<std::string, std::string>>& params) {
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, kFormNamespace), "/NexoTStruct",
        "NexoTStruct", kFormNamespace);
    return host::testing::SoapResult(a.body);
  }
  // Saves a new visit (grid rows "item:qty", or one frame's values when
  // `grid` is false) and answers its number.
  std::string Save(const std::string& customer, const std::string& date, const std::string& note,
                   const std::string& amount, const std::string& kind, const std::vector<std::string>& lines,
                   bool grid = true) {
    std::string data = "<data transid=\"visit\"><qvp_recid1>0</qvp_recid1><visitno></visitno><customer>" + customer +
                       "</customer><visitdate>" + date + "</visitdate><note>" + note + "</note><amount>" + amount +
                       "</amount><kind>" + kind + "</kind>";
    std::string changed;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string r = std::to_string(i + 1);
      const size_t colon = lines[i].find(':');
      const std::string row = grid ? " rowno=\"" + r + "\"" : "";
      data += "<qvp_recid2>0</qvp_recid2><item" + row + ">" + lines[i].substr(0, colon) + "</item><qty" + row + ">" +
              lines[i].substr(colon + 1) + "</qty>";
      changed += (changed.empty() ? "" : ",") + r;
    }
    data += "</data>";
    if (grid) data += "<changedrows><dc2>" + changed + "</dc2></changedrows>";
    const std::string answer = FormCall("SaveData", {{"xml", Request("transid=\"visit\"", data)}, {"sxml", ""}});
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select visitno from " + header + " where customer = '" + customer + "'");
  }
  // Every value LoadData shows of the visit numbered `visitno`, by field
  // ("<none>" for a field the form does not have), the grid's as "row:value|...".
  Loaded Load(const std::string& visitno) {
    const std::string id = Value("select " + header + "id from " + header + " where visitno = '" + visitno + "'");
    const std::string answer =
        FormCall("LoadData", {{"s", Request("transid=\"visit\" recordid=\"" + id + "\"")}, {"sxml", ""}});
    Loaded values;
    for (const char* field : {"visitno", "customer", "visitdate", "note", "memo", "amount", "kind", "item", "qty"})
      values[field] = FieldValue(answer, field);
    // The grid's rows, without a header field of the same name (row 0).
    for (const char* field : {"item", "qty", "note", "article", "price"}) {
      std::string rows;
      for (const std::string& row : SplitAt(GridValues(answer, field), '|'))
        if (!row.empty() && !row.starts_with("0:")) rows += (rows.empty() ? "" : "|") + row;
      values[std::string("grid ") + field] = rows;
    }
    return values;
  }
  // The form's header table, as its last publication named it.
  std::string header = "visithdr";
  // The visit form published anew over the dropped `tables`, nothing of an
  // earlier publication left: no designer or sequence row, no definition.
  void FreshVisitForm(std::initializer_list<const char*> tables) {
    for (const char* table : tables) Exec(std::string("drop table if exists ") + table);
    for (const char* table : {"qvpdef_tstruct", "qvpdef_dc", "coretstructhdr", "sequence"})
      Exec(std::string("delete from ") + table);
    Forget();
    PublishedVisitForm();
  }
  // No definition of visit stored, in the tables or the services' copies.
  void Forget() {
    Exec("delete from tstructs where name = 'visit'");
    for (const char* table : {"qvpflds", "qvpdc", "qvptstructs"})
      Exec(std::string("delete from ") + table + " where tstruct = 'visit'");
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/Structures", ignored);
  }
  // The rows of `sql`: "a/b" lines joined by "|".
  std::string Rows(const std::string& sql) {
    try {
      return project->Rows(sql);
    } catch (const std::exception& e) {
      return std::string("<failed: ") + e.what() + ">";
    }
  }
  bool HasTable(const std::string& table) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    return Count("information_schema.tables where table_name = '" + LowerCase(table) + "' and table_schema = " +
                 schema) == "1";
  }
  bool HasColumn(const std::string& table, const std::string& column) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    return Count("information_schema.columns where table_name = '" + LowerCase(table) + "' and column_name = '" +
                 LowerCase(column) + "' and table_schema = " + schema) == "1";
  }
};

// The frame node `name` of a definition and the field nodes after it.
pugi::xml_node FrameNode(pugi::xml_node root, const std::string& name) { return root.child(name.c_str()); }

std::vector<pugi::xml_node> FieldsOf(pugi::xml_node root, const std::string& frame) {
  std::vector<pugi::xml_node> fields;
  bool inside = false;
  for (pugi::xml_node n : root.children()) {
    const std::string cat = n.attribute("cat").value();
    if (cat == "dc") inside = n.name() == frame;
    else if (cat == "field" && inside) fields.push_back(n);
  }
  return fields;
}

// "1:|2:" for the rows "1:bolt|2:nut".
std::string EmptyRows(const std::string& rows) {
  std::string out;
  for (const std::string& row : SplitAt(rows, '|')) out += (out.empty() ? "" : "|") + row.substr(0, row.find(':') + 1);
  return out;
}

void SetCode(pugi::xml_node node, const char* code, const std::string& value) {
  pugi::xml_node c = node.child(code);
  if (!c) c = node.append_child(code);
  c.text().set(value.c_str());
}

// The temp node of a written definition with its changed-frame list.
void ChangedFrames(pugi::xml_node root, const std::string& list) {
  pugi::xml_node temp = root.append_child("temp");
  temp.append_child("listview").text().set("true");
  temp.append_child("changeddc").text().set(list.c_str());
}

// Field `field` given type `type` (designer type `custom`) and width `width`:
// in the designer rows, and in a stored definition.
std::function<void(PublishValuesE2E&)> Retyped(const std::string& field, const std::string& type,
                                              const std::string& custom, const std::string& width) {
  return [=](PublishValuesE2E& t) {
    t.Exec("update coretstructhdr set datatype = '" + type + "', customdatatype = '" + custom + "', datawidth = " +
           width + " where stransid = 'visit' and name = '" + field + "'");
  };
}
std::function<void(pugi::xml_node)> WrittenRetyped(const std::string& field, const std::string& type,
                                                   const std::string& width) {
  return [=](pugi::xml_node root) {
    SetCode(root.child(field.c_str()), "a3", type);
    SetCode(root.child(field.c_str()), "a4", width);
  };
}

TEST_P(PublishValuesE2E, EveryPublicationKeepsTheStoredValuesOrIsRefusedNamingThem) {
  struct Case {
    std::string change;
    bool designer;                                // createtstruct, else WriteDefinition
    std::function<void(PublishValuesE2E&)> design;  // the designer rows changed
    std::function<void(pugi::xml_node)> written;    // the stored definition changed
    std::string attributes;                       // of the publishing request
    std::vector<std::string> refusal;             // what the refusal says; empty: published
    std::function<void(Loaded&)> loaded;          // what the load then shows instead
    std::function<void(PublishValuesE2E&)> stored;  // the tables then
  };
  const auto renameLines = [](const std::string& flag) {
    return [flag](PublishValuesE2E& t) {
      t.Exec("update qvpdef_dc set tablename = 'vlines2', oldtablename = 'visitlines', deleteoldtable = '" + flag +
             "' where stransid = 'visit' and name = 'dc2'");
    };
  };
  const auto writtenRename = [](const std::string& temp) {
    return [temp](pugi::xml_node root) {
      SetCode(FrameNode(root, "dc2"), "a5", "vlines2");
      if (!temp.empty()) ChangedFrames(root, temp);
    };
  };
  // The lines carried into vlines2 with their record and row numbers; the
  // old table kept with them, or gone.
  const auto carried = [](bool oldKept) {
    return [oldKept](PublishValuesE2E& t) {
      const std::string lines = "bolt/2/1|nut/5/2|washer/7/3|pin/1/1";
      EXPECT_EQ(t.Rows("select item, qty, vlines2row from vlines2 order by vlines2id"), lines);
      EXPECT_EQ(t.Value("select count(*) from vlines2 l, visithdr h where l.visithdrid = h.visithdrid"), "4");
      EXPECT_EQ(t.HasTable("visitlines"), oldKept);
      if (oldKept) {
        EXPECT_EQ(t.Rows("select item, qty, visitlinesrow from visitlines order by visitlinesid"), lines);
      }
    };
  };
  const auto keptColumn = [](const std::string& table, const std::string& column, const std::string& values) {
    return [=](PublishValuesE2E& t) {
      EXPECT_EQ(t.Rows("select " + column + " from " + table + " order by " + table + "id"), values);
    };
  };
  const auto renameNote = [](PublishValuesE2E& t) {
    t.Exec("update coretstructhdr set name = 'memo' where stransid = 'visit' and name = 'note'");
  };
  const auto writtenRenameNote = [](pugi::xml_node root) {
    pugi::xml_node note = root.child("note");
    note.set_name("memo");
    SetCode(note, "a1", "memo");
  };
  const auto moveNote = [](PublishValuesE2E& t) {
    t.Exec("update coretstructhdr set dcname = 'dc2', ctdc = 2, sorderno = 3 where stransid = 'visit' and "
           "name = 'note'");
  };
  const auto writtenMoveNote = [](pugi::xml_node root) {
    pugi::xml_node note = root.child("note");
    root.insert_move_after(note, FieldsOf(root, "dc2").back());
  };
  const auto dropLines = [](PublishValuesE2E& t) {
    t.Exec("delete from coretstructhdr where stransid = 'visit' and dcname = 'dc2'");
    t.Exec("delete from qvpdef_dc where stransid = 'visit' and name = 'dc2'");
  };
  const auto writtenDropLines = [](pugi::xml_node root) {
    for (pugi::xml_node field : FieldsOf(root, "dc2")) root.remove_child(field);
    root.remove_child(FrameNode(root, "dc2"));
  };
  const auto noGrid = [](PublishValuesE2E& t) {
    t.Exec("update qvpdef_dc set asgrid = 'false' where stransid = 'visit' and name = 'dc2'");
  };
  const auto writtenNoGrid = [](pugi::xml_node root) { SetCode(FrameNode(root, "dc2"), "a6", "False"); };
  const auto sequence = [](PublishValuesE2E& t) {
    t.Exec("update coretstructhdr set def_sequence = 'VS-||1|true|4' where stransid = 'visit' and name = 'visitno'");
  };
  const auto writtenSequence = [](pugi::xml_node root) {
    pugi::xml_node l = root.child("visitno").child("a7").child("a41").first_child();
    SetCode(l, "a42", "VS-");
    SetCode(l, "a54", "4");
  };
  // The next visit takes the new sequence's first number; only that
  // sequence is active, and the old one keeps the numbers it gave.
  const auto numbered = [](PublishValuesE2E& t) {
    EXPECT_EQ(t.Save("Gamma", "01/01/2025", "third", "1", "Retail", {"cap:3"}), "VS-0001");
    EXPECT_EQ(t.Rows("select prefix, activesequence, lastno from sequence where transtype = 'visit' and "
                     "fieldname = 'visitno' order by prefix"),
              "V-/F/3|VS-/T/2");
  };
  const auto sequenceText = [](const std::string& text) {
    return [text](PublishValuesE2E& t) {
      t.Exec("update coretstructhdr set def_sequence = '" + text + "' where stransid = 'visit' and name = 'visitno'");
    };
  };
  const auto writtenSequenceStart = [](pugi::xml_node root) {
    SetCode(root.child("visitno").child("a7").child("a41").first_child(), "a44", "one");
  };
  const auto dateText = Retyped("visitdate", "Character", "Simple Text", "10");
  const auto writtenDateText = WrittenRetyped("visitdate", "Character", "10");
  const auto noChoices = [](PublishValuesE2E& t) {
    t.Exec("update coretstructhdr set def_list = '' where stransid = 'visit' and name = 'kind'");
  };
  const auto writtenNoChoices = [](pugi::xml_node root) {
    pugi::xml_node kind = root.child("kind");
    kind.remove_child("a7");
    kind.insert_child_after("a7", kind.child("a6"));
  };
  const auto customerNumber = Retyped("customer", "Numeric", "Numeric", "10");
  const auto writtenCustomerNumber = WrittenRetyped("customer", "Numeric", "10");
  // A numeric field the publication gave every row a 0, published away untouched.
  const auto priceAddedAndRemoved = [](PublishValuesE2E& t) {
    t.rows->Field("visit", "dc2", "price", 3,
                  {{"datatype", "Numeric"}, {"customdatatype", "Numeric"}, {"allowduplicate", "true"}});
    const std::string added = t.Publish();
    EXPECT_NE(added.find("Structure Created Successfully...!"), std::string::npos) << added;
    EXPECT_EQ(t.Rows("select price from visitlines order by visitlinesid"), "0|0|0|0");
    t.Exec("delete from coretstructhdr where stransid = 'visit' and name = 'price'");
  };
  const auto same = [](Loaded&) {};
  const auto none = [](PublishValuesE2E&) {};
  const auto memoEmpty = [](Loaded& l) {
    l["note"] = "<none>";
    l["memo"] = "";
  };
  const Case cases[] = {
      {"frame table renamed, old table kept", true, renameLines("no"), nullptr, "", {}, same, carried(true)},
      {"frame table renamed, old table kept", false, nullptr, writtenRename("visitlines~vlines2~no"), "", {}, same,
       carried(true)},
      {"frame table renamed without changeddc", false, nullptr, writtenRename(""), "", {}, same, carried(true)},
      {"frame table renamed, old table dropped", true, renameLines("yes"), nullptr, "", {}, same, carried(false)},
      {"frame table renamed, old table dropped", false, nullptr, writtenRename("visitlines~vlines2~yes"), "", {},
       same, carried(false)},
      {"field renamed", true, renameNote, nullptr, "", {"visithdr.note", "2 values"}, same,
       keptColumn("visithdr", "note", "first|second")},
      {"field renamed, its column named to drop", true, renameNote, nullptr, "dropcolumns=\"visithdr.note\"", {},
       memoEmpty, [](PublishValuesE2E& t) { EXPECT_FALSE(t.HasColumn("visithdr", "note")); }},
      // WriteDefinition keeps the columns of the fields a definition no longer has.
      {"field renamed", false, nullptr, writtenRenameNote, "", {}, memoEmpty,
       keptColumn("visithdr", "note", "first|second")},
      {"field moved into the grid", true, moveNote, nullptr, "", {"visithdr.note", "2 values"}, same,
       keptColumn("visithdr", "note", "first|second")},
      {"field moved into the grid", false, nullptr, writtenMoveNote, "", {},
       [](Loaded& l) {
         l["note"] = "";  // the first grid row's
         l["grid note"] = EmptyRows(l["grid item"]);
       },
       keptColumn("visithdr", "note", "first|second")},
      {"numeric field added and removed", true, priceAddedAndRemoved, nullptr, "", {}, same,
       [](PublishValuesE2E& t) { EXPECT_FALSE(t.HasColumn("visitlines", "price")); }},
      {"frame dropped", true, dropLines, nullptr, "", {"visitlines.item", "visitlines.qty", "4 values"}, same,
       keptColumn("visitlines", "item", "bolt|nut|washer|pin")},
      {"frame dropped", false, nullptr, writtenDropLines, "", {},
       [](Loaded& l) {
         l["item"] = l["qty"] = "<none>";
         l["grid item"] = l["grid qty"] = "";
       },
       keptColumn("visitlines", "item", "bolt|nut|washer|pin")},
      {"grid made no grid", true, noGrid, nullptr, "", {"dc2", "visitlines", "1 record"}, same,
       keptColumn("visitlines", "visitlinesrow", "1|2|3|1")},
      {"grid made no grid", false, nullptr, writtenNoGrid, "", {"dc2", "visitlines", "1 record"}, same,
       keptColumn("visitlines", "visitlinesrow", "1|2|3|1")},
      {"sequence changed", true, sequence, nullptr, "", {}, same, numbered},
      {"sequence changed", false, nullptr, writtenSequence, "", {}, same, numbered},
      {"sequence starting at no whole number", true, sequenceText("VS-||one|true|4"), nullptr, "",
       {"start number (a44) of the sequence of field visitno is not a whole number: one"}, same, none},
      {"sequence starting at no whole number", false, nullptr, writtenSequenceStart, "",
       {"start number (a44) of the sequence of field visitno is not a whole number: one"}, same, none},
      {"two active sequences", true, sequenceText("V-||1|true|0^VS-||1|true|4"), nullptr, "",
       {"visitno", "2 active sequences"}, same, none},
      {"date made text", true, dateText, nullptr, "", {}, same,
       keptColumn("visithdr", "visitdate", "05/03/2024|25/12/2024")},
      {"date made text", false, nullptr, writtenDateText, "", {}, same,
       keptColumn("visithdr", "visitdate", "05/03/2024|25/12/2024")},
      {"text field made a number", true, customerNumber, nullptr, "", {"Column[customer] to be modified must be empty"},
       same, keptColumn("visithdr", "customer", "Alpha|Beta")},
      {"text field made a number", false, nullptr, writtenCustomerNumber, "",
       {"Column[customer] to be modified must be empty"}, same, keptColumn("visithdr", "customer", "Alpha|Beta")},
      {"select field without its choices", true, noChoices, nullptr, "", {"kind"}, same, none},
      {"select field without its choices", false, nullptr, writtenNoChoices, "", {"kind", "choices"}, same, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change + (c.designer ? " through createtstruct" : " through WriteDefinition"));
    FreshVisitForm({"visithdr", "visitlines", "vlines2"});
    if (HasFatalFailure()) return;
    Loaded expected[] = {Load("V-1"), Load("V-2")};
    EXPECT_EQ(expected[0]["grid item"], "1:bolt|2:nut|3:washer");
    const std::string definition = StoredDefinition("visit");
    std::string answer;
    if (c.designer) {
      c.design(*this);
      answer = Publish(c.attributes);
    } else {
      answer = Write(c.written);
    }
    if (c.refusal.empty()) {
      EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
      for (Loaded& e : expected) c.loaded(e);
    } else {
      EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
      for (const std::string& word : c.refusal) EXPECT_NE(answer.find(word), std::string::npos) << word << ": " << answer;
      // The same call is refused again: no marker asks for it.
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
      EXPECT_EQ(StoredDefinition("visit"), definition);
    }
    EXPECT_EQ(Load("V-1"), expected[0]);
    EXPECT_EQ(Load("V-2"), expected[1]);
    c.stored(*this);
  }
}

// A grid whose records hold one row each stops being a grid, takes a record
// as a frame of its own, and becomes a grid again with every row numbered.
TEST_P(PublishValuesE2E, AGridMadeAFrameAndAGridAgainKeepsItsRowNumbers) {
  for (const bool designer : {true, false}) {
    SCOPED_TRACE(designer ? "through createtstruct" : "through WriteDefinition");
    FreshVisitForm({"visithdr", "visitlines"});
    if (HasFatalFailure()) return;
    Exec("delete from visitlines where item in ('nut', 'washer')");
    const auto grid = [&](bool asGrid) {
      if (designer) {
        Exec(std::string("update qvpdef_dc set asgrid = '") + (asGrid ? "true" : "false") +
             "' where stransid = 'visit' and name = 'dc2'");
        return Publish();
      }
      return Write([asGrid](pugi::xml_node root) { SetCode(FrameNode(root, "dc2"), "a6", asGrid ? "True" : "False"); });
    };
    std::string answer = grid(false);
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    EXPECT_EQ(Load("V-1")["item"], "bolt");
    EXPECT_EQ(Save("Gamma", "01/01/2025", "third", "1", "Retail", {"cap:3"}, false), "V-3");
    answer = grid(true);
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    EXPECT_EQ(Rows("select item, visitlinesrow from visitlines order by visitlinesid"), "bolt/1|pin/1|cap/1");
    EXPECT_EQ(Load("V-1")["grid item"], "1:bolt");
    EXPECT_EQ(Load("V-3")["grid qty"], "1:3");
  }
}

// A save holds its sequence row while it writes the form's tables. A
// republication that changes no sequence writes no sequence row, so it goes
// through while a save holds one; one that changes a sequence (on
// PostgreSQL, where its table changes wait in its transaction) takes the
// row before it alters a table, so that a save never waits on the altered
// table while the publication waits on its row.
TEST_P(PublishValuesE2E, ARepublicationTakesTheSequenceRowsOnlyWhenItChangesThemAndFirst) {
  PublishedVisitForm();
  if (HasFatalFailure()) return;
  const bool postgres = GetParam() == "postgre";
  struct Case {
    const char* what;
    bool sequenceChanged;
  } const cases[] = {{"a field added", false}, {"a field and the sequence changed", true}};
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sequenceChanged && !postgres) continue;
    ++added;
    rows->Field("visit", "dc1", "extra" + std::to_string(added), 6 + added, {{"allowduplicate", "true"}});
    if (c.sequenceChanged)
      Exec("update coretstructhdr set def_sequence = 'V-||1|true|3' where stransid = 'visit' and name = 'visitno'");
    // A save's hold of the form's sequence row.
    auto holder = project->Manager();
    holder->StartTransaction("proj");
    const auto run = [](TDBManager& m, const std::string& sql) {
      std::unique_ptr<TXDS> q = m.GetXDS();
      q->SetBuffered(true);
      q->SetSqlText(sql);
      q->open();
      return q->isempty() ? std::string() : q->Fields(0).AsString();
    };
    run(*holder, "select lastno from sequence where transtype = 'visit' for update");
    std::future<std::string> published = std::async(std::launch::async, [this] { return Publish(); });
    const bool through = published.wait_for(std::chrono::seconds(c.sequenceChanged ? 2 : 20)) ==
                         std::future_status::ready;
    EXPECT_EQ(through, !c.sequenceChanged);
    if (c.sequenceChanged) {
      // Waiting for the row, it has not yet altered the table a save writes.
      auto reader = project->Manager();
      reader->StartTransaction("proj");
      run(*reader, "select set_config('lock_timeout', '1000', true)");
      std::string count, error;
      try {
        count = run(*reader, "select count(*) from visithdr");
      } catch (const std::exception& e) {
        error = e.what();
      }
      EXPECT_EQ(count, "2") << error;
      reader->RollBack("proj");
    }
    holder->RollBack("proj");
    const std::string answer = published.get();
    EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    EXPECT_EQ(Rows("select prefix, noofdigits from sequence where transtype = 'visit'"),
              c.sequenceChanged ? "V-/3" : "V-/0");
  }
}

// A frame whose table is renamed in the same publication as a change of its
// fields: every value the frame's records hold reaches the new table with
// its record and row, or the publication is refused before anything changes,
// naming the column whose values would be lost, and goes when dropcolumns
// names it. WriteDefinition keeps a left-out field's column, so it refuses
// only when the old table is to go.
TEST_P(PublishValuesE2E, AFrameRenamedWithChangedFieldsKeepsEveryValueOrIsRefusedNamingIt) {
  struct Change {
    std::string name;
    std::function<void(PublishValuesE2E&)> design;
    std::function<void(pugi::xml_node)> written;
    std::string lines;                   // the columns of vlines2 read back
    std::string carried;                 // their rows once published
    std::function<void(Loaded&)> loaded;  // what the load then shows instead
  };
  const Change rename{"item renamed article",
                      [](PublishValuesE2E& t) {
                        t.Exec("update coretstructhdr set name = 'article' where stransid = 'visit' and name = 'item'");
                      },
                      [](pugi::xml_node root) {
                        pugi::xml_node item = root.child("item");
                        item.set_name("article");
                        SetCode(item, "a1", "article");
                      },
                      "coalesce(article, ''), qty", "/2|/5|/7|/1",
                      [](Loaded& l) {
                        l["grid article"] = EmptyRows(l["grid item"]);
                        l["item"] = "<none>";
                        l["grid item"] = "";
                      }};
  const Change removal{"qty removed",
                       [](PublishValuesE2E& t) {
                         t.Exec("delete from coretstructhdr where stransid = 'visit' and name = 'qty'");
                       },
                       [](pugi::xml_node root) { root.remove_child("qty"); }, "item", "bolt|nut|washer|pin",
                       [](Loaded& l) {
                         l["qty"] = "<none>";
                         l["grid qty"] = "";
                       }};
  const Change widening{"item widened to 40",
                        [](PublishValuesE2E& t) {
                          t.Exec("update coretstructhdr set datawidth = 40 where stransid = 'visit' and name = 'item'");
                        },
                        [](pugi::xml_node root) { SetCode(root.child("item"), "a4", "40"); }, "item, qty",
                        "bolt/2|nut/5|washer/7|pin/1", [](Loaded&) {}};
  const Change retyping{"qty made text", Retyped("qty", "Character", "Simple Text", "10"),
                        WrittenRetyped("qty", "Character", "10"), "item, qty", "bolt/2|nut/5|washer/7|pin/1", [](Loaded&) {}};
  const Change addition{"price added",
                        [](PublishValuesE2E& t) {
                          t.rows->Field("visit", "dc2", "price", 3,
                                        {{"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                                         {"allowduplicate", "true"}});
                        },
                        [](pugi::xml_node root) {
                          pugi::xml_node price = root.insert_copy_after(root.child("qty"), root.child("qty"));
                          price.set_name("price");
                          SetCode(price, "a1", "price");
                        },
                        "item, qty, coalesce(price, 0)", "bolt/2/0|nut/5/0|washer/7/0|pin/1/0",
                        [](Loaded& l) {
                          for (const std::string& row : SplitAt(EmptyRows(l["grid qty"]), '|'))
                            l["grid price"] += (l["grid price"].empty() ? "" : "|") + row + "0";
                        }};
  struct Case {
    const Change& change;
    bool designer;           // createtstruct, else WriteDefinition with changeddc
    std::string flag;        // deleteoldtable
    std::string dropcolumns;
    std::string refused;     // the column the refusal names; empty: published
  };
  const Case cases[] = {
      {rename, true, "no", "", "visitlines.item"},
      {rename, true, "yes", "", "visitlines.item"},
      {rename, true, "yes", "visitlines.item", ""},
      {rename, false, "no", "", ""},
      {rename, false, "yes", "", "visitlines.item"},
      {rename, false, "yes", "visitlines.item", ""},
      {removal, true, "no", "", "visitlines.qty"},
      {removal, true, "yes", "", "visitlines.qty"},
      {removal, true, "no", "visitlines.qty", ""},
      {removal, false, "no", "", ""},
      {removal, false, "yes", "", "visitlines.qty"},
      {removal, false, "yes", "visitlines.qty", ""},
      {widening, true, "no", "", ""},
      {widening, true, "yes", "", ""},
      {widening, false, "no", "", ""},
      {widening, false, "yes", "", ""},
      {retyping, true, "yes", "", ""},
      {retyping, false, "no", "", ""},
      {addition, true, "no", "", ""},
      {addition, true, "yes", "", ""},
      {addition, false, "yes", "", ""},
  };
  const std::string lines = "bolt/2/1|nut/5/2|washer/7/3|pin/1/1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.name + ", deleteoldtable " + c.flag + (c.dropcolumns.empty() ? "" : ", " + c.dropcolumns) +
                 (c.designer ? " through createtstruct" : " through WriteDefinition"));
    FreshVisitForm({"visithdr", "visitlines", "vlines2"});
    if (HasFatalFailure()) return;
    Loaded expected[] = {Load("V-1"), Load("V-2")};
    const std::string definition = StoredDefinition("visit");
    const std::string drop = c.dropcolumns.empty() ? "" : "dropcolumns=\"" + c.dropcolumns + "\"";
    std::string answer;
    if (c.designer) {
      Exec("update qvpdef_dc set tablename = 'vlines2', oldtablename = 'visitlines', deleteoldtable = '" + c.flag +
           "' where stransid = 'visit' and name = 'dc2'");
      c.change.design(*this);
      answer = Publish(drop);
    } else {
      answer = Write(
          [&](pugi::xml_node root) {
            SetCode(FrameNode(root, "dc2"), "a5", "vlines2");
            c.change.written(root);
            ChangedFrames(root, "visitlines~vlines2~" + c.flag);
          },
          drop);
    }
    const bool oldKept = !c.refused.empty() || c.flag == "no";
    EXPECT_EQ(HasTable("visitlines"), oldKept);
    if (oldKept) {
      EXPECT_EQ(Rows("select item, qty, visitlinesrow from visitlines order by visitlinesid"), lines);
    }
    if (!c.refused.empty()) {
      EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
      EXPECT_NE(answer.find(c.refused + " (4 values)"), std::string::npos) << answer;
      // The same call is refused again: no marker asks for it.
      EXPECT_EQ(answer.find("retry"), std::string::npos) << answer;
      EXPECT_TRUE(StoredDefinition("visit") == definition);
      EXPECT_FALSE(HasTable("vlines2"));
    } else {
      EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
      EXPECT_EQ(Rows("select " + c.change.lines + " from vlines2 order by vlines2id"), c.change.carried);
      EXPECT_EQ(Rows("select h.visitno, l.vlines2row from vlines2 l join visithdr h on h.visithdrid = l.visithdrid "
                     "order by l.vlines2id"),
                "V-1/1|V-1/2|V-1/3|V-2/1");
      for (Loaded& e : expected) c.change.loaded(e);
      // The widened column takes what the old one could not.
      if (&c.change == &widening) {
        const std::string wide(35, 'x');
        Exec("update vlines2 set item = '" + wide + "' where item = 'pin'");
        EXPECT_EQ(Value("select item from vlines2 where vlines2row = 1 and item <> 'bolt'"), wide);
        Exec("update vlines2 set item = 'pin' where item = '" + wide + "'");
      }
    }
    EXPECT_EQ(Load("V-1"), expected[0]);
    EXPECT_EQ(Load("V-2"), expected[1]);
  }
}

// The header frame's table renamed: the records, their ids and their grid
// rows' links to them go with it, and a stored record loads and saves as
// before, through the new table.
TEST_P(PublishValuesE2E, AHeaderTableRenamedKeepsItsRecordsLoadingAndSaving) {
  for (const bool designer : {true, false}) {
    for (const std::string flag : {"no", "yes"}) {
      SCOPED_TRACE(std::string(designer ? "createtstruct" : "WriteDefinition") + ", deleteoldtable " + flag);
      header = "visithdr";
      FreshVisitForm({"visithdr", "visitlines", "vhdr"});
      if (HasFatalFailure()) return;
      const Loaded expected[] = {Load("V-1"), Load("V-2")};
      const std::string ids = Rows("select visithdrid from visithdr order by visithdrid");
      const std::string links = Rows("select visithdrid from visitlines order by visitlinesid");
      std::string answer;
      if (designer) {
        Exec("update qvpdef_dc set tablename = 'vhdr', oldtablename = 'visithdr', deleteoldtable = '" + flag +
             "' where stransid = 'visit' and name = 'dc1'");
        answer = Publish();
      } else {
        answer = Write([&](pugi::xml_node root) {
          SetCode(FrameNode(root, "dc1"), "a5", "vhdr");
          ChangedFrames(root, "visithdr~vhdr~" + flag);
        });
      }
      ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
      header = "vhdr";
      EXPECT_EQ(HasTable("visithdr"), flag == "no");
      EXPECT_EQ(Rows("select vhdrid from vhdr order by vhdrid"), ids);
      EXPECT_EQ(Rows("select vhdrid from visitlines order by visitlinesid"), links);
      EXPECT_EQ(Load("V-1"), expected[0]);
      EXPECT_EQ(Load("V-2"), expected[1]);
      // An edit of V-1: its customer, its first row's quantity, its third row gone.
      const std::string id = Value("select vhdrid from vhdr where visitno = 'V-1'");
      const std::vector<std::string> rowIds =
          SplitAt(Rows("select visitlinesid from visitlines where vhdrid = " + id + " order by visitlinesrow"), '|');
      ASSERT_EQ(rowIds.size(), 3u);
      const std::string data =
          "<data transid=\"visit\"><qvp_recid1>" + id +
          "</qvp_recid1><visitno>V-1</visitno><customer>Alpha Ltd</customer><visitdate>05/03/2024</visitdate>"
          "<note>first</note><amount>12.5</amount><kind>Retail</kind><qvp_recid2>" + rowIds[0] +
          "</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">9</qty><qvp_recid2>" + rowIds[1] +
          "</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty></data><delrows><dc2><qvp_recid2>" +
          rowIds[2] + "</qvp_recid2><item>washer</item><qty>7</qty></dc2></delrows><changedrows><dc2>1</dc2></changedrows>";
      const std::string saved = FormCall("SaveData", {{"xml", Request("transid=\"visit\"", data)}, {"sxml", ""}});
      EXPECT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
      Loaded edited = expected[0];
      edited["customer"] = "Alpha Ltd";
      edited["qty"] = "9";
      edited["grid item"] = "1:bolt|2:nut";
      edited["grid qty"] = "1:9|2:5";
      EXPECT_EQ(Load("V-1"), edited);
      EXPECT_EQ(Save("Gamma", "01/01/2025", "third", "1", "Retail", {"cap:3"}), "V-3");
      EXPECT_EQ(Load("V-3")["grid item"], "1:cap");
      EXPECT_EQ(Load("V-2"), expected[1]);
    }
  }
}

// Saves of new visits while a publication renames one of the form's tables:
// the saves in flight end before the publication carries the rows, and the
// saves that come meanwhile wait for its commit and are written on the new
// definition, so that every save answered as saved is one record, with its
// line, in the tables the form reads. The old table's inserts are slowed
// (a trigger), so that saves are in flight when the publication starts.
TEST_P(PublishValuesE2E, SavesDuringAPublicationRenamingATableAreEachOneRecordOfTheTablesTheFormReads) {
  struct Case {
    const char* frame;
    const char* oldTable;
    const char* newTable;
    const char* flag;  // deleteoldtable
    bool designer;     // createtstruct, else WriteDefinition
  } cases[] = {
      {"dc2", "visitlines", "vlines2", "no", true},
      {"dc2", "visitlines", "vlines2", "yes", true},
      {"dc2", "visitlines", "vlines2", "yes", false},
      {"dc1", "visithdr", "vhdr", "no", true},
      {"dc1", "visithdr", "vhdr", "yes", false},
  };
  const auto slowInserts = [this](const std::string& table) {
    if (GetParam() == "postgre") {
      Exec("create or replace function qv_slow() returns trigger language plpgsql as "
           "$$ begin perform pg_sleep(0.4); return new; end $$");
      Exec("create trigger qv_slow before insert on " + table + " for each row execute function qv_slow()");
    } else {
      Exec("create trigger qv_slow before insert on " + table + " for each row begin do sleep(0.4); end");
    }
  };
  const auto visit = [](const std::string& customer) {
    return "<data transid=\"visit\"><qvp_recid1>0</qvp_recid1><visitno></visitno><customer>" + customer +
           "</customer><visitdate>01/02/2025</visitdate><note>n</note><amount>1</amount><kind>Retail</kind>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">" + customer + "</item><qty rowno=\"1\">1</qty></data>"
           "<changedrows><dc2>1</dc2></changedrows>";
  };
  constexpr int kClients = 4, kSaves = 3;
  // Each client has a session of its own, as admin.
  for (int i = 0; i < kClients; ++i) AddAdminSession("pc" + std::to_string(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oldTable) + " renamed " + c.newTable + ", deleteoldtable " + c.flag +
                 (c.designer ? " through createtstruct" : " through WriteDefinition"));
    header = "visithdr";
    FreshVisitForm({"visithdr", "visitlines", "vlines2", "vhdr"});
    if (HasFatalFailure()) return;
    slowInserts(c.oldTable);
    using TAnswers = std::vector<std::pair<std::string, std::string>>;  // customer, answer
    std::vector<std::future<TAnswers>> clients;
    for (int i = 0; i < kClients; ++i) {
      // The requests are made before the client starts.
      const std::string session = "pc" + std::to_string(i);
      std::vector<std::pair<std::string, std::string>> requests;
      for (int k = 0; k < kSaves; ++k) {
        const std::string customer = "C" + std::to_string(i) + "-" + std::to_string(k);
        requests.emplace_back(customer, "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" +
                                            Key(session, "admin") + "\" qvpapp=\"proj\" transid=\"visit\">" +
                                            visit(customer) + "</root>");
      }
      clients.push_back(std::async(std::launch::async, [this, requests] {
        TAnswers answers;
        for (const auto& [customer, request] : requests)
          answers.emplace_back(customer, FormCall("SaveData", {{"xml", request}, {"sxml", ""}}));
        return answers;
      }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string published;
    if (c.designer) {
      Exec(std::string("update qvpdef_dc set tablename = '") + c.newTable + "', oldtablename = '" + c.oldTable +
           "', deleteoldtable = '" + c.flag + "' where stransid = 'visit' and name = '" + c.frame + "'");
      published = Publish();
    } else {
      published = Write([&](pugi::xml_node root) {
        SetCode(FrameNode(root, c.frame), "a5", c.newTable);
        ChangedFrames(root, std::string(c.oldTable) + "~" + c.newTable + "~" + c.flag);
      });
    }
    EXPECT_NE(published.find("Structure Created Successfully...!"), std::string::npos) << published;
    TAnswers answers;
    for (auto& client : clients)
      for (auto& answer : client.get()) answers.push_back(std::move(answer));

    const bool headerRenamed = std::string(c.frame) == "dc1";
    header = headerRenamed ? c.newTable : "visithdr";
    const std::string lines = headerRenamed ? "visitlines" : c.newTable;
    const std::string id = header + "id";
    for (const auto& [customer, answer] : answers) {
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos)
          << customer << ": " << answer << "\nThe host's refusals:\n" << RefusalLines();
      EXPECT_EQ(Value("select count(*) from " + lines + " l join " + header + " h on h." + id + " = l." + id +
                      " where h.customer = '" + customer + "' and l.item = '" + customer + "'"),
                "1")
          << customer << " is one record of the tables the form reads";
    }
    EXPECT_EQ(Value("select count(*) from " + header), std::to_string(2 + answers.size()));
    EXPECT_EQ(Value("select count(*) from " + lines), std::to_string(4 + answers.size()));
    // A save after the publication is written on the new definition.
    const std::string last = Save("Omega", "01/01/2025", "last", "1", "Retail", {"cap:3"});
    EXPECT_EQ(Load(last)["grid item"], "1:cap");
    EXPECT_EQ(Value("select count(*) from " + lines), std::to_string(5 + answers.size()));
  }
}

// A publication indexes each frame table on its record column, so that a
// save reads and locks its own record's rows alone: with another session
// holding V-1's grid rows, an edit of V-2 is stored at once (without the
// index MariaDB's locking read of V-2's rows waits for V-1's).
TEST_P(PublishValuesE2E, AnEditOfOneRecordDoesNotWaitForTheRowsAnotherRecordsSaveHolds) {
  FreshVisitForm({"visithdr", "visitlines", "vlines2"});
  if (HasFatalFailure()) return;
  const std::string first = Value("select visithdrid from visithdr where visitno = 'V-1'");
  const std::string second = Value("select visithdrid from visithdr where visitno = 'V-2'");
  const std::string row = Value("select visitlinesid from visitlines where visithdrid = " + second);
  std::unique_ptr<qv::sql::Connection> other = project->Connect();
  other->Execute(GetParam() == "postgre" ? "begin" : "start transaction");
  other->Query("select visitlinesid from visitlines where visithdrid = " + first + " for update");
  const std::string data =
      "<data transid=\"visit\"><qvp_recid1>" + second + "</qvp_recid1><visitno>V-2</visitno><customer>Beta</customer>"
      "<visitdate>25/12/2024</visitdate><note>second</note><amount>0.5</amount><kind>Wholesale</kind><qvp_recid2>" +
      row + "</qvp_recid2><item rowno=\"1\">pin</item><qty rowno=\"1\">9</qty></data><changedrows><dc2>1</dc2>"
      "</changedrows>";
  const auto start = std::chrono::steady_clock::now();
  const std::string saved = FormCall("SaveData", {{"xml", Request("transid=\"visit\"", data)}, {"sxml", ""}});
  const auto waited = std::chrono::steady_clock::now() - start;
  other->Execute("rollback");
  EXPECT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(Rows("select item, qty from visitlines where visithdrid = " + second), "pin/9");
}

QV_ON_EVERY_ENGINE(PublishValuesE2E);

}  // namespace
}  // namespace qv::testing
