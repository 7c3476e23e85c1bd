// The import of one file and the menu order, until they are built with the
// form and page import: each fails with "<name> is not available".
#include "base/uQvException.h"
#include "definitions/uImportDiff.h"

namespace qv {

void TImportDiff::ImportFile(const std::string&) { throw QvException("ImportFile is not available"); }
void TImportDiff::ArrangePageOrder() { throw QvException("ArrangePageOrder is not available"); }

}  // namespace qv
