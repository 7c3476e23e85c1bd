// The dependency store: its scan is being written; the interface stands.
#include "definitions/uStoreDependencies.h"

#include "expression/uDunmereEval.h"

namespace qv {

TStoreDependencies::TStoreDependencies(TQvProvider* PQvpro, bool PFromService)
    : Qvpro(PQvpro), FromService(PFromService) {}
TStoreDependencies::~TStoreDependencies() = default;
void TStoreDependencies::StoreDependencies() {}
void TStoreDependencies::ClearValues() {}
void TStoreDependencies::DeleteRelationData(const std::string&) {}

}  // namespace qv
