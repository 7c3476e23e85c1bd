/*
 * Runs MatchesPathPattern over a table of patterns and paths that covers the optional leading
 * slash, letter case and the places where "*" may stand.
 */
#include "platform/web/PathPattern.h"

#include <gtest/gtest.h>

namespace qv::web {
namespace {

TEST(PathPattern, MatchesAsActionsExpect) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // A pattern must cover the whole path: "soap*" refuses "/xsoap", and "*.js" refuses a name
  // ending in ".json". "/" loses its slash and becomes the empty pattern, so it takes "" and "/"
  // but not "/x".
  const Case cases[] = {
      {"soap*", "/soap/NexoTStruct", true},
      {"soap*", "/soap", true},
      {"soap*", "soap", true},
      {"soap*", "/SOAP/x", true},
      {"soap*", "/wsdl/NexoTStruct", false},
      {"soap*", "/xsoap", false},
      {"wsdl*", "/wsdl", true},
      {"wsdl*", "/wsdl/NexoAction", true},
      {"datasnap*", "/datasnap/rest/TNexoIViewREST/GetIView", true},
      {"datasnap*", "/data", false},
      {"/", "", true},
      {"/", "/", true},
      {"/", "/x", false},
      {"/ReverseString", "/ReverseString", true},
      {"/ReverseString", "/reversestring", true},
      {"/ReverseString", "/ReverseString/x", false},
      {"*", "/anything/at/all", true},
      {"*", "", true},
      {"a*b*c", "/axxbyyc", true},
      {"a*b*c", "/axxbyy", false},
      {"*.js", "/js/serverfunctions.js", true},
      {"*.js", "/js/serverfunctions.json", false},
      {"", "", true},
      {"", "/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPathPattern(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

}  // namespace
}  // namespace qv::web
