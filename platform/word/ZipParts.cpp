/*
 * Checks the stated sizes of an archive's parts and reads single parts into strings.
 * CheckZipBounds has to run first, because ReadZipPart sizes its buffer from the stated size
 * without comparing it to the limits.
 */
#include "platform/word/ZipParts.h"

#include <memory>

#include "base/uQvException.h"

namespace qv::word {

namespace {

zip_stat_t StatOf(zip_t* archive, zip_uint64_t index, const std::string& shownName) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The size field means something only when its valid bit is set, so an entry without it is
  // refused.
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw QvException("Cannot read the package " + shownName);
  return st;
}

}  // namespace

void CheckZipBounds(zip_t* archive, const std::string& shownName) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_stat_t st = StatOf(archive, static_cast<zip_uint64_t>(i), shownName);
    if (st.size > kMaxZipPartBytes) {
      const std::string part = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : std::to_string(i);
      throw QvException("The file " + shownName + " is refused: its part " + part + " inflates past " +
                        std::to_string(kMaxZipPartBytes >> 20) + " MB");
    }
    total += st.size;
    // Checked after each addition, with parts already held to 64 MB, so total cannot overflow.
    // Five parts of 56 MB pass singly but reach 280 MB and are refused; exactly 256 MB is
    // accepted.
    if (total > kMaxZipPackageBytes)
      throw QvException("The file " + shownName + " is refused: its parts inflate past " +
                        std::to_string(kMaxZipPackageBytes >> 20) + " MB");
  }
}

std::string ReadZipPart(zip_t* archive, zip_uint64_t index, const std::string& shownName) {
  const zip_stat_t st = StatOf(archive, index, shownName);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, index, 0), zip_fclose);
  if (!file) throw QvException("Cannot read the package " + shownName);
  std::string data(static_cast<size_t>(st.size), '\0');
  // An empty part skips the read; a short read raises rather than returning a text padded with
  // zeros.
  if (st.size && zip_fread(file.get(), data.data(), st.size) != static_cast<zip_int64_t>(st.size))
    throw QvException("Cannot read the package " + shownName);
  return data;
}

}  // namespace qv::word
