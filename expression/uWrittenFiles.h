// The files a script wrote, as the action engine offers them to the client.
// A free function; not safe for concurrent use of one evaluator.
#pragma once

#include <string>

namespace qv {

class TEVAL;

// The evaluator's export file and the files its functions produced, as one
// comma list (the export first), "" for none. Both are emptied, so that the
// next script offers only the files it writes itself.
std::string TakeWrittenFiles(TEVAL& ev);

}  // namespace qv
