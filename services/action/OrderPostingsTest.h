// Test support of the map postings of orders, end to end through qvhost:
// the order form fdord with three maps into custmast (the header's amount
// into BALANCE by the header's city (CUSTCODE), each item row's qty into
// PAIDOUT by its item (CUSTCODE), and each item row's qty into INVCOUNT by
// the header's city (BRANCH)), a save action and a script before the save;
// the checks that every master column holds what the stored orders post to
// it, and saves on SaveData and on the save task of RemoteDoAction. Not safe
// for concurrent use.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/uGeneralFunctions.h"
#include "services/action/BuilderRoadTest.h"

namespace qv::testing {

class OrderPostingsTest : public BuilderRoadTest {
 protected:
  static inline const std::vector<std::string> kRoads = {"SaveData", "RemoteDoAction"};
  static inline const std::vector<std::string> kCities = {"Pune", "Delhi"};
  static inline const std::vector<std::string> kItems = {"nut", "bolt", "pin", "gear", "cog", "pad"};

  static std::string Plain(double number) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
  }
  // What a suite adds to the order form's definition text, and to its tables.
  virtual void AlsoInForm(std::string&) {}
  virtual void AlsoInTables() {}

  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fdord", "formdata/fdord.xml", [this](std::string& xml) {
      // The order's exported flag, which an export sets on the stored order.
      xml.insert(xml.find("<dc2 cat=\"dc\">"),
                 "<qvp_parentcontrol cat=\"field\"><a1>qvp_parentcontrol</a1><a2>Exported</a2><a3>Numeric</a3>"
                 "<a4>5</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>"
                 "</qvp_parentcontrol>");
      const auto map = [](const std::string& name, const std::string& column, const std::string& source,
                          const std::string& key, const std::string& by) {
        return "<" + name + " cat=\"mdmap\"><a2>" + name + "</a2><a4>" + column + "</a4><a5>" + source +
               "</a5><a9>Add</a9><a6>" + key + "</a6><a7>" + by + "</a7><a8>custmast</a8><a14>2</a14>"
               "<a16>False</a16></" + name + ">";
      };
      xml.insert(xml.rfind("</root>"),
                 map("mdbal", "balance", "amount", "custcode", "custcity") +
                     map("mdrow", "paidout", "qty", "custcode", "item") +
                     map("mdcity", "invcount", "qty", "branch", "custcity") +
                     "<actions cat=\"actions\"><saveit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\">"
                     "<p op=\"7\"/></s1></saveit>"
                     // What a script before the save sees of the amount's old value.
                     "<beforesave localnum=\"1\" apply=\"Before save transaction\"><s1 op=\"5\" id=\"1\" "
                     "task=\"scripts\"><p op=\"7\"><script><l0>setvalue({remarks}, 1, getold({amount},1) + {/} + "
                     "fieldchanged({amount},1))</l0></script></p></s1></beforesave></actions>");
      AlsoInForm(xml);
    });
    Exec("alter table fdhdr add qvp_parentcontrol numeric(5)");
    AlsoInTables();
    int id = 9000;
    for (const std::string& city : kCities) {
      Exec("insert into custmast (custmastid, custcode, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", '" + city + "', 0, 0, 0)");
      Exec("insert into custmast (custmastid, custcode, branch, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", 'B-" + city + "', '" + city + "', 0, 0, 0)");
    }
    for (const std::string& item : kItems)
      Exec("insert into custmast (custmastid, custcode, balance, paidout, invcount) values (" +
           std::to_string(++id) + ", '" + item + "', 0, 0, 0)");
    Fresh();
    host = StartServiceHost(std::vector<std::string>{QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }

  // No orders, and every master column at nothing: each case starts consistent.
  void Fresh() {
    Exec("delete from fditems");
    Exec("delete from fdhdr");
    Exec("update custmast set balance = 0, paidout = 0, invcount = 0");
  }
  double Number(const std::string& sql) {
    const std::string v = Value(sql);
    return v.empty() || v == "<none>" ? 0 : std::stod(v);
  }
  // Each master column that does not hold what the stored orders post to
  // it, with both figures; "" when all do.
  std::string Mismatches() {
    std::string out;
    const auto check = [&](const std::string& what, const std::string& held, const std::string& posted) {
      const double h = Number(held), p = Number(posted);
      if (h != p) out += what + " " + Plain(h) + " where the orders post " + Plain(p) + "; ";
    };
    for (const std::string& city : kCities) {
      check("balance of " + city, "select balance from custmast where custcode = '" + city + "'",
            "select sum(amount) from fdhdr where custcity = '" + city + "'");
      check("invcount of branch " + city, "select invcount from custmast where branch = '" + city + "'",
            "select sum(i.qty) from fditems i, fdhdr h where i.fdhdrid = h.fdhdrid and h.custcity = '" + city + "'");
    }
    for (const std::string& item : kItems)
      check("paidout of " + item, "select paidout from custmast where custcode = '" + item + "'",
            "select sum(qty) from fditems where item = '" + item + "'");
    return out;
  }

  // The header of order `docno` as stored by NewOrder, with `fields` in
  // place of the customer, city and amount.
  static std::string Header(const std::string& id, const std::string& docno, const std::string& fields) {
    return "<qvp_recid1>" + id + "</qvp_recid1><docno>" + docno + "</docno>" + fields +
           "<docdate>05/03/2024</docdate><status>Open</status><remarks>r</remarks>";
  }
  static std::string Pune(const std::string& amount = "<amount>100</amount>") {
    return "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>" + amount;
  }
  // A new order of Pune for 100 with the rows `rows` ("item:qty"); its id.
  std::string NewOrder(const std::string& docno, const std::vector<std::string>& rows = {"nut:5", "bolt:2"}) {
    std::string data = Header("0", docno, Pune()), changed;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string r = std::to_string(i + 1);
      const size_t colon = rows[i].find(':');
      data += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + r + "\">" + rows[i].substr(0, colon) +
              "</item><qty rowno=\"" + r + "\">" + rows[i].substr(colon + 1) + "</qty>";
      changed += (changed.empty() ? "" : ",") + r;
    }
    const std::string answer = SaveOn("SaveData", data, "<changedrows><dc2>" + changed + "</dc2></changedrows>");
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select fdhdrid from fdhdr where docno = '" + docno + "'");
  }
  // The saves' text with "{<item>}" as the id of the order's row of that item.
  std::string WithRowIds(const std::string& id, std::string text) {
    for (const std::string& item : kItems)
      if (text.find("{" + item + "}") != std::string::npos) {
        const std::string rowId =
            Value("select fditemsid from fditems where fdhdrid = " + id + " and item = '" + item + "'");
        text = TGeneralFunctions::FindAndReplace(text, "{" + item + "}", rowId);
      }
    return text;
  }
  // The request of a save on `road` as session `session` of admin.
  std::string SaveRequest(const std::string& road, const std::string& data, const std::string& extra,
                          const std::string& session) {
    const std::string attributes = road == "SaveData"
                                       ? std::string("transid=\"fdord\"")
                                       : std::string("stype=\"tstructs\" sname=\"fdord\" actname=\"saveit\"");
    const std::string children = road == "SaveData" ? "<data transid=\"fdord\">" + data + "</data>" + extra
                                                    : "<varlist><row>" + data + "</row></varlist>" + extra;
    return "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" + Key(session, "admin") +
           "\" qvpapp=\"proj\" " + attributes + ">" + children + "</root>";
  }
  std::string SaveOn(const std::string& road, const std::string& data, const std::string& extra = "") {
    if (road == "SaveData")
      return Call("NexoTStruct", "SaveData", {{"xml", SaveRequest(road, data, extra, "fs1")}, {"sxml", ""}});
    return Call("NexoAction", "RemoteDoAction", {{"S", SaveRequest(road, data, extra, "fs1")}, {"sxml", ""}});
  }
  // The saves of `requests` (one a session) sent at once on `road`; the answers.
  std::vector<std::string> SaveAtOnce(const std::string& road, const std::vector<std::string>& requests) {
    std::vector<std::string> envelopes;
    for (const std::string& r : requests)
      envelopes.push_back(road == "SaveData"
                              ? host::testing::SoapRequest("SaveData", {{"xml", r}, {"sxml", ""}}, kFormNamespace)
                              : host::testing::SoapRequest("RemoteDoAction", {{"S", r}, {"sxml", ""}}, kActionSpace));
    return road == "SaveData" ? host::testing::SoapPostAtOnce(host->Port(), "SaveData", envelopes, "/NexoTStruct",
                                                              "NexoTStruct", kFormNamespace)
                              : host::testing::SoapPostAtOnce(host->Port(), "RemoteDoAction", envelopes,
                                                              "/NexoAction", "NexoAction", kActionSpace);
  }
};

}  // namespace qv::testing
