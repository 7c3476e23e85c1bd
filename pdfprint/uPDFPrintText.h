// Small readers of layout attributes shared by the units of TPDFPrint:
// attribute texts, strict integers and truth values with the conversion
// errors the renderer reports, and the rounding of measured widths. Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

// The attribute's text; "" when absent.
std::string PdfAttr(pugi::xml_node node, const char* name);
// Sets the attribute, adding it when absent.
void SetPdfAttr(pugi::xml_node node, const char* name, const std::string& value);
// The attribute as an integer; raises "'<text>' is not a valid integer value"
// (an absent or empty attribute included).
int PdfAttrInt(pugi::xml_node node, const char* name);
// A truth value: "true"/"false" in any case, or a number (0 is false);
// raises "'<text>' is not a valid boolean value" for anything else.
bool PdfTextToBool(std::string_view text);
// True when the text is "true" in any case.
bool PdfIsTrue(std::string_view text);
// The integer nearest to v, halves to the even one.
int RoundHalfEven(double v);

// The items of a comma-terminated list; after each item at most
// `restLimit` characters are read on. A last item without its comma counts.
std::vector<std::string> PdfListItems(std::string_view text, size_t restLimit = std::string::npos);

// Looks for FieldName (any case) among the "<field>__<value>" elements of
// `rest`, which are separated by "$$"; an element counts only while
// non-blank text follows it. With `limited`, every remainder keeps 500
// characters and the value 100. True and the value when found.
bool FindLineElement(std::string_view rest, const std::string& FieldName, bool limited, std::string& value);

}  // namespace qv
