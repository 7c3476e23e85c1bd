// TTasks: the task catalogue that gives a report's runtime menu. Only what
// the report service asks of it: the menu of a report run. Stateless; safe
// across threads.
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;

struct TMenuEntry {
  std::string name;     // "pop" followed by the entry's running number from 1
  std::string caption;  // the task's name without a leading "_"
  bool enabled = true;
};

class TTasks {
 public:
  explicit TTasks(TQvProvider* provider) : provider_(provider) {}

  // Fills an empty menu with the tasks of wType "iview": the report-run
  // tasks, then the definition's actions other than "formcontrol"; tasks the
  // definition disables ("dtasks", hints of its button components) and those
  // whose access in acsList is "h" are left out. acsList maps task names to
  // access letters ("e" when absent); enabled names go to actlist.
  void tasksPopup(std::vector<TMenuEntry>& tasks, const pugi::xml_document& xml,
                  const std::string& wType, const std::string& associate,
                  const std::vector<std::pair<std::string, std::string>>& acsList,
                  std::vector<std::string>& actlist) const;

 private:
  TQvProvider* provider_;  // borrowed
};

}  // namespace qv
