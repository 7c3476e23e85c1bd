// Colour texts of the layouts and print forms: a colour constant name of the
// component library ("clBlack", "clRed", ...) or a number, decimal or
// hexadecimal after "$", whose lowest byte is red, then green, then blue.
// The one reading of them for the PDF renderer, the Word writer and the
// spreadsheet export. Free functions; safe across threads.
#pragma once

#include <string>

namespace qv {

// The RGB value (0xRRGGBB) of a colour text. Raises QvException "'<text>' is
// not a valid colour" for a text that is no colour.
unsigned ColourToRGB(const std::string& colour);

}  // namespace qv
