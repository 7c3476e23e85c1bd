// TQvProvider: the access entries of a role's detail tree.
#include <string>

#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"

namespace qv {

std::string TQvProvider::AddListViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode) {
  gf().DoDebug.Msg("Adding ListViewControlDetails");
  try {
    for (pugi::xml_node button = enode.first_child(); button; button = button.next_sibling()) {
      if (button.type() != pugi::node_element) continue;
      const bool hidden = std::string_view(button.attribute("view").value()) == "false";
      const bool disabled = std::string_view(button.attribute("enable").value()) == "false";
      if (!hidden && !disabled) continue;
      pugi::xml_node entry = AppendElement(vnode, button.name());
      entry.append_attribute("c") = "b";
      entry.append_attribute("a") = hidden ? "h" : "d";
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace qv
