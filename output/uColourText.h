// Colour texts of the layouts and print forms: a colour constant name of the
// component library ("clBlack", "clRed", ...) or a number, decimal or
// hexadecimal after "$", whose lowest byte is red, then green, then blue.
// The one reading of them for the PDF renderer, the Word writer and the
// spreadsheet export. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The RGB value (0xRRGGBB) of a colour text. Raises QvException "'<text>' is
// not a valid colour" for a text that is no colour.
unsigned ColourToRGB(const std::string& colour);

// The value (0x00BBGGRR) of a colour constant's name ("clRed", any case,
// also "clNone" and "clDefault"); false for any other text.
bool NamedColourValue(std::string_view name, int& colour);
// The name of a colour value (0x00BBGGRR) where a colour constant has it,
// otherwise "$" and eight hexadecimal digits of the value.
std::string ColourName(int colour);

}  // namespace qv
