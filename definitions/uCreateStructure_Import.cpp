// TCreateStructure: the import step and its import log.
#include "base/uQvException.h"
#include "definitions/uCreateStructure.h"
#include "definitions/uImportDiff.h"
#include "definitions/uImportStructDef.h"

namespace qv {

void TCreateStructure::ImportStructure() { throw QvException("ImportStructure is not available yet"); }
void TCreateStructure::CreateImporters() { throw QvException("CreateImporters is not available yet"); }
void TCreateStructure::WriteImportLog(const std::string&) {}

}  // namespace qv
