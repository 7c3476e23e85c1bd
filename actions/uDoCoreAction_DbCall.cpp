// The transaction engine's hooks into the action engine and the record
// importer, which build on the engine's library: its event actions run on
// an action engine, its SQL posts through the importer, and an action engine
// that held a form's objects follows the engine when it switches forms.
#include <memory>

#include "actions/uDoCoreAction.h"
#include "database/uXDS.h"
#include "import/uImport.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uDbCallHooks.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// The call's action engine, or a temporary one, working on the form's parser
// and store for the run.
class ActionRunner : public TEventActionRunner {
 public:
  explicit ActionRunner(TDbCall& call) : act_(call.act) {
    if (!act_) {
      own_ = std::make_unique<TDoCoreAction>(call.qvprovider);
      own_->SaveRefusal = call.SaveRefusal;
      act_ = own_.get();
    }
    // A run inside a run of the same form already works on its parser.
    lends_ = !(act_->ParserLent() && act_->CoreParser == call.Parser.get());
    if (lends_) act_->SetParser(call.Parser.get());
    act_->stype = "tstructs";
    act_->sName = call.transid();
    act_->StoreData = call.StoreData.get();
    act_->RecId = IdText(call.LastSavedId);
  }
  ~ActionRunner() override {
    if (lends_) act_->ReSetParser();
  }
  std::string Execute(pugi::xml_node action) override {
    act_->root = action;
    return act_->Execute();
  }

 private:
  std::unique_ptr<TDoCoreAction> own_;
  TDoCoreAction* act_;
  bool lends_ = true;
};

void SqlPostThroughImport(const TSqlPostRequest& r) {
  TImport importer(r.provider);
  importer.CSFList.Clear();
  importer.AsUserDefinedTask = true;
  importer.EventActs = r.EventActs;
  importer.MainValidate = r.MainValidate;
  importer.PrimaryId = r.PrimaryId;
  importer.SQLName = r.SQLName;
  importer.actSqlpost = true;
  importer.breakonerror = r.breakonerror;
  importer.SaveRefusal = r.SaveRefusal;
  try {
    importer.ReadFromSqlResult(r.SQLText, r.Target, r.GroupField, r.PrimaryField, "");
  } catch (...) {
    if (importer.TempXDS) {
      importer.TempXDS->close();
      importer.TempXDS.reset();
    }
    throw;
  }
}

void Rebind(TDoCoreAction& act, const TDbCallObjects& before, const TDbCallObjects& after) {
  if (act.StoreData == before.StoreData) act.StoreData = after.StoreData;
  if (act.MainValidate == before.Validate) act.MainValidate = after.Validate;
  if (act.SDef == before.Struct) act.SDef = after.Struct;
  if (act.ParserLent() && act.CoreParser == before.Parser) {
    act.ReSetParser();
    if (after.Parser) act.SetParser(after.Parser);
  }
}

}  // namespace

void InstallDbCallHooks() {
  TDbCallHooks hooks;
  hooks.EventActions = [](TDbCall& call) -> std::unique_ptr<TEventActionRunner> {
    return std::make_unique<ActionRunner>(call);
  };
  hooks.SqlPost = SqlPostThroughImport;
  hooks.Rebind = Rebind;
  hooks.SetCommands = [](TDoCoreAction& act, const std::string& commands) { act.cmdnode = commands; };
  hooks.ReadQvGloDef = [](TDoCoreAction& act) { act.ReadQvGloDef(); };
  hooks.Notify = [](TDoCoreAction& act, const std::string& to, const std::string& title,
                   const std::string& text, const std::string& onClick) {
    return act.Notify(to, title, text, onClick);
  };
  SetDbCallHooks(std::move(hooks));
}

}  // namespace qv
