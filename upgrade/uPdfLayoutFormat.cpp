/*
 * Rewrites a layout document in place: each band is first sorted by top, then its boxes mark the
 * controls inside them, and the root's format is set at the end. The sort and the box pass both
 * work on the list from Elements and read positions through Integer, which raises on text that is
 * no number.
 */
#include "upgrade/uPdfLayoutFormat.h"

#include <cctype>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// The result is a separate list, so callers can move nodes in the band while they walk it; text
// and comment nodes are left out.
std::vector<pugi::xml_node> Elements(pugi::xml_node band) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node n : band.children())
    if (n.type() == pugi::node_element) out.push_back(n);
  return out;
}

// The attribute as a whole integer: optional blanks around, optional sign, digits.
long Integer(pugi::xml_node control, const char* name) {
  const std::string text = control.attribute(name).value();
  size_t i = 0, end = text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t digits = i + ((i < end && (text[i] == '-' || text[i] == '+')) ? 1 : 0);
  // At least one digit is needed, so a missing attribute raises too. Nine digits at most keep the
  // value inside a 32-bit long, and " +12 " gives 12.
  bool ok = digits < end && end - digits <= 9;
  for (size_t k = digits; ok && k < end; ++k)
    ok = std::isdigit(static_cast<unsigned char>(text[k]));
  if (!ok)
    throw QvException("'" + text + "' is not a valid integer value (" + name + " of " +
                      control.name() + ")");
  return std::stol(text.substr(i, end - i));
}

void Convert(pugi::xml_node band) {
  if (!band) return;
  // Sorting has to come first: SetBoxParent looks only at children after the box, and a control
  // inside a box has a larger top, so it stands later only once the band is ordered.
  SortControlsByTop(band);
  AssignBoxParents(band);
}

}  // namespace

pugi::xml_node SortControlsByTop(pugi::xml_node band) {
  const size_t passes = Elements(band).size();
  for (size_t pass = 0; pass < passes; ++pass) {
    std::vector<pugi::xml_node> controls = Elements(band);
    for (size_t j = 0; j + 1 < controls.size(); ++j) {
      pugi::xml_node a = controls[j], b = controls[j + 1];
      // Only a strictly smaller top moves, which keeps equal tops in order. Tops 30, 10, 20 become
      // 10, 30, 20 and then 10, 20, 30 within one pass. The list is swapped along with the nodes
      // so that both stay in step.
      if (Integer(b, "top") < Integer(a, "top")) {
        band.insert_move_before(b, a);
        std::swap(controls[j], controls[j + 1]);
      }
    }
  }
  return band;
}

void AssignBoxParents(pugi::xml_node band) {
  const std::vector<pugi::xml_node> controls = Elements(band);
  for (size_t i = 0; i < controls.size(); ++i)
    if (std::string(controls[i].attribute("type").value()) == "box")
      SetBoxParent(band, static_cast<int>(i));
}

void SetBoxParent(pugi::xml_node band, int index) {
  const std::vector<pugi::xml_node> controls = Elements(band);
  if (index < 0 || static_cast<size_t>(index) >= controls.size()) return;
  pugi::xml_node box = controls[index];
  const long T = Integer(box, "top"), L = Integer(box, "left");
  const long W = Integer(box, "width"), H = Integer(box, "height");
  for (size_t i = index + 1; i < controls.size(); ++i) {
    const long x = Integer(controls[i], "left");
    const long y = Integer(controls[i], "top");
    // The edges are outside: a box with left 10 and width 100 takes lefts 11 to 109. The control's
    // own width and height play no part.
    if (L < x && x < L + W && T < y && y < T + H) SetAttribute(controls[i], "parent", box.name());
  }
}

bool ConvertToNewPdfLayout(pugi::xml_document& layout) {
  pugi::xml_node root = layout.document_element();
  if (*root.attribute("format").value()) return false;
  Convert(root.child("reportheader"));
  Convert(root.child("reportfooter"));
  if (pugi::xml_node page = root.child("page")) {
    Convert(page.child("pageheader"));
    Convert(page.child("pagefooter"));
    if (pugi::xml_node pages = page.child("controls"))
      for (pugi::xml_node one : Elements(pages)) Convert(one);
  }
  // Set last, so a layout whose conversion raised on a bad position still has no format and is not
  // taken for a converted one.
  SetAttribute(root, "format", "new");
  return true;
}

}  // namespace qv
