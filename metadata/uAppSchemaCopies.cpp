/*
 * Redirects the provider's CopyTarget to a second connection for the object's lifetime and ties
 * that connection's transaction to the outcome of the project's.
 */
#include "metadata/uAppSchemaCopies.h"

#include <memory>
#include <string>

#include "database/uDBManager.h"
#include "metadata/uQvProvider.h"

namespace qv {

TAppSchemaCopies::TAppSchemaCopies(TQvProvider& provider) : provider_(provider), earlier_(provider.CopyTarget) {
  TDBManager& project = *provider.dbm;
  const std::string name = project.webAppCon;
  if (earlier_ || name.empty()) return;
  std::shared_ptr<TDBManager> app(provider.GetDBM(name));
  app->StartTransaction(name);
  // The lambdas keep the connection open until the project's transaction ends.
  project.OnTransactionEnd([app, name] { app->Commit(name); }, [app, name] { app->RollBack(name); });
  // Set last, so that a throw from any step above leaves CopyTarget as it was.
  provider.CopyTarget = app.get();
}

TAppSchemaCopies::~TAppSchemaCopies() { provider_.CopyTarget = earlier_; }

}  // namespace qv
