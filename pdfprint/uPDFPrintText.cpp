/*
 * Reads and writes layout attributes as text and converts them strictly, and takes apart the two
 * text encodings the renderer uses: comma lists and "$$"-separated field lines. The functions keep
 * no state and build on PdfAttr, which reads an absent attribute as "".
 */
#include "pdfprint/uPDFPrintText.h"

#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"

namespace qv {

std::string PdfAttr(pugi::xml_node node, const char* name) {
  return node.attribute(name).value();
}

void SetPdfAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

int PdfAttrInt(pugi::xml_node node, const char* name) { return TextToInt(PdfAttr(node, name)); }

bool PdfTextToBool(std::string_view text) {
  double number = 0;
  // Numbers are tried first, so "0" is false and "2" is true before the words are compared.
  if (TryTextToFloat(text, number)) return number != 0;
  if (SameText(Trim(text), "true")) return true;
  if (SameText(Trim(text), "false")) return false;
  throw QvException("'" + std::string(text) + "' is not a valid boolean value");
}

bool PdfIsTrue(std::string_view text) { return SameText(text, "true"); }

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

std::vector<std::string> PdfListItems(std::string_view text, size_t restLimit) {
  std::vector<std::string> items;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      items.emplace_back(rest);
      break;
    }
    items.emplace_back(rest.substr(0, comma));
    // "a,,b," gives "a", "" and "b": an empty item in the middle counts, while the comma at the
    // end leaves nothing to read.
    rest = rest.substr(comma + 1, restLimit);
  }
  return items;
}

bool FindLineElement(std::string_view rest, const std::string& FieldName, bool limited, std::string& value) {
  if (limited && rest.size() > 500) rest = rest.substr(0, 500);
  while (true) {
    const size_t mark = rest.find("$$");
    if (mark == std::string_view::npos) return false;
    const std::string_view element = rest.substr(0, mark);
    rest.remove_prefix(mark + 2);
    if (limited && rest.size() > 500) rest = rest.substr(0, 500);
    // In "A__1$$B__2$$$$" the text after B's mark is "$$", so B is found. With a single closing
    // "$$" nothing would follow B and the search would end without it, which is why the encoded
    // lines carry an extra "$$".
    if (TrimView(rest).empty()) return false;
    const size_t sep = element.find("__");
    // An element without "__" is compared as a whole and yields an empty value.
    if (!SameText(element.substr(0, sep), FieldName)) continue;
    value = sep == std::string_view::npos ? std::string() : std::string(element.substr(sep + 2));
    if (limited && value.size() > 100) value.resize(100);
    return true;
  }
}

}  // namespace qv
