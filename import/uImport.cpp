#include "import/uImport.h"

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

[[noreturn]] void NotAvailable(const char* member) {
  throw QvException(std::string("TImport.") + member + " is not available yet");
}

}  // namespace

TImport::TImport(TQvProvider* provider)
    : ReportFile(JoinPath(provider->dbm->gf.StartPath, "Results.txt")), qvp(provider) {}

TImport::~TImport() = default;

void TImport::ReadFromCSV(const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&) {
  NotAvailable("ReadFromCSV");
}

void TImport::ReadFromExcel(const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&, TXDS&) {
  NotAvailable("ReadFromExcel");
}

void TImport::ReadFromSqlResult(const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&) {
  NotAvailable("ReadFromSqlResult");
}

void TImport::ReadFromIviewRows(const std::string&, const std::string&, const std::string&,
                                const std::string&) {
  NotAvailable("ReadFromIviewRows");
}

}  // namespace qv
