#pragma once
// Opening and closing a call's project is one sequence for the form and the
// action worker. Opening: the call's state handed to a new session object,
// the database manager made and connected, the web application's entry taken
// and the data object wired to them; each worker adds its own settings
// through the two steps: `made` once the manager exists, `connected` once it
// is connected; `ahead` names the form whose definition the call reads
// first (TFormReadAhead). Closing: see CloseWorkerProject.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "metadata/uQvProvider.h"
#include "services/form/uFormReadAhead.h"
#include "session/uNexoCommonObj.h"

namespace qv {

// The data object of the call's open project, over the worker's request
// document (which the session object reads too): the one OpenWorkerProject
// makes, and the fresh one of a call that runs again from its request alone.
// Hands back the data object it replaces, which the caller keeps while an
// engine built on it may still be borrowed.
template <class Worker>
std::unique_ptr<TNexoDataObj> NewWorkerData(Worker& w) {
  std::unique_ptr<TNexoDataObj> previous = std::move(w.NexoDataObj);
  w.NexoCommonObj->XMLDoc = w.XMLDoc;
  w.NexoDataObj = std::make_unique<TNexoDataObj>();
  TNexoDataObj& d = *w.NexoDataObj;
  d.dbm = w.dbm;
  d.QvProvider = w.QvProvider;
  d.connection = w.connection;
  d.NexoCommonObj = w.NexoCommonObj.get();
  d.XMLDoc = w.XMLDoc.get();
  return previous;
}

template <class Worker, class Made, class Connected>
TNexoDataObj& OpenWorkerProject(Worker& w, const std::string& db, Made made, Connected connected,
                                const TFormReadAhead& ahead = {}) {
  w.NexoDataObj.reset();
  w.NexoCommonObj = std::make_unique<TNexoCommonObj>();
  TNexoCommonObj& s = *w.NexoCommonObj;
  s.tfile = w.tfile;
  s.XMLDoc = w.XMLDoc;
  s.openConnect = w.openConnect;
  s.servicename = w.servicename;
  s.ValidateSessionAppKey = w.ValidateSessionAppKey;
  // No trace file or folder for a caller whose key is refused.
  s.holdTraceUntilChecked = true;
  w.dbm = s.CreateDbManager(db);
  w.dbm->gf.AutoGenData.reset();
  made();
  const std::string webApp = w.XMLDoc->document_element().attribute("webqvpapp").value();
  // A web application's call may read on its other connection: nothing goes ahead.
  if (!ahead.form.empty() && webApp.empty()) {
    TDBManager& m = *w.dbm;
    m.ReadWithProperties = [&m, ahead](const std::string& lower) -> std::optional<qv::sql::Statement> {
      if (ahead.clientGiven && m.gf.AllowClientDefinitions) return std::nullopt;
      return TQvProvider::FormWithFactsReadAhead(m, lower, ahead.form);
    };
  }
  s.ConnectToDB(db);
  // With the open's read or not at all.
  w.dbm->ReadWithProperties = nullptr;
  if (!s.dbm->ErrorStr.empty()) throw QvException(s.dbm->ErrorStr);
  if (!webApp.empty()) w.SetWebAppConnection(webApp);
  connected();
  w.QvProvider = s.QvProvider.get();
  w.connection = s.connection;
  NewWorkerData(w);
  w.dbm->gf.AutoGenData = std::make_unique<TAutoGenList>();
  return *w.NexoDataObj;
}

// Closes the call's project: the worker frees its data object (`freeData`,
// its own part), the generated-key list goes, and the session object closes
// the project, handing back its error and the next session key. None of it
// fails the call: what goes wrong before the close is traced, and the close
// runs whatever happened before it. Every object of the call is released.
// Answers the call's statement time in microseconds, its close's statements
// (the call log) included when the close got that far.
template <class Worker, class FreeData>
int64_t CloseWorkerProject(Worker& w, FreeData freeData, const std::function<void(const std::string&)>& trace) {
  int64_t dbMicros = w.dbm ? w.dbm->gf.dbMicros : 0;
  try {
    freeData();
  } catch (...) {
    trace("Freeing the call's data failed: " + CurrentFailureText());
  }
  try {
    if (w.dbm && w.dbm->gf.AutoGenData) {
      w.dbm->gf.ClearAutoGenData(true);
      w.dbm->gf.AutoGenData.reset();
    }
  } catch (...) {
    trace("Clearing the generated keys failed: " + CurrentFailureText());
  }
  try {
    TNexoCommonObj& s = *w.NexoCommonObj;
    s.servicename = w.servicename;
    s.GenerateSessionAppKey = w.GenerateSessionAppKey;
    s.CloseProject();
    w.close_err = s.close_err;
    w.appsessionkey = s.appsessionkey;
    dbMicros = s.dbMicros;
  } catch (...) {
    // Closing never fails the call; what it reported stays as it was.
  }
  w.NexoDataObj.reset();
  w.NexoCommonObj.reset();
  w.dbm = nullptr;
  w.QvProvider = nullptr;
  w.connection = nullptr;
  w.dbCall = nullptr;
  w.act = nullptr;
  return dbMicros;
}

}  // namespace qv
