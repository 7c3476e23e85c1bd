#include "output/uMSWord.h"

namespace qv {

void TMSWord::LoadPrintSQL(const std::string&, const std::string&) {
  // Document output runs the data-source query and collects its values here.
}

}  // namespace qv
