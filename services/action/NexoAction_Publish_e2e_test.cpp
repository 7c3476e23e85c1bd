// Publishing a form from a script end to end through qvhost, on every test
// engine: a RemoteDoAction whose action runs createtstruct, its reply read
// with a strict JSON parser. A publication stores the form's tables, its
// definition and its menu page; one whose import or config query fails
// answers the failure and never its success, and places no menu page. A
// read and a publication in one action answer one message object each. A
// record saved on a published form posts its generation map into the
// target form and runs the form's published script action. A definition read by a script and
// written back through WriteDefinition is stored unchanged; a parameter
// saved through the variables form republishes the global-variables form.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "services/action/PublishActionFixture.h"

namespace qv::testing {
namespace {

TEST_P(PublishE2E, AFailedImportAnswersItsFailureAndNoSuccess) {
  // A field name that is no plain SQL name: the structure import refuses it.
  rows->Form("pubf", {{"caption", "Published \"form\""}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Field("pubf", "dc1", "cu-st", 1);
  const std::string answer = Remote(FormAction("publish"), OrderRow("P-1"));
  ExpectStrictJson(answer);
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("mport"), std::string::npos) << answer;
  EXPECT_EQ(Count("qvpages where name = 'PageTspubf'"), "0");
}

TEST_P(PublishE2E, AFailingConfigQueryFailsThePublicationWithItsOwnText) {
  OneFieldForm();
  // The search-column query of the config node names a column the view
  // lacks: the view's rows as a table without that column.
  Exec("create table vwfields as select * from vw_field_informations");
  Exec("drop view vw_field_informations");
  Exec("alter table vwfields rename to vw_field_informations");
  Exec("alter table vw_field_informations drop column hideinsearch");
  const std::string before = host->Output();
  const std::string answer = Remote(FormAction("publish"), OrderRow("P-9"));
  ExpectStrictJson(answer);
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  // The node's own text for the client; the database's text, which names
  // the column, for the operator.
  const std::string told = "Error while loading QvpConfig details AddConfigNode failed on the database";
  EXPECT_NE(answer.find(R"({"error":[{"msg":")" + told + R"("}]})"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("hideinsearch"), std::string::npos) << answer;
  const std::string raw = IsMySqlFamily(GetParam()) ? "Unknown column 'hideinsearch' in 'WHERE'"
                                                    : "column \"hideinsearch\" does not exist";
  EXPECT_NE(host->Output().find("QvpConfig details of pubf refused by the database: " + raw, before.size()),
            std::string::npos)
      << host->Output().substr(before.size());
  EXPECT_EQ(Count("tstructs where name = 'pubf'"), "0");
}

TEST_P(PublishE2E, AnIdInPlaceOfAVariableIsRefused) {
  rows->Form("pubf");
  rows->Frame("pubf", "dc1");
  rows->Field("pubf", "dc1", "cust", 1);
  const std::string answer = Remote(FormAction("publishid"), OrderRow("P-2"));
  ExpectStrictJson(answer);
  EXPECT_NE(answer.find("Transid cannot be left empty...!"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
}

TEST_P(PublishE2E, ASucceedingPublicationMakesTheTablesTheDefinitionAndThePage) {
  rows->Form("pubf", {{"caption", "Published form"}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Frame("pubf", "dc2", {{"tablename", "pubflines"}, {"asgrid", "true"}});
  rows->Field("pubf", "dc1", "cust", 1, {{"datawidth", "40"}});
  rows->Field("pubf", "dc2", "item", 1);
  const std::string answer = Remote(FormAction("publish"), OrderRow("P-3"));
  ExpectStrictJson(answer);
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("{\"error\""), std::string::npos) << answer;
  for (const std::string table : {"pubfhdr", "pubflines"}) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    EXPECT_EQ(Count("information_schema.tables where table_name = '" + LowerCase(table) + "' and table_schema = " +
                    schema),
              "1")
        << table;
  }
  EXPECT_EQ(Count("tstructs where name = 'pubf'"), "1");
  EXPECT_EQ(Count("qvpages"), "1");
  EXPECT_EQ(Value("select caption from qvpages where name = 'PageTspubf'"), "Published form");
}

TEST_P(PublishE2E, ARecordSavedOnAPublishedFormPostsItsGenerationMapAndRunsItsScriptAction) {
  // The target form of the generation map, published first.
  rows->Form("pubt", {{"caption", "Posted form"}});
  rows->Frame("pubt", "dc1", {{"tablename", "pubthdr"}});
  rows->Field("pubt", "dc1", "tcust", 1, {{"datawidth", "40"}});
  // The source form: its generation map posts the customer into the
  // target; its script logs the customer after the save.
  rows->Form("pubf", {{"caption", "Published form"}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Field("pubf", "dc1", "cust", 1, {{"datawidth", "40"}});
  rows->GenMap({{"stransid", "pubf"}, {"dcname", "dc1"}, {"name", "gmpost"}, {"caption", "Post"},
                            {"targettrasid", "pubt"}, {"basedondc", "dc1"}, {"active", "True"},
                            {"mapping", "field,,cust,,tcust,0"}});
  rows->Script("pubf", "logsave",
               {{"caption", "Log the save"}, {"event", "After save transaction"},
                {"exp_editor_script", "n := 1\r\nx := firesql(q1, {insert into rdlog (v) values (:cust)})"}});
  StoreOrderForm("<publish localnum=\"1\">" + Script("f := {pubf}", 1) + Script("x := createtstruct({f})", 2) +
                 "</publish><publisht localnum=\"1\">" + Script("f := {pubt}", 1) +
                 Script("x := createtstruct({f})", 2) + "</publisht>");
  for (const char* action : {"publisht", "publish"}) {
    const std::string answer = Remote(FormAction(action), OrderRow(std::string("P-") + action));
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << action << ": " << answer;
  }
  // A save action put into the form's definition by other means: the next
  // publication keeps it beside the script's action.
  AddSaveAction("pubf", "Published form");
  std::string answer = Remote(FormAction("publish"), OrderRow("P-again"));
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  answer = Remote("stype=\"tstructs\" sname=\"pubf\" actname=\"saveit\"",
                  "<varlist><row><qvp_recid1>0</qvp_recid1><cust>Alpha Stores</cust></row></varlist>");
  ExpectStrictJson(answer);
  EXPECT_NE(Body(answer).find("{\"save\": \"success\"}"), std::string::npos) << answer;
  EXPECT_EQ(Value("select cust from pubfhdr"), "Alpha Stores");
  EXPECT_EQ(Value("select tcust from pubthdr"), "Alpha Stores") << "the generation map posted into its target";
  EXPECT_EQ(Logged(), "Alpha Stores") << "the published script ran after the save";
}

TEST_P(PublishE2E, ADefinitionReadOverHttpAndWrittenBackStoresTheSameDefinition) {
  // Texts that must come through the JSON reply unchanged: quotes, a
  // backslash, CR LF, a lone LF and a lone CR.
  rows->Form("pubf", {{"caption", "Published \"form\" \\ one"}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Frame("pubf", "dc2", {{"tablename", "pubflines"}, {"asgrid", "true"}});
  rows->Field("pubf", "dc1", "cust", 1, {{"expression", "iif(a = \"x\",\r\n1,\n2\r3)"}});
  rows->Field("pubf", "dc2", "item", 1);
  ASSERT_NE(Remote(FormAction("publish"), OrderRow("P-4")).find("Structure Created Successfully...!"),
            std::string::npos);
  const std::string published = StoredDefinition("pubf");
  ASSERT_FALSE(published.empty());

  const std::string read = Remote(FormAction("read"), OrderRow("P-5"));
  ExpectStrictJson(read);
  const Json message = MessagePart(read)["message"][0];
  ASSERT_TRUE(message.contains("structxml")) << read;
  EXPECT_EQ(message["msg"], "Success");
  EXPECT_EQ(message["transid"], "pubf");
  EXPECT_EQ(Value("select count(*) from qvpflds where lower(tstruct) = 'pubf'"), "2");

  const std::string written = Call("WriteDefinition", {{"S", Request("transid=\"pubf\" stype=\"t\"")},
                                                      {"sxml", message["structxml"].get<std::string>()}});
  EXPECT_NE(written.find("Structure Created Successfully...!"), std::string::npos) << written;
  EXPECT_EQ(StoredDefinition("pubf"), published);
}

TEST_P(PublishE2E, AReadAndAPublicationInOneActionAnswerAMessageEach) {
  OneFieldForm();
  const std::string answer = Remote(FormAction("readpublish"), OrderRow("P-7"));
  ExpectStrictJson(answer);
  const Json messages = MessagePart(answer)["message"];
  ASSERT_EQ(messages.size(), 2u) << answer;
  EXPECT_EQ(messages[0]["msg"], "Success");
  EXPECT_EQ(messages[0]["transid"], "pubf");
  // The read's definition is whole, and nothing else is in it.
  const std::string xml = messages[0]["structxml"];
  EXPECT_TRUE(xml.starts_with("<root ")) << xml;
  EXPECT_TRUE(xml.ends_with("</root>")) << xml;
  EXPECT_EQ(messages[1], Json::parse(R"({"msg":"Structure Created Successfully...!"})"));
}

TEST_P(PublishE2E, AParameterSavedThroughTheVariablesFormRepublishesTheGlobalsForm) {
  // The global-variables form as published: a system field and the
  // parameter field city.
  rows->Form("qvglo", {{"caption", "Globals"}, {"listview", "false"}});
  rows->Frame("qvglo", "dc1", {{"tablename", "qvglohdr"}});
  rows->Field("qvglo", "dc1", "fromuserlogin", 1);
  rows->Field("qvglo", "dc1", "city", 2);
  ASSERT_NE(Remote(FormAction("publishglo"), OrderRow("P-6")).find("Structure Created Successfully...!"),
            std::string::npos);
  // The platform's parameter table in both databases; the variables form
  // saves into it and the save copies its rows to the application database.
  ScratchProject app(GetParam());
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << app.EntryXml("webapp")
                                        << "</connections>";
  std::string fields;
  for (const char* name : {"vpname", "pcaption", "pdatatype", "modeofentry", "customdatatype", "display",
                           "readonly", "isparam"})
    fields += std::string("<") + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
              "</a2><a3>Character</a3><a4>30</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12>"
              "<a15>True</a15></" + name + ">";
  pugi::xml_document form;
  ASSERT_TRUE(form.load_string(("<root><qvvar cat=\"tstruct\"><a1>qvvar</a1><a2>Variables</a2></qvvar>"
                                "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Variables</a2><a3>1</a3><a5>qvp_vp</a5>"
                                "<a6>False</a6></dc1>" + fields + "<actions><isave localnum=\"1\">" + SaveTask() +
                                "</isave></actions></root>")
                                   .c_str()));
  {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure("tstructs", "qvvar", "Variables", form, false);
  }

  const std::string answer =
      Call("RemoteDoAction",
           {{"S", Request("stype=\"tstructs\" sname=\"qvvar\" actname=\"isave\" webqvpapp=\"webapp\"",
                          app.EntryXml("webapp") +
                              "<varlist><row><qvp_recid1>0</qvp_recid1><vpname>region</vpname><pcaption>Region"
                              "</pcaption><pdatatype>Character</pdatatype><modeofentry>Accept</modeofentry>"
                              "<customdatatype>Simple Text</customdatatype><display>T</display><readonly>F"
                              "</readonly><isparam>T</isparam></row></varlist>")},
            {"sxml", ""}});
  ExpectStrictJson(answer);
  EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  EXPECT_EQ(Count("qvp_vp where vpname = 'region'"), "1");
  EXPECT_EQ(app.Rows("select vpname from qvp_vp"), "region");
  // qvglo now holds the system field and the parameter, city gone, and its
  // table the parameter's column.
  auto dbm = project->Manager();
  TQvProvider provider(dbm.get());
  TXmlDoc stored = provider.GetStructure("tstructs", "qvglo", "", "");
  std::string names;
  for (pugi::xml_node n : stored->document_element().children())
    if (std::string(n.attribute("cat").value()) == "field") names += std::string(n.name()) + ";";
  EXPECT_EQ(names, "fromuserlogin;region;");
  EXPECT_STREQ(stored->document_element().child("qvpconfigs_qvglo").child("CVALUE").text().get(), "region");
  const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
  EXPECT_EQ(Count("information_schema.columns where table_name = 'qvglohdr' and column_name = "
                  "'region' and table_schema = " + schema),
            "1");

  // An edit of the stored variable, renaming it, republishes the form too:
  // the action's save task runs in a savepoint of the transaction that
  // holds the record's lock, which the publication's schema statements
  // commit on MariaDB. It was answered a failure there, the variable
  // stored renamed, its copy and the globals form's column left as before.
  const std::string id = project->Rows("select qvp_vpid from qvp_vp where vpname = 'region'");
  const std::string edited =
      Call("RemoteDoAction",
           {{"S", Request("stype=\"tstructs\" sname=\"qvvar\" actname=\"isave\" webqvpapp=\"webapp\"",
                          app.EntryXml("webapp") +
                              "<varlist><row><qvp_recid1>" + id + "</qvp_recid1><vpname>zone</vpname><pcaption>Area"
                              "</pcaption><pdatatype>Character</pdatatype><modeofentry>Accept</modeofentry>"
                              "<customdatatype>Simple Text</customdatatype><display>T</display><readonly>F"
                              "</readonly><isparam>T</isparam></row></varlist>")},
            {"sxml", ""}});
  EXPECT_NE(edited.find("{\"save\": \"success\"}"), std::string::npos) << edited;
  EXPECT_EQ(project->Rows("select vpname, pcaption from qvp_vp"), "zone/Area");
  EXPECT_EQ(app.Rows("select vpname, pcaption from qvp_vp"), "zone/Area");
  EXPECT_EQ(Count("information_schema.columns where table_name = 'qvglohdr' and column_name = "
                  "'zone' and table_schema = " + schema),
            "1");
}

QV_ON_EVERY_ENGINE(PublishE2E);

}  // namespace
}  // namespace qv::testing
