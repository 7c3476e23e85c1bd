/*
 * Ties a numbered work folder to an object's lifetime: the constructor makes it and the destructor
 * removes it, so paths from File are of use only while the object lives.
 */
#include "upgrade/uStepFolder.h"

#include <filesystem>
#include <system_error>

#include "base/uQvException.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

TStepFolder::TStepFolder(TGeneralFunctions& gf)
    : folder_(JoinPath(gf.StartPath, "upgrade" + gf.GetNumber())) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec) throw QvException("Cannot make the upgrade's work folder: " + ec.message());
}

TStepFolder::~TStepFolder() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TStepFolder::File(std::string_view name) const { return JoinPath(folder_, name); }

}  // namespace qv
