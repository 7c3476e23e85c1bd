// Reading the parts of a zip package (.docx, .xlsx) that came from outside:
// each part's inflated size and the package's together are bounded, so that
// a small file that inflates to gigabytes is refused before it is read.
// Free functions; safe across threads (each call reads its own archive).
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

namespace qv::word {

// The most one part may inflate to, and all parts of one package together.
constexpr uint64_t kMaxZipPartBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxZipPackageBytes = uint64_t{256} << 20;

// Raises QvException naming `shownName` (the file as a message may show it)
// when a part of `archive` states an inflated size past kMaxZipPartBytes,
// or all of them together one past kMaxZipPackageBytes.
void CheckZipBounds(zip_t* archive, const std::string& shownName);

// Reads part `index` of `archive` whole, never more than the size the
// package states for it. Raises QvException naming `shownName` when the
// part cannot be read.
std::string ReadZipPart(zip_t* archive, zip_uint64_t index, const std::string& shownName);

}  // namespace qv::word
