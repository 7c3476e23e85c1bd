// qvadmin's commands, read from its command line: "upgrade" brings a
// project of the server's connections file to the program's version through
// the upgrade run, showing its progress; "version" tells the project's and
// the program's versions and whether an upgrade is due. Free functions; one
// command per call, on the caller's thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qv::admin {

// Runs the command of `args` (the arguments after the program's name):
// progress and answers go to `out` (a bar when `terminal`), refusals,
// missing material and failures to `err`. Answers the exit status: 0 done,
// 1 refused or failed, 2 a command line it does not take.
int RunAdminCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal);

// The usage text of `command` ("upgrade", "version"; "" for the program's).
std::string AdminUsage(const std::string& command = "");

}  // namespace qv::admin
