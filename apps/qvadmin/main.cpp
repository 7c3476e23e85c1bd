// qvadmin: the administration host of a project: brings it to the program's
// version (the upgrade) and tells where it stands. See AdminUsage().
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "apps/qvadmin/AdminCommand.h"
#include "expression/uStructExprLinks.h"

int main(int argc, char** argv) {
  // The default structures an upgrade imports are structure definitions.
  qv::FillStructDefExpressionLinks();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qv::admin::RunAdminCommand(args, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1);
}
