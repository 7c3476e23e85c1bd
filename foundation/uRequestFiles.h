// The one gate for a file that a request names, or a value a request sets
// (a variable, a field, an attachment list): mails, prints, exports,
// imports, downloads and the scripts' file functions all take their paths
// from RequestFile, so that none of them reads or writes outside the
// caller's session folder, and none hands out or overwrites what the server
// keeps to itself (its settings, secrets, keys and logs, the folders of
// other sessions and users, and the folders it serves, runs or imports
// from). A record's stored attachments come from the database, under the
// record letter, and never through a path. Free functions; safe across
// threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TGeneralFunctions;

// How far a name may reach.
enum class TFileReach {
  // The caller's session folder (g.StartPath, which the session check sets):
  // every name a request gives.
  Session,
  // The services' folder (g.exepath): the file functions of a stored
  // definition's scripts, whose folders are the definition's.
  Services,
};

// The full path of the file `name` names (a relative name taken under the
// session folder; "\" reads as "/"). The file need not exist. Raises
// QvException, naming `name` and never the server's folders:
// - "<what> name is longer than 255 bytes" for a part longer than a file
//   name may be;
// - "<what> <name> lies outside the session's folder" (Session) or "... the
//   services' folder" (Services) for an empty name or a path that, "." and
//   ".." and links resolved, does not lie inside that folder;
// - "<what> <name> is one of the server's own files" for a path
//   IsServerOwnFile refuses.
std::string RequestFile(const TGeneralFunctions& g, std::string_view name, std::string_view what,
                        TFileReach reach = TFileReach::Session);

// True for a path no request may read or write: wherever it lies, the
// session keys' marker files and the logs (".log", the call traces, the day
// logs, the refused keys' files), and a folder holding one; outside the
// call's own session folder also the settings (qvapps.xml, qvprops.xml,
// redisconns.xml, names holding "pwd" or "password"), secrets and keys
// (".secret", ".key", ".pem", ".p12", ".pfx"), and the server's folders,
// whole or inside: the services' folder itself; every per-call folder
// ("Quvex", "MobileLog", "QvmWSLog", "Errorslog", "log", "FastPrintFiles",
// "API Downloads"), wherever it lies, and a folder holding one; the folders
// the host serves ("web"), reads its pages from ("templates") and the
// upgrade imports and runs from ("QvpDefStructs", "Patches", its work and
// default-structure folders). A link counts as the file it leads to.
bool IsServerOwnFile(const TGeneralFunctions& g, std::string_view path);

}  // namespace qv
