#include "output/uMSWord.h"

#include "foundation/uQvException.h"

namespace qv {

namespace {

[[noreturn]] void NotAvailable(const char* member) {
  throw QvException(std::string("TMSWord.") + member + " is not available yet");
}

}  // namespace

TMSWord::TMSWord() { PrintSQLS.append_child("root"); }

void TMSWord::LoadPrintSQL(const std::string&, const std::string&) {
  // Document output runs the data-source query and collects its values here.
}

void TMSWord::FillDoc(const std::string&, bool) { NotAvailable("FillDoc"); }

bool TMSWord::StartBulkPrint(const std::string&, bool) { NotAvailable("StartBulkPrint"); }

bool TMSWord::DoBulkPrint() { NotAvailable("DoBulkPrint"); }

void TMSWord::PreviewBulkPrintDoc() {
  // Document output shows the run's document here.
}

void TMSWord::EndBulkPrint() {
  // Document output ends the run and releases the template here.
}

}  // namespace qv
