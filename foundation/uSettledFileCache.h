// Whole-file reads of small server files that change rarely (the
// connections file, the server's properties), kept between calls while the
// file stays the same, as text or parsed. Safe across threads.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

struct TStatRound;

// Reads the whole file into `data` as ReadFileText does; false when it
// cannot be read. The text is kept and handed out again while the file's
// identity, size, modification and change times stay as they were; a file
// changed in the last seconds is read every time, so that a change within
// one tick of the file system's clock cannot go unseen.
bool ReadSettledFileText(const std::string& file, std::string& data);

// The same file read as XML: its text, the parser's result and the document,
// parsed again only when the text changed. Shared between callers, so never
// to be changed (copy it to change it). Null when the file cannot be read.
// The file is looked at within the call's `round` when one is given.
struct TSettledXml {
  std::string text;
  pugi::xml_parse_result parsed;
  pugi::xml_document doc;
};
std::shared_ptr<const TSettledXml> ReadSettledXmlFile(const std::string& file, TStatRound* round = nullptr);

}  // namespace qv
