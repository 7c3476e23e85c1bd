#include "transaction/uMDMap.h"

namespace qv {

// Save-time posting fills these: it reads the form's maps and queues their updates.
void TMDMap::Submit(const std::string&, bool) {}
void TMDMap::DeleteRow(const std::string&, int, int) {}

}  // namespace qv
