#include "foundation/uClientText.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ClientText, AnswersNameFilesRelativeToTheServicesFolder) {
  struct Case {
    std::string text, folder, want;
  };
  const Case cases[] = {
      {"Cannot write /srv/qv/Quvex/s1/a.pdf", "/srv/qv", "Cannot write Quvex/s1/a.pdf"},
      {"/srv/qv/Quvex/s1/", "/srv/qv/", "Quvex/s1/"},
      {"at /srv/qv and /srv/qv/x", "/srv/qv", "at  and x"},
      {"/srv/qvx/a stays", "/srv/qv", "/srv/qvx/a stays"},  // another folder that starts alike
      {"no path", "/srv/qv", "no path"},
      {"/srv/qv/a", "/", "/srv/qv/a"},  // the root is no services folder
  };
  for (const Case& c : cases) EXPECT_EQ(RelativeToFolder(c.text, c.folder), c.want) << c.text;
}

}  // namespace
}  // namespace qv
