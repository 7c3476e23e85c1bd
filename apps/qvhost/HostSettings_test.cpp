/*
 * Checks ParseHostSettings from both sides: which record an accepted command line gives, and which
 * command lines are refused with a QvException. The parser is a plain function of its arguments,
 * so the tests need no running host and no library files; the paths are just text to it.
 */
#include "apps/qvhost/HostSettings.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::host {
namespace {

TEST(HostSettings, ReadsOptionsWithDefaults) {
  // With only the required option given, the other fields show their defaults, and servicesDir is
  // derived from the library's folder.
  HostSettings defaults = ParseHostSettings({"--extension", "/srv/q/libNexoTStruct.so"});
  EXPECT_EQ(defaults.listenHost, "127.0.0.1");
  EXPECT_EQ(defaults.listenPort, 8080);
  EXPECT_EQ(defaults.servicesDir, "/srv/q");
  // The limits are compared with loose bounds, so retuning a default does not break the test,
  // while a zero would.
  EXPECT_GT(defaults.maxBodyBytes, 1000000u);
  EXPECT_GT(defaults.requestTimeout.count(), 0);
  EXPECT_GT(defaults.minRequestRate, 0u);
  EXPECT_GT(defaults.answerTimeout.count(), 0);
  EXPECT_GT(defaults.minAnswerRate, 0u);

  // Mixes the two spellings, name then value and name=value, in one command line to show that they
  // can alternate freely.
  HostSettings all = ParseHostSettings({"--listen", "0.0.0.0:9000", "--services-dir=/data", "--extension", "a.so",
                                        "--extension=b.so", "--max-body-bytes", "100", "--request-timeout-ms", "250",
                                        "--read-timeout-ms", "900", "--max-connections-per-client=4", "--reserve", "0",
                                        "--malloc-arenas", "2", "--trim-after-bytes=0",
                                        "--min-request-rate", "64", "--answer-timeout-ms", "700",
                                        "--min-answer-rate=128", "--stop-timeout-ms", "1500"});
  EXPECT_EQ(all.listenHost, "0.0.0.0");
  EXPECT_EQ(all.listenPort, 9000);
  EXPECT_EQ(all.servicesDir, "/data");
  // Both spellings add to the same list, in command line order.
  EXPECT_EQ(all.extensions, (std::vector<std::string>{"a.so", "b.so"}));
  EXPECT_EQ(all.maxBodyBytes, 100u);
  EXPECT_EQ(all.requestTimeout.count(), 250);
  EXPECT_EQ(all.minRequestRate, 64u);
  // The older name of the request deadline.
  EXPECT_EQ(ParseHostSettings({"--extension", "a.so", "--header-timeout-ms", "300"}).requestTimeout.count(), 300);
  EXPECT_EQ(all.readTimeout.count(), 900);
  EXPECT_EQ(all.answerTimeout.count(), 700);
  EXPECT_EQ(all.minAnswerRate, 128u);
  EXPECT_EQ(all.stopTimeout.count(), 1500);
  EXPECT_EQ(all.maxConnectionsPerClient, 4u);
  // Zero is the lowest value allowed here and has to replace the default of 8, not be taken as
  // unset.
  EXPECT_EQ(all.reserve, 0u);
  EXPECT_EQ(all.mallocArenas, 2);
  EXPECT_EQ(all.trimAfterBytes, 0u);
  // The brackets are dropped from the host, and port 0 passes the range check.
  EXPECT_EQ(ParseHostSettings({"--extension", "a.so", "--listen", "[::1]:0"}).listenHost, "::1");
}

TEST(HostSettings, RefusesBadCommandLines) {
  // Apart from the first three, the cases name a valid extension, so the refusal must come from
  // the option under test and not from a missing library. The zeros and the 64 lie just outside
  // their ranges.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--listen", "127.0.0.1:8080"},
      {"--extension"},
      {"--extension", "a.so", "--listen", "8080"},
      {"--extension", "a.so", "--listen", "host:99999"},
      {"--extension", "a.so", "--listen", "host:80x"},
      {"--extension", "a.so", "--max-body-bytes", "-1"},
      {"--extension", "a.so", "--header-timeout-ms", "0"},
      {"--extension", "a.so", "--min-request-rate", "0"},
      {"--extension", "a.so", "--answer-timeout-ms", "0"},
      {"--extension", "a.so", "--min-answer-rate", "0"},
      {"--extension", "a.so", "--stop-timeout-ms", "0"},
      {"--extension", "a.so", "--max-connections-per-client", "0"},
      {"--extension", "a.so", "--reserve", "64"},  // would leave no thread to anybody
      {"--extension", "a.so", "--malloc-arenas", "-1"},
      {"--extension", "a.so", "--unknown", "1"},
  };
  for (const auto& args : cases) {
    // The printed arguments tell which case failed, as the loop goes on after a failure.
    EXPECT_THROW(ParseHostSettings(args), QvException) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace qv::host
