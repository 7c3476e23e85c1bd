// The files calls leave in the user folders of the services' folder
// ("MobileLog", "Quvex": traces, kept reports, sub-total snapshots, exports;
// "Errorslog/QuvexWeb": the traces of calls whose connection was lost):
// aged out after the service's setting, so that callers cannot fill the
// disk with them. Free functions; safe across threads.
#pragma once

#include <chrono>
#include <string>

namespace qv {

// Removes the files below those folders of `servicesFolder` last
// written more than `age` ago, then the folders left empty there that are
// as old. Links are removed, never followed. Never raises.
void RemoveOldCallFiles(const std::string& servicesFolder, std::chrono::hours age);

// RemoveOldCallFiles with the service's setting, at most once an hour in a
// process (the first call after that hour does it); nothing when the
// setting is 0.
void AgeOutCallFiles(const std::string& servicesFolder);

}  // namespace qv
