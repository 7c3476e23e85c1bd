// Whole-file reads of small server files that change rarely (the
// connections file, the server's properties), kept between calls while the
// file stays the same. Safe across threads.
#pragma once

#include <string>

namespace qv {

// Reads the whole file into `data` as ReadFileText does; false when it
// cannot be read. The text is kept and handed out again while the file's
// identity, size, modification and change times stay as they were; a file
// changed in the last seconds is read every time, so that a change within
// one tick of the file system's clock cannot go unseen.
bool ReadSettledFileText(const std::string& file, std::string& data);

}  // namespace qv
