// What the transaction engine asks of the action engine and the record
// importer. Both build on the engine's library, so the engine reaches them
// through these hooks, which the action engine's library fills once when the
// program starts (before any call runs); afterwards they are only read, so
// they are safe across threads. An unfilled hook makes its member answer
// that it is not available.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TDbCall;
class TDoCoreAction;
class TDunmereEVAL;
class TQvProvider;
class TStoreData;
class TStructDef;
class TValidate;

// An action engine bound to one form engine for a run of its event actions:
// the engine's own `act`, or a temporary one that the runner frees. While the
// runner lives, the action engine works on the form's parser (lent) and
// store; the runner gives the parser back when it goes, also after a failure.
class TEventActionRunner {
 public:
  virtual ~TEventActionRunner() = default;
  // Runs one action or script node of the form; answers its result text.
  // Failures of the action engine raise.
  virtual std::string Execute(pugi::xml_node action) = 0;
};

// One SQL post of a form's script: the importer's settings and arguments.
struct TSqlPostRequest {
  TQvProvider* provider = nullptr;
  bool EventActs = false;
  TValidate* MainValidate = nullptr;  // the posting form's current validator
  double PrimaryId = 0;               // that validator's store's saved record id
  std::string SQLName;
  bool breakonerror = false;
  std::string SQLText, Target, GroupField, PrimaryField;
  // The posting engine's SaveRefusal, asked of the target form and each record.
  std::function<std::string(TDbCall& engine)> SaveRefusal;
};

// The objects of a form engine that an action engine may hold.
struct TDbCallObjects {
  TStructDef* Struct = nullptr;
  TStoreData* StoreData = nullptr;
  TValidate* Validate = nullptr;
  TDunmereEVAL* Parser = nullptr;
};

struct TDbCallHooks {
  // A runner for the event actions of `call`.
  std::function<std::unique_ptr<TEventActionRunner>(TDbCall& call)> EventActions;
  // Imports the rows of an SQL result into the target form through the
  // record importer; raises on failure.
  std::function<void(const TSqlPostRequest& request)> SqlPost;
  // After the form engine rebuilt its objects: the action engine's
  // references to `before` are pointed at `after` (a lent parser included).
  std::function<void(TDoCoreAction& act, const TDbCallObjects& before,
                     const TDbCallObjects& after)>
      Rebind;
  // Replaces the action engine's command buffer by `commands` (the form
  // engine's), from which the answer's command node is written.
  std::function<void(TDoCoreAction& act, const std::string& commands)> SetCommands;
  // Adds the global-variables definition to the action's message node.
  std::function<void(TDoCoreAction& act)> ReadQvGloDef;
  // The parser's "notify" while a form's event actions run: the action
  // engine's push notification.
  std::function<std::string(TDoCoreAction& act, const std::string& to, const std::string& title,
                            const std::string& text, const std::string& onClick)>
      Notify;
};

// The process's hooks (filled at start-up, read-only afterwards).
const TDbCallHooks& DbCallHooks();
// Fills the hooks; called once, before any call runs.
void SetDbCallHooks(TDbCallHooks hooks);

}  // namespace qv
