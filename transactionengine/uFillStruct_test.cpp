// The fill action on the fill form (testdata/validate/fform), reached through
// the form evaluator's fill function as the transaction engine binds it.
#include "transactionengine/uFillStruct.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/uQvException.h"
#include "transactionengine/uValidateTestFixture.h"

namespace qv::testing {
namespace {

class FillTest : public ValidateTest {
 protected:
  void SetUp() override {
    ValidateTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../validate/fform");
    formFile = "fform.xml";
    Form(true);
  }
  // A fresh transaction of the form; the engine's fill function runs the
  // fragment on it, as the transaction engine's handler does.
  void Form(bool newTrans, const std::function<void(std::string&)>& edit = nullptr) {
    Build(edit);
    store->NewTrans = newTrans;
    engine->OnFill = [this](const std::string& fragment) {
      try {
        dcs = RunFillFragment(provider.get(), v.get(), store.get(), store->NewTrans, fragment);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    };
  }
  void Fill(const std::string& fragment) {
    failure.clear();
    engine->RegisterVar("filldef", 'c', fragment);
    ASSERT_TRUE(engine->Evaluate("fill(filldef)")) << engine->ErrorMsg;
    ASSERT_EQ(failure, "") << fragment;
  }
  void Line(int row, const std::string& key, const std::string& qty, const std::string& rate = "5") {
    Put("lkey", row, key);
    Put("qty", row, qty);
    Put("rate", row, rate);
    Put("validrow2", row, "T");
  }
  // "<field>/<field>..." of every row of the lines grid.
  std::vector<std::string> Lines(const std::vector<std::string>& fields) {
    std::vector<std::string> rows;
    for (int r = 1; r <= Rows(2); ++r) {
      std::string row;
      for (const std::string& f : fields) row += (row.empty() ? "" : "/") + Value(f, r);
      rows.push_back(row);
    }
    return rows;
  }
  static std::string Sql(const std::string& where, const std::string& rules = "",
                         const std::string& columns = "lkey, qty, rate") {
    return "<d><sql>select " + columns + " from fsource where " + where + " order by lkey</sql>" + rules + "</d>";
  }

  std::string dcs, failure;
};

using Grid = std::vector<std::string>;

TEST_P(FillTest, AKeylessFillReplacesTheGridAndFollowsItsRules) {
  const struct {
    bool newTrans;
    const char* attributes;
    const char* rules;
    Grid lines;
  } cases[] = {
      {true, "", "", {"K1/10/30/yes", "K2/20/60/yes", "K3/30/90/yes"}},
      {false, "", "", {"K1/10/30/yes", "K2/20/60/yes", "K3/30/90/yes"}},
      {true, " fillon=\"modify\"", "", {"OLD/1//"}},
      {false, " fillon=\"NEW\"", "", {"OLD/1//"}},
      {true, " fillon=\"new\"", "", {"K1/10/30/yes", "K2/20/60/yes", "K3/30/90/yes"}},
      {true, "", "<new>none</new>", {}},
      {true, "", "<new>first time</new>", {"K1/10/30/yes", "K2/20/60/yes", "K3/30/90/yes"}},
      {false, "", "<new> First Time </new>", {}},
  };
  for (const auto& c : cases) {
    Form(c.newTrans);
    Line(1, "OLD", "1");
    Fill("<fill><d" + std::string(c.attributes) + "><sql>select lkey, qty, custname from fsource where grp = 1 order by lkey</sql>" +
         c.rules + "</d></fill>");
    EXPECT_EQ(Lines({"lkey", "qty", "amount", "x"}), c.lines) << c.newTrans << c.attributes << c.rules;
    if (c.lines.size() == 3) {
      EXPECT_EQ(Value("custname"), "Alpha");  // the header columns of the first row
      EXPECT_EQ(dcs, "dc2");
    }
  }
}

TEST_P(FillTest, AKeyedFillKeepsMatchedRowsAndListsTheRowsItAdds) {
  // Without a validity field: a keyed fill would drop the rows that have none.
  Form(false, [](std::string& xml) {
    for (size_t at = xml.find("validrow2"); at != std::string::npos; at = xml.find("validrow2", at))
      xml.replace(at, 9, "validflag");
  });
  Line(1, "K1", "1");
  Line(2, "K2", "2");
  Line(3, "K8", "2");
  Line(4, "K9", "9");
  Fill("<fill>" +
       Sql("grp = 1", "<key>lkey</key><change><apply>qty</apply></change>"
                      "<del><action>DelRow</action><cond>qty > 5</cond></del>") +
       // A second definition for the frame: the rows the first added take every column.
       Sql("grp = 2", "<key>lkey</key><change><apply>qty</apply></change>", "lkey, rate") + "</fill>");
  // K9 is missing from the result and its condition holds; K8's does not.
  EXPECT_EQ(Lines({"lkey", "qty", "rate"}), (Grid{"K1/10/5", "K2/20/5", "K3/30/8", "K8/2/5"}));
}

TEST_P(FillTest, TheChangeRuleDecidesWhatReachesAnExistingRow) {
  const struct {
    const char* change;
    const char* line;
  } cases[] = {
      {"", "10/7/n1"},
      {"<change><apply>*</apply><ignore>rate,qty</ignore></change>", "1/5/n1"},
      {"<change><apply>note</apply></change>", "1/5/n1"},
      {"<change><apply>qty,note</apply></change>", "10/5/n1"},
      {"<change><ignore>qty</ignore></change>", "1/5/old"},
      {"<change><apply>*</apply><ignore>*</ignore></change>", "10/7/n1"},
      {"<change><apply>Note</apply></change>", "1/5/old"},  // names as written
  };
  for (const auto& c : cases) {
    Form(false);
    Line(1, "K1", "1");
    Put("note", 1, "old");
    Fill("<fill>" + Sql("grp = 1 and lkey = 'K1'", std::string("<key>lkey</key>") + c.change, "lkey, qty, rate, note") + "</fill>");
    EXPECT_EQ(Lines({"qty", "rate", "note"}), Grid{c.line}) << c.change;
  }
}

TEST_P(FillTest, InvalidRowsGoFirstAndAnEmptyKeyIsSearchedAsTwoQuotes) {
  Form(false);
  Put("lkey", 1, "");
  Put("validrow2", 1, "T");
  Line(2, "K1", "1");
  Line(3, "K2", "2");
  Put("validrow2", 3, "f");
  Put("lkey", 4, "K3");  // no validity value at all
  Fill("<fill>" + Sql("grp = 1", "<key>lkey</key><del><action>delrow</action></del>") + "</fill>");
  EXPECT_EQ(Lines({"lkey", "qty"}), (Grid{"K1/10", "K2/20", "K3/30"}));

  // A result holding '' as a key keeps the grid row whose key is empty.
  Form(false);
  Put("lkey", 1, "");
  Put("validrow2", 1, "T");
  Fill("<fill>" + Sql("grp = 3", "<key>lkey</key><del><action>delrow</action></del>") + "</fill>");
  EXPECT_EQ(Lines({"lkey"}), (Grid{"", "''"}));
}

TEST_P(FillTest, ASourceFrameFillAddsTheRowsItsKeysLack) {
  Form(false);
  Line(1, "S2", "99");
  const struct {
    const char* key;
    const char* a;
    const char* qty;
  } source[] = {{"S1", "p", "4"}, {"S2", "q", "5"}, {"S3", "r", "6"}};
  for (int r = 1; r <= 3; ++r) {
    Put("skey", r, source[r - 1].key);
    Put("sa", r, source[r - 1].a);
    Put("sqty", r, source[r - 1].qty);
  }
  Fill("<fill><d><sourceframe>dc3</sourceframe><map>lkey=skey, a=sa, qty=sqty</map><key>lkey</key></d></fill>");
  // The matched row gets no mapped values; new rows are mapped and computed.
  EXPECT_EQ(Lines({"lkey", "a", "qty", "amount", "x"}), (Grid{"S2//99//", "S1/p/4/12/", "S3/r/6/18/"}));
  EXPECT_NE(store->GetFieldRec("a", 1), nullptr);  // an empty accept field is filled (empty)
  EXPECT_EQ(store->GetFieldRec("amount", 1), nullptr);
  // stot in the source frame depends on qty: refreshed where its parent was assigned.
  EXPECT_EQ(store->GetFieldRec("stot", 1), nullptr);
  EXPECT_EQ(Value("stot", 2), "6");
  EXPECT_EQ(Value("stot", 3), "7");
  EXPECT_EQ(dcs, "dc2,dc3");
}

TEST_P(FillTest, AssignmentMarksKeepNameAndRowApart) {
  // x depends on a1. Filled twice from twelve source rows, the second run
  // recomputes the rows whose parents were assigned: a in row 12 is not a1 in row 2.
  const struct {
    const char* map;
    const char* x;
  } cases[] = {{"lkey=skey,a=sa", ""}, {"lkey=skey,a1=sa", "yes"}};
  for (const auto& c : cases) {
    Form(true);
    for (int r = 1; r <= 12; ++r) {
      Put("skey", r, "S" + std::to_string(r));
      Put("sa", r, "v" + std::to_string(r));
    }
    const std::string definition =
        std::string("<d><sourceframe>dc3</sourceframe><map>") + c.map + "</map><key>lkey</key></d>";
    Fill("<fill>" + definition + definition + "</fill>");
    ASSERT_EQ(Rows(2), 12);
    EXPECT_EQ(Value("x", 2), c.x) << c.map;
    EXPECT_EQ(Value("x", 12), c.x) << c.map;
  }
}

TEST_P(FillTest, BadDefinitionsFailAndEndTheRun) {
  const struct {
    const char* definition;
    const char* message;
  } cases[] = {
      {"<d><key>lkey</key></d>", "Either sql or sourceframe node is needed."},
      {"<d><sourceframe>dc3</sourceframe></d>", "Map node is needed."},
      {"<d><sourceframe>dc3</sourceframe><map> </map></d>", "Invalid mapping details."},
      {"<d><sourceframe>dc3</sourceframe><map>lkey=skey</map></d>", "key node is required for filling from sourceframe."},
      {"<d><sourceframe>dc3</sourceframe><map>nosuch=skey</map><key>lkey</key></d>", "Invalid Fieldname nosuch"},
      {"<d><sourceframe>dc1</sourceframe><map>lkey=custname,stot=custname</map><key>lkey</key></d>",
       "Fields from different grid dcs are used."},
      {"<d><sql>select lkey, 1 as nosuch from fsource</sql></d>", "Invalid Fieldname nosuch"},
      {"<d><sql>select lkey, skey from fsource</sql></d>", ""},  // skey: no such column in the query's table
      {"<d><sql>select lkey, lkey as skey from fsource</sql></d>", "Fields from different grid dcs are used in sql."},
      {"<d><sourceframe>dcx</sourceframe><map>lkey=skey</map><key>lkey</key></d>", ""},
  };
  for (const auto& c : cases) {
    Form(true);
    Line(1, "OLD", "1");
    // The definition before the failing one has filled its grid; those after it do not run.
    const std::string fragment = "<fill>" + Sql("grp = 2") + c.definition + Sql("grp = 1") + "</fill>";
    try {
      RunFillFragment(provider.get(), v.get(), store.get(), true, fragment);
      ADD_FAILURE() << c.definition << " was accepted";
    } catch (const QvException& e) {
      if (*c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.definition;
      }
    }
    EXPECT_EQ(Lines({"lkey"}), (Grid{"K1", "K3"})) << c.definition;
  }
  // Empty sources are skipped; a fragment that is no XML is refused.
  Form(true);
  Line(1, "OLD", "1");
  EXPECT_EQ(RunFillFragment(provider.get(), v.get(), store.get(), true,
                            "<fill><d><sql> </sql></d><d><sourceframe/></d></fill>"),
            "");
  EXPECT_EQ(Lines({"lkey"}), Grid{"OLD"});
  EXPECT_THROW(RunFillFragment(provider.get(), v.get(), store.get(), true, "<fill><d>"), QvException);
}

QV_ON_EVERY_ENGINE(FillTest);

}  // namespace
}  // namespace qv::testing
