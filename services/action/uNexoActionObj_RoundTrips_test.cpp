// The round trips of a warm RemoteDoAction of a form's action, on a worker
// of the test's own process: on PostgreSQL its connect number with its
// record ids and server time in one, the application properties with the
// session's row and, behind them in the same round trip, the form's
// definition; the select field's list, the session's rows cleared, the
// rule query, begin, the form's lock and its definition as committed under
// it, the header, commit; and the reset the next use awaits. A session
// that is not open, or a user the form does not reach, is refused as
// before, answering and taking as many round trips once the form's
// definition goes ahead as before it ever did.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "database/uLogQueue.h"
#include "platform/sql/SqlConnection.h"
#include "services/action/ActionProjectTest.h"
#include "services/action/uNexoActionObj.h"

namespace qv::testing {
namespace {

class RemoteRoundTrips : public ActionProjectTest {
 protected:
  void SetUp() override {
    ActionProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetServicesFolder(folder);
  }
  // The order form's save action on a new order, of session `session`.
  std::string Save(const std::string& session = "fs1") {
    const std::string request =
        Request("stype=\"tstructs\" sname=\"fsord\" actname=\"saveorder\"",
                "<varlist><row><qvp_recid1>0</qvp_recid1><docno>R-1</docno><customer id=\"1\">Alpha Stores"
                "</customer><amount>7</amount><remarks>remote</remarks></row></varlist>",
                session);
    return TNexoActionObj().RemoteDoAction(request, "");
  }
  // The answer without the key, which differs from call to call.
  static std::string Stable(const std::string& answer) {
    return std::regex_replace(answer, std::regex("\"appsessionkey\":\\[\\{\"value\":\"[^\"]*\"\\}\\]"), "<key>");
  }
  // A call's answer and round trips, made a few times before: the first
  // calls prepare their statements, and a call awaits the reset of the one
  // before. The call-log rows are written first: their writer takes a
  // pooled connection too.
  template <class Call>
  std::pair<std::string, uint64_t> Settled(Call call) {
    for (int before = 0; before < 4; ++before) call();
    FlushLogRows();
    const uint64_t before = qv::sql::ThreadRoundTrips();
    const std::string answer = Stable(call());
    return {answer, qv::sql::ThreadRoundTrips() - before};
  }
};

TEST_P(RemoteRoundTrips, AFormsActionReadsItsDefinitionInTheOpensRoundTrip) {
  if (GetParam() != "postgre") GTEST_SKIP() << "the reads go together on PostgreSQL";
  // A session not open, and a user the form does not reach: refused before
  // the definition is read, and before the form was ever built, with
  // nothing sent ahead.
  const char* refusedSessions[] = {"fs9", "fs3"};
  std::vector<std::pair<std::string, uint64_t>> cold;
  for (const char* session : refusedSessions) {
    cold.push_back(Settled([&] { return Save(session); }));
    ASSERT_NE(cold.back().first.find("error"), std::string::npos) << session << ": " << cold.back().first;
  }
  const auto saved = Settled([&] { return Save(); });
  EXPECT_EQ(saved.first.find("error"), std::string::npos) << saved.first;
  EXPECT_EQ(saved.second, 10u);
  for (size_t i = 0; i < std::size(refusedSessions); ++i) {
    SCOPED_TRACE(refusedSessions[i]);
    EXPECT_EQ(Settled([&] { return Save(refusedSessions[i]); }), cold[i]);
  }
}

QV_ON_EVERY_ENGINE(RemoteRoundTrips);

}  // namespace
}  // namespace qv::testing
