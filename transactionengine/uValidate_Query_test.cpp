// The query routines: markers as data, parameters, statements, paging and
// counting, the expression engine's SQL functions and pick lists.
#include "transactionengine/uValidate.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class ValidateQueryTest : public ValidateTest {
 protected:
  // The text `sql` becomes after the marker substitution of the unpaged or paged open.
  std::string Substituted(const std::string& sql, bool paged) {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText(sql);
    v->DynamicSQL = sql;
    if (paged)
      v->SubstituteSqlParamsPaged(*q, 1);
    else
      v->SubstituteSqlParams(*q, 1);
    EXPECT_EQ(v->DynamicSQL, "");
    return q->GetSqlText();
  }
  // The custnames the SQL selects, opened paged or unpaged.
  std::vector<std::string> Names(const std::string& sql, bool paged) {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText(sql);
    v->DynamicSQL = sql;
    if (paged)
      v->QueryOpen(*q, 1, "", "");
    else
      v->QueryOpen(*q, 1);
    std::vector<std::string> names;
    for (q->first(); !q->eof(); q->next()) names.push_back(q->fieldbyname("custname").AsString());
    return names;
  }
};

TEST_P(ValidateQueryTest, MarkersTakeValuesAsData) {
  engine->RegisterVar("amt", 'n', "1,234,567");
  engine->RegisterVar("none", 'n', "");
  engine->RegisterOutsideVar("who", 'c', "O'Neil");
  Put("item", 1, "pen");
  Put("item", 2, "");
  Put("item", 3, "it's");
  for (bool paged : {false, true}) {
    const struct {
      std::string sql, result;
    } cases[] = {
        {"select * from t where a = {amt}", "select * from t where a = 1234567"},
        {"select * from t where a = {none}", "select * from t where a = 0"},
        {"select * from t where a = '{who}'", "select * from t where a = 'O''Neil'"},
        {"select * from t where a = {who}", "select * from t where a = 'O''Neil'"},
        {"select * from t where a in ({item*})", "select * from t where a in ('pen','it''s')"},
        {"select * from t where a in ({qty*})", "select * from t where a in (0,0,0)"},
        {"select * from t where a in ({nosuch*})", "select * from t where a in ('')"},
        {"select * from t where a = (:who)", "select * from t where a = ('O''Neil')"},
        {"select * from t where a = (:nosuch)", "select * from t where a = (' ')"},
        {"select * from t where a in (:who, amt)", "select * from t where a in (' ')"},
        {"select * from {comp_name}t", "select * from t"},
    };
    for (const auto& c : cases) EXPECT_EQ(Substituted(c.sql, paged), c.result) << c.sql;
    EXPECT_THROW(Substituted("select * from t where a = {amt", paged), QvException);
  }
  // The paged form is one line.
  EXPECT_EQ(Substituted("select *\r\nfrom  t\nwhere a = {amt}", true), "select * from t where a = 1234567");
  // A value that is no number does not go into a numeric marker.
  Put("qty", 1, "5");
  engine->RegisterVar("n2", 'n', "--");
  EXPECT_THROW(Substituted("select * from t where a = {n2}", false), QvException);
}

TEST_P(ValidateQueryTest, HostileValuesSelectNothingElse) {
  Exec("insert into customers values (9001, 'x'' or ''1''=''1', 'Pune')");
  Exec(Postgres() ? "insert into customers values (9002, 'abc\\', 'Pune')"
                  : "insert into customers values (9002, 'abc\\\\', 'Pune')");
  for (bool paged : {false, true}) {
    for (const std::string value : {"x' or '1'='1", "abc\\"}) {
      engine->RegisterOutsideVar("who", 'c', value);
      Put("docno", 1, value);
      v->EnterField("docno", 1);
      const std::vector<std::string> one{value};
      EXPECT_EQ(Names("select custname from customers where custname = '{who}'", paged), one) << value;
      EXPECT_EQ(Names("select custname from customers where custname = {who}", paged), one) << value;
      EXPECT_EQ(Names("select custname from customers where custname = (:who)", paged), one) << value;
      EXPECT_EQ(Names("select custname from customers where custname in ({docno*})", paged), one) << value;
      EXPECT_EQ(Names("select custname from customers where custname = :who", paged), one) << value;
    }
  }
}

TEST_P(ValidateQueryTest, ListsTheEngineQuotedKeepTheirForm) {
  Put("item", 1, "pen");
  Put("item", 2, "it's");
  SetExpression("taxlist", "getallvalues({item},{t})");
  Put("taxlist", 1, "");
  ASSERT_TRUE(v->EnterField("taxlist", 1));
  EXPECT_EQ(Value("taxlist"), "'pen','it''s'");
  EXPECT_TRUE(sdef->GetField("taxlist")->UsedQuotedStr);
  EXPECT_EQ(Substituted("select * from t where a in ({taxlist})", false), "select * from t where a in ('pen','it''s')");
  // A value of that field that is not such a list is data again.
  engine->RegisterOutsideVar("taxlist", 'c', "'a') or ('1'='1");
  EXPECT_EQ(Substituted("select * from t where a in ({taxlist})", false),
            "select * from t where a in ('''a'') or (''1''=''1')");
}

TEST_P(ValidateQueryTest, ParametersAndStatements) {
  Put("docno", 1, "1043");
  v->EnterField("docno", 1);
  engine->RegisterVar("city", 'c', "Pune");
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select custname from customers where customersid = :id__docno or city = :city order by custname");
  v->QueryOpen(*q, 1);
  std::vector<std::string> names;
  for (q->first(); !q->eof(); q->next()) names.push_back(q->Fields(0).AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha Stores", "Beta Traders", "Gamma & Co"}));

  // A text that is no select runs as a statement.
  std::unique_ptr<TXDS> s = dbm->GetXDS();
  s->SetSqlText("insert into regions values ('South', :city)");
  v->QueryOpen(*s, 1);
  EXPECT_FALSE(s->Active());
  EXPECT_EQ(project->Raw().Query("select count(*) from regions where regionname = 'South'")->Text(0), "1");
}

TEST_P(ValidateQueryTest, CallTextsOnPostgresRunAsTheirKind) {
  if (Postgres()) {
    Exec("create function vtouch(n numeric) returns numeric language sql as $$ insert into regions values ('F', 'x'); select n $$");
    Exec("create procedure vproc() language sql as $$ insert into regions values ('P', 'x') $$");
  } else {
    Exec("create procedure vproc() insert into regions values ('P', 'x')");
  }
  const std::vector<std::string> texts = Postgres() ? std::vector<std::string>{"call vtouch(1)", "callproc vproc()"}
                                                    : std::vector<std::string>{"call vproc()"};
  for (const std::string& text : texts) {
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText(text);
    v->QueryOpen(*q, 1);
    EXPECT_FALSE(q->Active()) << text;  // executed, not opened
  }
  EXPECT_EQ(project->Raw().Query("select count(*) from regions where city = 'x'")->Text(0),
            Postgres() ? "2" : "1");
}

TEST_P(ValidateQueryTest, PagesAndTotalsComeFromTheDatabase) {
  Exec("create table many (id numeric(10), custname varchar(20))");
  for (int i = 1; i <= 23; ++i)
    Exec("insert into many values (" + std::to_string(i) + ", 'n" + std::to_string(100 + i) + "')");
  TGeneralFunctions& g = dbm->gf;
  g.pagination_pagesize = 10;
  const std::string sql = "select custname from many order by id";
  const struct {
    int page;
    bool displayTotal;
    std::string fValue;
    size_t rows;
    int total;
  } cases[] = {
      {1, true, "", 10, 23},    // counted first
      {1, false, "", 10, 10},   // the total is the rows fetched
      {3, true, "", 3, 3},
      {2, true, "~", 23, 0},    // every row, no paging
  };
  for (const auto& c : cases) {
    g.pagination_pageno = c.page;
    g.DisplayTotRows = c.displayTotal;
    g.pagination_totalrows = 0;
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText(sql);
    v->QueryOpen(*q, 1, "", c.fValue);
    EXPECT_EQ(q->RecordCount(), c.rows) << c.page << c.fValue;
    EXPECT_EQ(g.pagination_totalrows, c.total) << c.page << c.fValue;
    if (c.page == 3 && c.fValue.empty()) {
      EXPECT_EQ(q->Fields(0).AsString(), "n121");
    }
  }
}

// Engines that cannot run here are checked by the text they would run.
TEST_P(ValidateQueryTest, PagedTextsOfOracleAndMsSql) {
  TGeneralFunctions& g = dbm->gf;
  g.pagination_pagesize = 10;
  g.pagination_pageno = 2;
  const std::string saved = dbm->Connection->DbType;
  const struct {
    std::string dbType, sql, ran;
  } cases[] = {
      {"oracle", "select custname from customers order by custname",
       "select  *  from (select  a.* , rownum qvrnum  from ( select custname from customers order by custname )a  ) "
       "where qvrnum between 11 and 20"},
      {"ms sql", "select custname from customers order by custname",
       "select * from (select *,row_number() over ( order by custname ) as qvrnum from ( select custname from "
       "customers) as abc  ) xy  where qvrnum between 11 and 20 order by qvrnum"},
  };
  for (const auto& c : cases) {
    dbm->Connection->DbType = c.dbType;
    std::unique_ptr<TXDS> q = dbm->GetXDS();
    q->SetSqlText(c.sql);
    try {
      v->QueryOpen(*q, 1, "", "");  // the PostgreSQL server may refuse the other dialect
    } catch (const QvException&) {
    }
    EXPECT_NE(g.sql_query.find(c.ran), std::string::npos) << g.sql_query;
  }
  dbm->Connection->DbType = "ms sql";
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetSqlText("select custname from customers");
  try {
    v->QueryOpen(*q, 1, "", "");
    ADD_FAILURE() << "no order by";
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "Order by clause is must for SQL pagination. Please check the defined SQL");
  }
  dbm->Connection->DbType = saved;
}

TEST_P(ValidateQueryTest, ExpressionSqlFunctionsReadTheKeptQueries) {
  auto eval = [&](const std::string& expr) {
    EXPECT_TRUE(engine->Evaluate(expr)) << expr << ": " << engine->ErrorMsg;
    return engine->Value;
  };
  eval("firesql({c}, {select customersid, custname from customers order by customersid})");
  ASSERT_EQ(v->QueryList.size(), 1u);
  EXPECT_EQ(v->QueryList[0]->Name, "Expr_c");
  EXPECT_EQ(eval("sqlget({c}, {custname})"), "Alpha Stores");
  EXPECT_EQ(eval("findrecord({c}, {customersid}, {1043.0})"), "T");
  EXPECT_EQ(eval("sqlget({c}, {custname})"), "Beta Traders");
  EXPECT_EQ(eval("findrecord({c}, {custname}, {gamma & co})"), "T");
  EXPECT_EQ(eval("findrecord({c}, {custname}, {nobody})"), "F");

  std::string result = "kept";
  v->SQLGETValue("never", "custname", result);
  EXPECT_EQ(result, "kept");
  EXPECT_THROW(v->SQLGETValue("c", "nosuch", result), QvException);
  try {
    v->OnFindRecord("c", "nosuch", "1", result);
    ADD_FAILURE();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "Unable to Evaluate an expression : SQLGetnosuch");
  }
  // firesql of a statement executes it.
  eval("firesql({u}, {update customers set city = 'Mumbai' where customersid = 1044})");
  EXPECT_EQ(project->Raw().Query("select city from customers where customersid = 1044")->Text(0), "Mumbai");
}

TEST_P(ValidateQueryTest, PickListsFilterByTheTypedValue) {
  const pFld pick = sdef->GetField("pickcust");
  ASSERT_TRUE(pick->txtSelection);
  dbm->gf.pagination_pageno = 4;
  dbm->gf.pagination_pagesize = 10;
  pick->DynamicParams = false;  // the text as the filter writes it, before markers flatten it
  EXPECT_TRUE(v->ValidatePickList(pick, "ALPHA stores", 1));
  pick->DynamicParams = true;
  EXPECT_EQ(v->ErrorStr, "");
  EXPECT_EQ(pick->QSelect->GetSqlText(),
            "select custname, customersid from customers  where lower(custname)=lower( :qvp_dynamicfilter )\n");
  EXPECT_EQ(engine->GetVarValue("qvp_dynamicfilter"), "ALPHA stores");
  EXPECT_EQ(Value("pickcust"), "ALPHA stores");
  EXPECT_EQ(dbm->gf.pagination_pageno, 4);  // back as it was

  EXPECT_FALSE(v->ValidatePickList(pick, "x' or '1'='1", 1));
  EXPECT_EQ(v->ErrorStr, "Invalid selection \"x' or '1'='1\" in Search customer");
  EXPECT_EQ(dbm->gf.pagination_pageno, 4);

  // A second placeholder joins with "and" only after a "where"; one more than the pick fields fails.
  pick->SQL->SetText(
      "select custname from customers where city = 'Pune' {dynamicfilter custname~C} and 1=1 {dynamicfilterWord city~D}");
  pick->pickfields->Add("city");
  EXPECT_ANY_THROW(v->ValidatePickList(pick, "pune", 1));  // the rewritten text is no valid SQL
  EXPECT_EQ(pick->QSelect->GetSqlText(),
            "select custname from customers where city = 'Pune' and lower(custname)=lower( :qvp_dynamicfilter ) and "
            "1=1 where lower(city)=lower( :qvp_dynamicfilter )");
  pick->SQL->SetText("select custname from customers {dynamicfilter custname~C} {dynamicfilter city~D} {dynamicfilter x~X}");
  try {
    v->ValidatePickList(pick, "a", 1);
    ADD_FAILURE();
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("pickcust"), std::string::npos) << e.what();
  }
  // Without the word, nothing is registered.
  pick->SQL->SetText("select custname from customers");
  engine->RegisterVar("qvp_dynamicfilter", 'c', "before");
  EXPECT_TRUE(v->ValidatePickList(pick, "zzz", 1));
  EXPECT_EQ(engine->GetVarValue("qvp_dynamicfilter"), "before");

  EXPECT_EQ(TValidate::EscapeQuotedColons("a\"b:c"), "a\"b::c");
  EXPECT_EQ(TValidate::EscapeQuotedColons("a\"b\":c"), "a\"b\":c");
}

QV_ON_EVERY_ENGINE(ValidateQueryTest);

}  // namespace
}  // namespace qv::testing
