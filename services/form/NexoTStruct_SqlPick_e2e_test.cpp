// The SQL-based pick lists end to end through qvhost, on every test engine:
// AutoGetSearchResultNew and GetMultiSelectValues over the select fields of
// a form of their own — the answer shapes, fill data, keys, paging, the
// dynamic filter and its condition words, placeholders, the whole list, and
// the refusals (attributes, a statement that is not the form's, one that is
// not one select, a user without access, values shaped like SQL, a caller
// without the session's key).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

std::string Field(const std::string& name, const std::string& body) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>Character</a3><a4>60</a4>"
         "<a5>0</a5>" + body + "<a9>True</a9><a12>True</a12><a15>True</a15></" + name + ">";
}

std::string XmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// The select fields and their statements.
const std::string kCustomerSql =
    "select fdcustid, custname, city from fdcust {dynamicfilter custname,city~Name,Town} order by custname";
const std::string kPickedSql = "select custname, city from fdcust {dynamicfilter custname~Name} order by custname";
const std::string kBranchSql =
    "select custname from fdcust where custname <> '{username}' and city not in (:username) "
    "{dynamicfilterword custname~Name} order by custname";
const std::string kPlaceSql =
    "select concat(custname, '\"') as k, custname, city as north, custname as west, '' as blank from fdcust "
    "where fdcustid <> 2 {dynamicfilter custname~Name} order by custname";

std::string SelectField(const std::string& name, const std::string& sql, bool typed, const std::string& extra) {
  return Field(name, "<a6>select</a6><a7><a22" + std::string(typed ? " txt=\"t\"" : "") + ">" + XmlText(sql) +
                         "</a22></a7>" + extra);
}
std::string FillField(const std::string& name, const std::string& link, const std::string& source) {
  return Field(name, "<a6>fill</a6><a7><a27>" + link + "</a27><a28>" + source + "</a28></a7>");
}

// The form: a keyed select field with a fill field, one whose statement is
// not marked for typed search, one with placeholders, one with three fill
// fields.
std::string SqlForm(const std::string& customerSql = kCustomerSql) {
  return "<root tree=\"\" primaryfield=\"docno\"><fsql cat=\"tstruct\"><a1>fsql</a1><a2>Order</a2></fsql>"
         "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>" +
         Field("docno", "<a6>accept</a6><a7/>") +
         SelectField("customer", customerSql, true, "<a17>True</a17><a58>fcustcity</a58>") +
         FillField("custcity", "Customer", "city") + SelectField("picked", kPickedSql, false, "") +
         SelectField("branch", kBranchSql, true, "<a17>False</a17>") +
         SelectField("place", kPlaceSql, true, "<a17>True</a17><a58>farea,fregion,fzone</a58>") +
         FillField("area", "place", "north") + FillField("region", "place", "blank") +
         FillField("zone", "place", "west") + "</root>";
}

// The answers to the customers starting with "A" and to those holding "gam".
const std::string kCustomersA =
    R"({"pickdata":[{"rcount":"3"},{"fname":"customer"},{"dfname":"custcity^"},{"data":[)"
    R"({"i":"Alpha Stores","v":"1","d":"Pune"},{"i":"Beta ^^dqTraders^^dq","v":"2","d":"Delhi"},)"
    R"({"i":"Gamma O'Neil","v":"3","d":"Pune"}]}]})";
const std::string kCustomersGam =
    R"({"multiselectdata":[{"rcount":"1"},{"fname":"customer"},{"dfname":"custcity^"},{"data":[)"
    R"({"fdcustid":"3","custname":"Gamma O'Neil","v":"3","d":"Pune","city":"Pune"}]}]})";

class SqlPickE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fsql", "fsord.xml", [](std::string& xml) { xml = SqlForm(); });
    Exec("insert into fdcust (fdcustid, custname, city) values (3, 'Gamma O''Neil', 'Pune')");
  }
  // A call with "sqltext" holding sql and the form as the client's structure.
  std::string Pick(const std::string& op, const std::string& attributes, const std::string& sql,
                   const std::string& session = "fs1", const std::string& sxml = SqlForm()) {
    return Body(Call(op, {{"s", Request("transid=\"fsql\" sqlfield=\"\" " + attributes,
                                        "<sqltext>" + XmlText(sql) + "</sqltext>", session)},
                          {"sxml", sxml}}));
  }
  std::string Auto(const std::string& attributes, const std::string& sql = kCustomerSql) {
    return Pick("AutoGetSearchResultNew", attributes, sql);
  }
  std::string Multi(const std::string& attributes, const std::string& sql = kCustomerSql) {
    return Pick("GetMultiSelectValues", attributes, sql);
  }
};

TEST_P(SqlPickE2E, TheTwoAnswerShapes) {
  EXPECT_EQ(Auto("field=\"customer\" value=\"A\""), kCustomersA);
  EXPECT_EQ(Multi("field=\"customer\" value=\"gam\""), kCustomersGam);
  // No match still answers the names and an empty list.
  EXPECT_EQ(Auto("field=\"customer\" value=\"zz\""),
            R"({"pickdata":[{"rcount":"0"},{"fname":"customer"},{"dfname":"custcity^"},{"data":[]}]})");
  EXPECT_EQ(Multi("field=\"customer\" value=\"zz\""),
            R"({"multiselectdata":[{"rcount":"0"},{"fname":"customer"},{"dfname":"custcity^"},{"data":[]}]})");
  // A statement not marked for typed search is neither filtered nor paged;
  // without a17 no key is kept.
  EXPECT_EQ(Auto("field=\"picked\" value=\"zz\" pageno=\"1\" pagesize=\"1\"", kPickedSql),
            R"({"pickdata":[{"rcount":"3"},{"fname":"picked"},{"dfname":""},{"data":[)"
            R"({"i":"Alpha Stores","v":""},{"i":"Beta ^^dqTraders^^dq","v":""},{"i":"Gamma O'Neil","v":""}]}]})");
}

// A published definition writes the statement as lines and the dependents
// as lists of their own: the pick lists read it as the text the loader
// writes.
TEST_P(SqlPickE2E, APublishedFormsStatementLinesAndDependentListsPickAsTheirTexts) {
  const std::string textForm = SqlForm();
  std::string published = textForm;
  const std::string statement = "<a22 txt=\"t\">" + XmlText(kCustomerSql) + "</a22>";
  published.replace(published.find(statement), statement.size(), "<a22 txt=\"t\"><l>" + XmlText(kCustomerSql) + "</l></a22>");
  const std::string fills = "<a58>fcustcity</a58>";
  published.replace(published.find(fills), fills.size(), "<a58><f>custcity</f></a58>");
  for (const std::string& stored : {textForm, published}) {
    SCOPED_TRACE(stored == published ? "published" : "as loaded");
    StoreForm("fsql", "fsord.xml", [&](std::string& xml) { xml = stored; });
    EXPECT_EQ(Auto("field=\"customer\" value=\"A\""), kCustomersA);
    EXPECT_EQ(Multi("field=\"customer\" value=\"gam\""), kCustomersGam);
  }
}

TEST_P(SqlPickE2E, FillDataKeysAndRowsWithoutText) {
  Exec("update fdcust set custname = '' where fdcustid = 3");
  // The empty display text leaves the row out of the pick list only; the
  // key with a double quote stays valid JSON; an empty fill value leaves
  // its place.
  EXPECT_EQ(Pick("AutoGetSearchResultNew", "field=\"place\" value=\"~\"", kPlaceSql),
            R"({"pickdata":[{"rcount":"0"},{"fname":"place"},{"dfname":"area^region^zone^"},{"data":[)"
            R"({"i":"Alpha Stores","v":"Alpha Stores\"","d":"Pune^^Alpha Stores"}]}]})");
  EXPECT_EQ(Pick("GetMultiSelectValues", "field=\"place\" value=\"~\"", kPlaceSql),
            R"({"multiselectdata":[{"rcount":"0"},{"fname":"place"},{"dfname":"area^region^zone^"},{"data":[)"
            R"({"k":"^^dq","custname":"","north":"Pune","west":"","blank":""},)"
            R"({"k":"Alpha Stores^^dq","custname":"Alpha Stores","v":"Alpha Stores\"","d":"Pune^^Alpha Stores",)"
            R"("north":"Pune","west":"Alpha Stores","blank":""}]}]})");
}

TEST_P(SqlPickE2E, PagesConditionWordsAndPlaceholders) {
  struct Case {
    std::string attributes, rcount, names;
  } cases[] = {
      {"value=\"a\" pageno=\"1\" pagesize=\"2\"", "2", "Alpha Stores|Beta ^^dqTraders^^dq"},
      {"value=\"a\" pageno=\"2\" pagesize=\"2\"", "1", "Gamma O'Neil"},
      // Without a page number nothing is paged.
      {"value=\"a\" pagesize=\"2\"", "3", "Alpha Stores|Beta ^^dqTraders^^dq|Gamma O'Neil"},
      // "~" is the whole list, unpaged and uncounted.
      {"value=\"~\" pageno=\"1\" pagesize=\"1\"", "0", "Alpha Stores|Beta ^^dqTraders^^dq|Gamma O'Neil"},
      {"value=\"AL\" cond=\"starts with\"", "1", "Alpha Stores"},
      {"value=\"stores\" cond=\"ends with\"", "1", "Alpha Stores"},
      {"value=\"o'n\" cond=\"contains\"", "1", "Gamma O'Neil"},
      {"value=\"beta\" cond=\"&gt;\"", "2", "Beta ^^dqTraders^^dq|Gamma O'Neil"},
      {"value=\"alpha stores\" cond=\"=\"", "1", "Alpha Stores"},
      // Values shaped like SQL stay data.
      {"value=\"x' or '1'='1\"", "0", ""},
      {"value=\"%' or 1=1 -- \" cond=\"=\"", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string answer = Auto("field=\"customer\" " + c.attributes);
    EXPECT_NE(answer.find(R"({"rcount":")" + c.rcount + "\"}"), std::string::npos) << answer;
    std::string names;
    for (size_t at = answer.find("\"i\":\""); at != std::string::npos; at = answer.find("\"i\":\"", at + 1))
      names += (names.empty() ? "" : "|") + answer.substr(at + 5, answer.find('"', at + 5) - at - 5);
    EXPECT_EQ(names, c.names) << answer;
  }
  // The statement's own where and placeholders: the user's name as data,
  // inside quotes and as a list; the word form filters alike.
  EXPECT_EQ(Pick("AutoGetSearchResultNew", "field=\"branch\" value=\"ta\"", kBranchSql),
            R"({"pickdata":[{"rcount":"1"},{"fname":"branch"},{"dfname":""},{"data":[{"i":"Beta ^^dqTraders^^dq","v":""}]}]})");
  // A GetMultiSelectValues page size left empty is no page size.
  EXPECT_NE(Multi("field=\"customer\" value=\"a\" pageno=\"1\" pagesize=\"\"").find(R"({"rcount":"3"})"),
            std::string::npos);
}

TEST_P(SqlPickE2E, Refusals) {
  const std::string base =
      "sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsql\" field=\"customer\" sqlfield=\"\" value=\"a\"";
  struct Case {
    std::string op, drop, message;
  } missing[] = {
      {"AutoGetSearchResultNew", "sessionid=\"fs1\" ", "Sessionid not specified in AutoGetSearchResult"},
      {"GetMultiSelectValues", "qvpapp=\"proj\" ", "qvpapp tag not specified in call to GetMultiSelectValues WebService"},
      {"AutoGetSearchResultNew", "transid=\"fsql\" ", "transid tag not specified in call to AutoGetSearchResult WebService"},
      {"GetMultiSelectValues", "field=\"customer\" ", "field tag not specified in call to GetMultiSelectValues WebService"},
      {"AutoGetSearchResultNew", "sqlfield=\"\" ", "field tag not specified in call to AutoGetSearchResult WebService"},
      {"GetMultiSelectValues", " value=\"a\"", "value tag not specified in call to GetMultiSelectValues WebService"},
  };
  for (const Case& c : missing) {
    std::string request = base;
    request.erase(request.find(c.drop), c.drop.size());
    // Answered before any project is opened: no key fragment.
    EXPECT_EQ(Call(c.op, {{"s", "<root " + request + "><sqltext>" + XmlText(kCustomerSql) + "</sqltext></root>"},
                          {"sxml", SqlForm()}}),
              R"({"error":[{"msg":")" + c.message + "\"}]}")
        << c.op << " " << c.drop;
  }
  const std::string auto_ = "AutoGetSearchResultNew";
  // No statement, no structure, a field the form lacks: each says so.
  EXPECT_EQ(Body(Call(auto_, {{"s", Request("transid=\"fsql\" sqlfield=\"\" field=\"customer\" value=\"a\"")},
                              {"sxml", SqlForm()}})),
            R"({"error":[{"msg":"The request has no sqltext"}]})");
  EXPECT_EQ(Pick(auto_, "field=\"customer\" value=\"a\"", kCustomerSql, "fs1", ""),
            R"({"error":[{"msg":"The request has no structure"}]})");
  EXPECT_EQ(Pick("GetMultiSelectValues", "field=\"nosuch\" value=\"a\"", kCustomerSql),
            R"({"error":[{"msg":"nosuch is not a field of fsql"}]})");
  // Only the form's own statement runs, also when the client's structure
  // claims another.
  const std::string other = "select username, password from qvusers {dynamicfilter username~Name}";
  const std::string notTheForms =
      R"({"error":[{"msg":"The pick-list SQL of customer is not the one of the form fsql"}]})";
  EXPECT_EQ(Auto("field=\"customer\" value=\"a\"", other), notTheForms);
  EXPECT_EQ(Pick(auto_, "field=\"customer\" value=\"a\"", other, "fs1", SqlForm(other)), notTheForms);
  // Spacing and line breaks do not make another statement.
  std::string spaced = kCustomerSql;
  spaced.replace(spaced.find(" from"), 5, "\n   from");
  EXPECT_NE(Auto("field=\"customer\" value=\"a\"", spaced).find(R"({"rcount":"3"})"), std::string::npos);
  // A stored statement that is not one select does not run.
  for (const std::string& sql : {std::string("select custname from fdcust; delete from fdcust"),
                                 std::string("delete from fdcust where custname = {dynamicfilter custname~N}")}) {
    StoreForm("fsql", "fsord.xml", [&](std::string& xml) { xml = SqlForm(sql); });
    EXPECT_EQ(Pick(auto_, "field=\"customer\" value=\"a\"", sql, "fs1", SqlForm(sql)),
              R"({"error":[{"msg":"The pick-list SQL of customer is not one select statement"}]})");
  }
  EXPECT_EQ(Value("select count(*) from fdcust"), "3");
  // A second placeholder without a column list fails the call (the
  // database refuses the filter on no column).
  const std::string twice = "select custname from fdcust {dynamicfilter custname~N} union "
                            "select city from fdcust {dynamicfilter}";
  StoreForm("fsql", "fsord.xml", [&](std::string& xml) { xml = SqlForm(twice); });
  const std::string failed = Pick(auto_, "field=\"customer\" value=\"a\"", twice, "fs1", SqlForm(twice));
  EXPECT_TRUE(failed.starts_with(R"({"error":[{"msg":")") && failed.size() > 20) << failed;
  StoreForm("fsql", "fsord.xml", [](std::string& xml) { xml = SqlForm(); });
  // The server's setting for client definitions lets the client's
  // structure, and so its statement, run.
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                         << "</sessionkeysecret><allowclientdefinitions>T</allowclientdefinitions></root>";
  const std::string client = "select 7 as k, 'FROM CLIENT' as t from fdcust where fdcustid = 1 {dynamicfilter 'x'~N}";
  EXPECT_EQ(Pick(auto_, "field=\"customer\" value=\"x\"", client, "fs1", SqlForm(client)),
            R"({"pickdata":[{"rcount":"1"},{"fname":"customer"},{"dfname":""},{"data":[{"i":"FROM CLIENT","v":"7"}]}]})");
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret << "</sessionkeysecret></root>";
  // Condition words beyond the admitted ones, and between without its
  // second value.
  EXPECT_EQ(Auto("field=\"customer\" value=\"a\" cond=\"or 1=1\""),
            R"({"error":[{"msg":"The search operator ^^dqor 1=1^^dq is not allowed; use =, <>, !=, <, <=, >, >=, )"
            R"(starts with, ends with, contains or between"}]})");
  EXPECT_EQ(Auto("field=\"customer\" value=\"a\" cond=\"between\""),
            R"({"error":[{"msg":"The search operator ^^dqbetween^^dq needs a second value, which )"
            R"(AutoGetSearchResult does not take"}]})");
  EXPECT_EQ(Multi("field=\"customer\" value=\"a\" pageno=\"x\""),
            R"({"error":[{"msg":"'x' is not a valid integer value"}]})");
  EXPECT_EQ(Pick("GetMultiSelectValues", "field=\"customer\" value=\"a\"", kCustomerSql, "fs3"),
            R"({"error":[{"msg":"User does not have access to this structure..."}]})");
}

// The pick lists ask the session key: without the session's own, no list,
// whoever the request or its globalvars name; an ended session is nobody's.
TEST_P(SqlPickE2E, APickListAsksTheSessionsOwnKey) {
  Exec("insert into qvusergroups (groupno, groupname, userroles, actflag) values (1, 'admins', 'default', 'T')");
  Exec("insert into QVUSERS (username, groupno, pageaccess, actflag) values ('admin', 1, '', 'T')");
  Exec("insert into QVUSERLEVELGROUPS (username, usergroup, qvusername) values ('admin', 'admins', 'admin')");
  Exec("delete from qvmconnections where sessionid = 'fs3'");
  const std::string refused = R"({"error":[{"msg":"Session Authentication failed..."}]})";
  struct Case {
    std::string what, session, names, key;
  } cases[] = {
      {"ended session", "fs3", "username=\"admin\"", ""},
      {"no session", "nosuch", "username=\"admin\"", ""},
      {"ended session, admin in globalvars", "fs3", "", ""},
      {"another user's session", "fs2", "username=\"admin\"", ""},
      {"the open session without a key", "fs1", "username=\"admin\"", ""},
      {"the open session with another session's key", "fs1", "username=\"admin\"", Key("fs2", "clerk")},
      {"the open session with a key of another user", "fs1", "username=\"admin\"", Key("fs1", "clerk")},
  };
  for (const Case& c : cases) {
    for (const std::string op : {"AutoGetSearchResultNew", "GetMultiSelectValues"}) {
      const std::string request =
          "<root sessionid=\"" + c.session + "\" " + c.names + " appsessionkey=\"" + c.key +
          "\" qvpapp=\"proj\" transid=\"fsql\" sqlfield=\"\" field=\"customer\" value=\"a\">"
          "<globalvars><username>admin</username></globalvars><sqltext>" + XmlText(kCustomerSql) + "</sqltext></root>";
      EXPECT_EQ(Body(Call(op, {{"s", request}, {"sxml", SqlForm()}})), refused) << c.what << " " << op;
    }
  }
  // With its own key the session's list comes.
  EXPECT_EQ(Auto("field=\"customer\" value=\"A\""), kCustomersA);
}

TEST_P(SqlPickE2E, ThePostgreSqlSearchPathComesFromTheServersSetting) {
  if (GetParam() != "postgre") GTEST_SKIP() << "a search path is PostgreSQL's";
  const std::string extra = project->schema + "_extra";
  Exec("create schema " + extra);
  Exec("create table " + extra + ".fxonly (name varchar(20))");
  Exec("insert into " + extra + ".fxonly values ('Only here')");
  const std::string sql = "select name, name as shown from fxonly {dynamicfilter name~Name}";
  StoreForm("fsql", "fsord.xml", [&](std::string& xml) { xml = SqlForm(sql); });
  auto call = [&] { return Pick("AutoGetSearchResultNew", "field=\"customer\" value=\"only\"", sql, "fs1", SqlForm(sql)); };
  // Not on the path: the database's error, whose text stays in the host's log.
  const std::string refused = call();
  EXPECT_NE(refused.find("failed on the database"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("fxonly"), std::string::npos) << refused;
  // The setting named by the login user; a request's own qvprops has no say.
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret << "</sessionkeysecret><"
                                         << project->schema << ">" << extra << "</" << project->schema << "></root>";
  EXPECT_EQ(call(), R"({"pickdata":[{"rcount":"1"},{"fname":"customer"},{"dfname":""},{"data":[{"i":"Only here","v":"Only here"}]}]})");
  Exec("drop schema " + extra + " cascade");
}

// The path a pick list sets holds for its own call only: the next call on
// the same pooled connection runs on the server's default path. The pool
// holds one connection, which the calls and the log writer share: the calls
// after the one that set the path come back to its connection.
TEST_P(SqlPickE2E, ThePathAPickListSetsDoesNotReachTheNextCallOnItsConnection) {
  if (GetParam() != "postgre") GTEST_SKIP() << "a search path is PostgreSQL's";
  const std::string extra = project->schema + "_extra";
  Exec("create schema " + extra);
  const std::string sql = "select 'x' as k, current_setting('search_path') || '@' || pg_backend_pid() as p";
  const std::string form = SqlForm(sql);
  StoreForm("fsql", "fsord.xml", [&](std::string& xml) { xml = form; });
  // The path and the server process that answered.
  auto where = [&] {
    const std::string answer = Pick("AutoGetSearchResultNew", "field=\"customer\" value=\"\"", sql, "fs1", form);
    const std::string mark = "{\"i\":\"";
    const size_t at = answer.find(mark);
    if (at == std::string::npos) return "<none> " + answer;
    const size_t from = at + mark.size();
    return answer.substr(from, answer.find('"', from) - from);
  };
  const auto pathOf = [](const std::string& seen) { return seen.substr(0, seen.rfind('@')); };
  const auto processOf = [](const std::string& seen) { return seen.substr(seen.rfind('@') + 1); };
  const auto settings = [&](const std::string& more) {
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret
                                           << "</sessionkeysecret><dbpoolsize>1</dbpoolsize>" << more << "</root>";
  };
  settings("");
  const std::string fresh = where();
  ASSERT_EQ(pathOf(fresh).find(extra), std::string::npos) << fresh;
  settings("<" + project->schema + ">" + extra + "</" + project->schema + ">");
  const std::string set = where();
  ASSERT_NE(pathOf(set).find(extra), std::string::npos) << set;
  settings("");
  // Calls one after the other take the connection the last one, or the log
  // writer, gave back; each runs on the default path.
  bool sameConnection = false;
  for (int i = 0; i < 10 && !sameConnection; ++i) {
    const std::string next = where();
    EXPECT_EQ(pathOf(next), pathOf(fresh)) << next;
    sameConnection = processOf(next) == processOf(set);
  }
  EXPECT_TRUE(sameConnection) << "no later call ran on the connection the path was set on";
  Exec("drop schema " + extra + " cascade");
}

QV_ON_EVERY_ENGINE(SqlPickE2E);

}  // namespace
}  // namespace qv::testing
