/*
 * Keeps one constant table of names, each with its source and purpose, and answers questions about
 * a name by searching it in order. FindServerName does the search, trimming the name and comparing
 * it without regard to case. IsServerName and IsProjectSetting rest on its answer, and the second
 * adds a cheap early way out that a compile-time check over the table keeps right. Nothing changes
 * after start, so calls need no order.
 */
#include "expression/uServerNames.h"

#include <algorithm>
#include <iterator>

#include "base/uStrUtils.h"

namespace qv {

namespace {

using enum TServerNameSource;

// One entry a line: scripts/check-server-names reads the names from here.
constexpr TServerName kServerNames[] = {
    {"QvRMQAPIURL", Project, "address: the queue that a save's and a process's messages go to"},
    {"QvScriptsAPIURL", Project, "address: the scripts' service that a queued job calls"},
    {"QvRapidSaveURL", Project, "address: where a queued save is sent back"},
    {"QvFCMSendMsgURL", Project, "address: the push service"},
    {"QvFCMLegacySendURL", Project, "address: the push service in its legacy form"},
    {"QvFCMServerKey", Project, "key: the one a legacy push sends"},
    {"Qvp_VirtualPDFPrinter", Project, "address: the printer that a report's PDF is printed through"},
    {"QvpImageServer", Project, "folder: the server of the stored images"},
    {"QvpImagePath", Project, "folder: where images are stored and read"},
    {"QvpAttachmentPath", Project, "folder: where attachments are stored and read"},
    {"Qvp_PrintFilePath", Project, "folder: where printed files are kept"},
    {"Qvp_EmailFiles", Project, "folder: the work folder of a mail's images"},
    {"qvp_fastreportwithrecid", Project, "path: a printed file's name starts with its record's id"},
    {"Qvp_RequestTimeOut", Project, "time-out: how long an outside call waits"},
    {"qvp_dataexchange", Project, "write: an outbound exchange row for each save"},
    {"qvp_lockonread", Project, "write: a record's lock when it is read"},
    {"qvp_cancel", Project, "write: the cancellation of a record a process saved"},
    {"UserName", Session, "user: who acts"},
    {"UserGroup", Session, "role: the user's group"},
    {"UserGroupNo", Session, "role: the user's group's number"},
    {"GroupNo", Session, "role: the user's group's number"},
    {"UserRoles", Session, "role: the user's roles"},
    {"QvInitOnBehalf", Field, "user: on whose behalf a process's record starts"},
    {"Qvp_ProcessHold", Field, "write: whether a save starts its process's tasks"},
};

// IsProjectSetting lets any other name pass on its first two letters.
constexpr bool EveryProjectNameStartsWithQv() {
  // Session and Field entries such as "UserName" may start as they like. Two spellings of the
  // prefix pass here, so an entry written "QV..." stops the build although lookups ignore case.
  for (const TServerName& n : kServerNames)
    if (n.source == Project && n.name.substr(0, 2) != "Qv" && n.name.substr(0, 2) != "qv") return false;
  return true;
}
static_assert(EveryProjectNameStartsWithQv(), "a project setting's name must start with \"qv\"");

}  // namespace

std::span<const TServerName> ServerNames() { return kServerNames; }

// The pointer leads into the constant table: it stays valid for the whole run and the caller does
// not free it.
const TServerName* FindServerName(std::string_view name) {
  const std::string_view trimmed = TrimView(name);
  const auto found = std::find_if(std::begin(kServerNames), std::end(kServerNames),
                                  [trimmed](const TServerName& n) { return SameText(trimmed, n.name); });
  return found == std::end(kServerNames) ? nullptr : found;
}

bool IsProjectSetting(std::string_view name) {
  // Most names tell on their first letter, no blank before it.
  if (!name.empty() && static_cast<unsigned char>(name[0]) > ' ' && (name[0] | 0x20) != 'q') return false;
  // `| 0x20` above folds 'Q' to 'q', so "UserName" is refused without a search. A name with a
  // leading blank skips that test and is judged here, after trimming.
  const std::string_view trimmed = TrimView(name);
  // A form's field names pass at once.
  if (trimmed.size() < 2 || !SameText(trimmed.substr(0, 2), "qv")) return false;
  const TServerName* found = FindServerName(trimmed);
  // The prefix alone does not decide: "QvInitOnBehalf" gets this far and is found, but its source
  // is Field, so the answer is false.
  return found && found->source == Project;
}

bool IsServerName(std::string_view name) { return FindServerName(name) != nullptr; }

}  // namespace qv
