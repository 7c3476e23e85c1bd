// TUpgradeJournal: how far each upgrade step that copies, drops or converts
// data has got, kept in the project itself (table qvupgradejournal, one row
// per step under way: stepname, stage), so that a run that ended anywhere (a
// kill, a lost connection, a full disk) resumes such a step on its next run
// instead of starting it over on half-changed tables. A step notes a stage
// once what the stage names holds (a copy is complete, a column is gone) and
// is done, its row removed, once its last statement has run; no row means
// the step is not under way. One object per step run, on the engine's thread.
#pragma once

#include <string>

namespace qv {

class TQvProvider;

class TUpgradeJournal {
 public:
  // Works through qvp (borrowed; it outlives the journal).
  explicit TUpgradeJournal(TQvProvider& qvp);

  // The stage noted last for `key` (a step's name, or a step's name and the
  // item it works on), "" when none is noted, also when the project has no
  // journal table yet. A read that fails raises.
  std::string Stage(const std::string& key);
  // Notes `stage` for `key`, making the journal table when it is missing.
  // Raises when the note cannot be written: a step must not go past a point
  // it could not note.
  void Note(const std::string& key, const std::string& stage);
  // Removes the row of `key` (nothing when there is none); raises when the
  // removal fails.
  void Done(const std::string& key);

  static constexpr const char* kTable = "qvupgradejournal";

 private:
  bool TableThere();
  TQvProvider& qvp_;
};

}  // namespace qv
