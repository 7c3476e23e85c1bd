/*
 * Builds the report menu by gathering candidate tasks, dropping the disabled and hidden ones, and
 * numbering the rest in order.
 */
#include "services/report/uTasks.h"

#include "base/uStrUtils.h"

namespace qv {

void TTasks::tasksPopup(std::vector<TMenuEntry>& tasks, const pugi::xml_document& xml,
                        const std::string& wType, const std::string& associate,
                        const std::vector<std::pair<std::string, std::string>>& acsList,
                        std::vector<std::string>& actlist) const {
  // A menu that already has entries is left alone, and actlist with it.
  if (!tasks.empty() || wType != "iview") return;
  std::vector<std::string> candidates = {"_Delete", "Find", "_New", "Print", "Preview", "Params",
                                         "_Preview Form", "_Print Form", "_PDF", "_Regenerate Packets",
                                         "Save As", "To XL", "View Attachment"};
  pugi::xml_node root = xml.document_element();
  for (pugi::xml_node a : root.child("actions").children())
    if (a.type() == pugi::node_element && std::string(a.name()) != "formcontrol") candidates.push_back(a.name());
  // Disabled tasks: the "dtasks" text and the hints of button components.
  std::vector<std::string> disabled;
  for (const std::string& t : SplitAt(root.child("dtasks").text().get(), ',')) disabled.push_back(LowerCase(Trim(t)));
  bool hasParams = false;
  for (pugi::xml_node c : root.children()) {
    if (std::string(c.attribute("cat").value()) == "params") hasParams = true;
  }
  for (pugi::xml_node c : root.child("comps").children())
    if (LowerCase(c.name()).find("btn") != std::string::npos) disabled.push_back(LowerCase(Trim(c.attribute("hint").value())));
  int number = 0;
  for (const std::string& task : candidates) {
    const std::string lower = LowerCase(task);
    bool off = false;
    // A disabling text matches with or without the task's leading underscore: "delete" removes
    // "_Delete", but "_find" does not remove "Find".
    for (const std::string& d : disabled) off = off || (!d.empty() && (d == lower || "_" + d == lower));
    if (off) continue;
    std::string access = "e";
    // The loop runs to the end, so the last of several entries for one task decides.
    for (const auto& [name, letter] : acsList)
      if (SameText(name, task)) access = letter;
    if (access == "h") continue;
    TMenuEntry entry;
    // Counted only for tasks that are kept, so names have no gaps: with "_Delete" dropped, "Find"
    // becomes "pop1".
    entry.name = "pop" + std::to_string(++number);
    entry.caption = task.starts_with("_") ? task.substr(1) : task;
    // A disabled entry still shows. With an empty associate, "_New" appears as a disabled "New"
    // and stays out of actlist, which takes the full task name, not the caption.
    entry.enabled = !(access == "d" || (task == "Params" && !hasParams) || (task.starts_with("_") && associate.empty()));
    if (entry.enabled) actlist.push_back(task);
    tasks.push_back(std::move(entry));
  }
}

}  // namespace qv
