// The action answer writers on the order form of the form data fixture.
#include "services/action/uActionJSON.h"

#include "base/uJson.h"
#include "expression/uParse.h"
#include "formdata/uFormDataTestFixture.h"

namespace qv::testing {
namespace {

// The parts of an answer between "*$*" separators.
std::vector<std::string> Parts(const std::string& answer) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = answer.find("*$*", from)) != std::string::npos; from = at + 3)
    out.push_back(answer.substr(from, at - from));
  out.push_back(answer.substr(from));
  return out;
}

// The nodes of a data part: a DC node by its name, a value by name and row.
std::string Nodes(const std::string& data) {
  const Json j = Json::parse(data.substr(0, data.find("*$*")), nullptr, false);
  std::string out;
  if (!j.is_object() || !j.contains("data")) return "<no data part>";
  for (const Json& n : j["data"]) {
    if (!out.empty()) out += "|";
    out += n.value("n", "");
    if (n.value("t", "") != "dc") out += ":" + n.value("r", "");
  }
  return out;
}

class ActionJSONTest : public FormDataTest {
 protected:
  // The order of NewOrderRequest submitted, as an action leaves it: only
  // the values named in `changed` ("field:row") marked for the client.
  std::unique_ptr<TNexoDataObj> ActedOrder(pugi::xml_document& request,
                                           const std::vector<std::string>& changed) {
    Parse(request, NewOrderRequest("10"));
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fdord", "", nullptr);
    d->CreateActionObj("fdord", "tstructs");
    d->SubmitClientValuesToSD();
    for (const auto& rec : d->DbCall->StoreData->FieldList) {
      rec->ClientNotify = false;
      for (const std::string& c : changed)
        if (c == rec->FieldName + ":" + std::to_string(rec->RowNo)) rec->ClientNotify = true;
    }
    return d;
  }
};

TEST_P(ActionJSONTest, WritesOnlyTheChangedValuesAndGridRowsFromTheActiveRow) {
  pugi::xml_document request;
  auto d = ActedOrder(request, {"amount:1", "qty:1", "qty:2"});
  d->DbCall->activerow = 2;
  WriteFormActionJSON(*d->DbCall, *d, false, dbm->gf.DoDebug);
  const std::string& a = d->jsonstr;
  ASSERT_TRUE(Json::accept(a)) << a;
  EXPECT_EQ(Nodes(a), "DC1|qvp_recid1:0|amount:0|DC2|qvp_recid2:1|qvp_recid2:2|qty:2") << a;
}

TEST_P(ActionJSONTest, RecordIdsAskedForGiveEveryUntouchedDCItsNode) {
  pugi::xml_document plainRequest, idRequest;
  auto plain = ActedOrder(plainRequest, {});
  WriteFormActionJSON(*plain->DbCall, *plain, false, dbm->gf.DoDebug);
  auto ids = ActedOrder(idRequest, {});
  WriteFormActionJSON(*ids->DbCall, *ids, true, dbm->gf.DoDebug);
  EXPECT_EQ(plain->jsonstr, "") << "nothing changed, nothing written";
  EXPECT_EQ(Nodes(ids->jsonstr), "DC1|qvp_recid1:0|DC2|qvp_recid2:1|qvp_recid2:2") << ids->jsonstr;
}

TEST_P(ActionJSONTest, ProcessAndAmendmentFragmentsFollowTheFormsFlags) {
  const std::string amendOn =
      "true$##$Amend \"open\"$##$yes$##${\"k\":1}$##$w$##$c$##$d$##$note\\$##$r";
  const std::string pegPart = "x$##$Pending$##$save$##$not json$##$$##$$##$$##$$##$$##$no";
  struct Case {
    const char* name;
    bool peg, amend, mobile;
    std::string status;
    std::vector<std::string> fragments;  // the keys after the data part
  } cases[] = {
      {"no process, no amendments", false, false, false, amendOn + "$#*#$" + pegPart, {}},
      {"process with an empty status", true, false, false, "", {"qvpeg"}},
      {"process with amendments present", true, true, false, amendOn + "$#*#$" + pegPart, {"qvamend", "qvpeg"}},
      {"amendments not present", false, true, false, "false$##$x$#*#$" + pegPart, {}},
      {"mobile reply", true, true, true, amendOn + "$#*#$" + pegPart, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document request;
    auto d = ActedOrder(request, {"amount:1"});
    d->DbCall->Struct->isPegAttached = c.peg;
    d->DbCall->Struct->IsAmendmentEnabled = c.amend;
    dbm->gf.sQvPegStatus = c.status;
    dbm->gf.bQvPegReadOnlyTrans = true;
    dbm->gf.MobileWSFlag = c.mobile;
    WriteFormActionJSON(*d->DbCall, *d, false, dbm->gf.DoDebug);
    dbm->gf.MobileWSFlag = false;
    const std::vector<std::string> parts = Parts(d->jsonstr);
    ASSERT_EQ(parts.size(), c.fragments.size() + 1) << d->jsonstr;
    for (size_t i = 0; i < c.fragments.size(); ++i) {
      const std::string& part = parts[i + 1];
      ASSERT_TRUE(Json::accept(part)) << part;
      const Json j = Json::parse(part);
      ASSERT_TRUE(j.contains(c.fragments[i])) << part;
      const Json& m = j[c.fragments[i]][0];
      EXPECT_EQ(m["readonlytrans"], "true");
      if (c.fragments[i] == "qvamend") {
        EXPECT_EQ(m["status"], "Amend \"open\"");
        EXPECT_EQ(m["data"]["k"], 1);
        EXPECT_EQ(m["comments"], "note\\");
        EXPECT_FALSE(m.contains("finalapproval"));
      } else if (c.status.empty()) {
        EXPECT_EQ(m["status"], "");
        EXPECT_EQ(m["data"], Json::object());
      } else {
        EXPECT_EQ(m["status"], "Pending");
        EXPECT_EQ(m["data"], Json::object()) << "a data item that is no JSON";
        EXPECT_EQ(m["finalapproval"], "no");
      }
    }
  }
}

TEST(RowRefreshValue, KeepsThePlatformsQuoteFormsOnOneLineAndCannotEndTheString) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\nb\nc\rd", "a b c d"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"x\\\"y", "x\\\\\\\\\\\"y"},
      {"it's", "it\\'s"},
      {"trailing\\", "trailing\\\\"},
      {"tab\there", "tab\\u0009here"},
  };
  for (const Case& c : cases) EXPECT_EQ(RowRefreshValue(c.in), c.out) << c.in;
}

TEST(RowRefresh, TakesTheActionsValuesButTheClientsRecordIdAndEscapesBoth) {
  TGeneralFunctions gf;
  TDoDebug& trace = gf.DoDebug;
  TEVAL parser(nullptr, gf);
  parser.RegisterVar("amount", 'n', "25");
  parser.RegisterVar("recordid", 'n', "999");
  parser.RegisterVar("note", 'c', "line1\nline2 \"q\"");
  pugi::xml_document rows;
  ASSERT_TRUE(rows.load_string("<varlist><row><recordid>12\"}]}</recordid><AMOUNT>1</AMOUNT>"
                               "<city>Pune</city><note>old</note></row><row/></varlist>"));
  const pugi::xml_node first = rows.document_element().first_child();
  const std::vector<std::vector<std::string>> taken = {RowValuesAfterRun(first, parser),
                                                       RowValuesAfterRun(first.next_sibling(), parser)};
  EXPECT_EQ(taken[0], (std::vector<std::string>{"", "25", "", "line1\nline2 \"q\""}));
  const std::string a = WriteRowRefreshJSON(rows.document_element(), taken, trace);
  EXPECT_EQ(a,
            "{\"rowrefresh\":\"true\",\"row\":[{\"recordid\":\"12\\\"}]}\",\"AMOUNT\":\"25\","
            "\"city\":\"Pune\",\"note\":\"line1 line2 \\\"q\\\"\"},{}]}");
  EXPECT_TRUE(Json::accept(a)) << a;

  pugi::xml_document empty;
  ASSERT_TRUE(empty.load_string("<varlist/>"));
  EXPECT_EQ(WriteRowRefreshJSON(empty.document_element(), taken, trace), "");
}

TEST(RowRefresh, EachRowAnswersItsOwnValuesAndTheClientsTextWhereNoneWasTaken) {
  TGeneralFunctions gf;
  pugi::xml_document rows;
  ASSERT_TRUE(rows.load_string("<varlist><row><n>a</n><m>b</m></row><row><n>c</n><m>d</m></row>"
                               "<row><n>e</n></row></varlist>"));
  // Row 1 took a value for n only, row 2 one for both, row 3 none at all.
  const std::string a = WriteRowRefreshJSON(rows.document_element(), {{"1", ""}, {"2", "3"}}, gf.DoDebug);
  EXPECT_EQ(a, "{\"rowrefresh\":\"true\",\"row\":[{\"n\":\"1\",\"m\":\"b\"},{\"n\":\"2\",\"m\":\"3\"},"
               "{\"n\":\"e\"}]}");
}

QV_ON_EVERY_ENGINE(ActionJSONTest);

}  // namespace
}  // namespace qv::testing
