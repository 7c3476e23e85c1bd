// TTasks: the platform's fixed vocabulary of tasks (the default toolbar and
// button tasks of new forms and reports, the task catalogue per kind of
// structure, the run-time tasks, shortcut letters and action event names)
// and the task menu of one form, report or list view built from its
// definition, filtered by the user's access lines and by the tasks that
// already stand as buttons.
//
// The report service's calls (gf.CallService "NexoIViewRest") get that
// service's catalogue: "DBF Import" and "User Defined Task" in its lists, no
// run-time tasks, fewer action events and action records named "act<n>".
// Every list operation appends and clears nothing (FillActionEvents replaces).
// One object per call; it keeps nothing but the provider it borrows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TXDS;

// One item of a task menu.
struct TTaskMenuItem {
  std::string Name;      // "pop" followed by its running number from 1
  std::string Caption;   // the task, or its component caption (see tasksPopup)
  int ImageIndex = -1;   // the task's default image
  bool Enabled = true;
  std::string ShortCut;  // the letter taken with Ctrl; empty for none
  std::string Hint;
  std::function<void(const TTaskMenuItem&)> OnClick;  // set outside service mode only
};

// A task menu: the items that passed every filter, in order.
struct TTaskMenu {
  std::vector<TTaskMenuItem> Items;
};

// An enabled form task of a menu, for the caller's action list.
struct TTaskRec {
  std::string Name;        // "act_______" + the list's count before it ("act" + count in the report service)
  uint16_t Shortcut = 0;   // the letter's character code, 0 for none
  std::string Caption;
  std::string CompName;    // the menu item's name
  std::string ScutComb;    // left empty
  std::function<void()> OnExecute;  // left empty
};

class TTasks {
 public:
  // Borrows the provider (through its manager the call's settings); may be
  // null, which counts as a form-service call in service mode.
  explicit TTasks(TQvProvider* QvPro);
  TTasks(const TTasks&) = delete;
  TTasks& operator=(const TTasks&) = delete;

  // Default lists, each after one empty entry.
  void DefualtIviewTasks(TStringList& tasks) const;
  void DefaultTStructTasks(TStringList& tasks) const;
  void DefaultTStructBtnTasks(TStringList& tasks) const;
  // The run-time tasks of "tstructrun" or "iviewrun"; nothing for others.
  void RunTimeTasks(TStringList& tasks, const std::string& stype) const;
  // The catalogue of a kind; a leading "_" marks a task that needs the
  // associated form.
  void QuvexTaskList(TStringList& slist, const std::string& stype) const;

  // Fills an empty menu with the tasks of wType ("tstruct", "iview",
  // "lview") from the definition xml: the run-time catalogue, then the
  // definition's actions other than "formcontrol". Left out: tasks named by
  // "dtasks" or standing as the hint of a button component, those whose line
  // in acsList ("task=letter") is "h", and items whose caption occurs in the
  // "dtasks" text. associate: a form's feature letters ("P", "A", "T", "R");
  // for reports and lists any text enables the tasks that need a form. Each
  // enabled form task adds a record to actlist. A menu with items is left.
  void tasksPopup(TTaskMenu& tasks, const pugi::xml_document& xml, const std::string& wType,
                  const std::string& associate, const TStringList& acsList, std::vector<TTaskRec>& actlist) const;

  // The shortcut letter of a report or list task and of a form task (case
  // ignored, one leading "_" dropped); empty for none.
  static std::string shortcutkey(const std::string& task);
  static std::string TStructShortCutKey(const std::string& task);

  // Replaces the list with the action event names of a kind ("view",
  // "iview", "tstruct", "tstructweb"); other kinds leave it as it is.
  void FillActionEvents(TStringList& cbEvent, const std::string& StructType) const;
  // Does nothing.
  void saveroworder(pugi::xml_node orgnode) const;

  std::function<void(const TTaskMenuItem&)> TaskIview;    // click handler of report and list items
  std::function<void(const TTaskMenuItem&)> TaskTStruct;  // click handler of form items
  bool bfillgrid = false;                                 // not read here
  TXDS* fontCDS = nullptr;  // borrowed: component captions ("compname", "compcaption"); null in the services

 private:
  bool ReportVariant() const;
  bool InService() const;
  std::string GetCompCaption(const std::string& name) const;

  TQvProvider* qvp;  // borrowed
};

}  // namespace qv
