// The documents sent for signature, as a record's delete and the sending
// itself see them: where a waiting document lies ("DigiSign/<form>/<signer>/"
// under the call's folder, "Final" once every signer has signed), and the
// removal of a deleted record's chains. Free functions; safe across threads.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

class TDBManager;

// The file of the document `doc` (a lower-case name) of form `transid`
// waiting for `signer` ("" for the Final folder) under `base`: the one of
// that name in any case, or the lower-case name when none is there. Raises
// QvException "Invalid <what> for the digital signature: <name>" for a form,
// signer or document name that would leave its folder.
std::filesystem::path SignChainFile(const std::string& base, const std::string& transid, const std::string& signer,
                                    const std::string& doc);
// Raises the same for a `name` that is not one plain folder or file name.
void CheckSignChainName(const std::string& name, const char* what);

// Removes the chains of record `recordId` of form `transid`: their rows now,
// in the open transaction, and each document still waiting in a signer's
// folder under `base` once that transaction commits. A project without the
// table (or its RecordId column) has none. Never raises.
void RemoveRecordSignChains(TDBManager& dbm, const std::string& base, const std::string& transid, double recordId);

}  // namespace qv
