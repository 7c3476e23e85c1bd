#include "output/uPrintDocument.h"

namespace qv {

void Tprintdocument::AddToList(int, const std::string&, const std::string&, int, int,
                               const std::string&, int, bool) {
  // Text print forms keep and format the value here.
}

void Tprintdocument::ClearFieldList() {
  // Text print forms free their collected values here.
}

}  // namespace qv
