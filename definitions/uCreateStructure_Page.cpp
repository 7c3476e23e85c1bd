// TCreateStructure: the form's menu page in qvpages.
#include "base/uQvException.h"
#include "definitions/uCreateStructure.h"

namespace qv {

void TCreateStructure::SetPageFolder() {}
bool TCreateStructure::PageExists(const std::string&) { return false; }
void TCreateStructure::UpdatePageCaption() { throw QvException("UpdatePageCaption is not available yet"); }
void TCreateStructure::CreatePage() { throw QvException("CreatePage is not available yet"); }
void TCreateStructure::RemovePageAccess(const std::string&, const std::string&) {
  throw QvException("RemovePageAccess is not available yet");
}
std::string TCreateStructure::GetPageOrder(const std::string&, std::string& levelno) {
  levelno = "0";
  return "0";
}
std::string TCreateStructure::GetPageIcon(const std::string&) { return {}; }
void TCreateStructure::UpdatePageOrder() { throw QvException("UpdatePageOrder is not available yet"); }

}  // namespace qv
