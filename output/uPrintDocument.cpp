#include "output/uPrintDocument.h"

namespace qv {

void Tprintdocument::AddToList(int, const std::string&, const std::string&, int, int,
                               const std::string&, int, bool) {
  // Text print forms keep and format the value here.
}

}  // namespace qv
