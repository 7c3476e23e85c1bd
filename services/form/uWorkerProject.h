#pragma once
// Opening a call's project is one sequence for the form and the action
// worker: the call's state handed to a new session object, the database
// manager made and connected, the web application's entry taken and the
// data object wired to them. Each worker adds its own settings through the
// two steps: `made` once the manager exists, `connected` once it is connected.
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "formdata/uNexoDataObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {

template <class Worker, class Made, class Connected>
TNexoDataObj& OpenWorkerProject(Worker& w, const std::string& db, Made made, Connected connected) {
  w.NexoDataObj.reset();
  w.NexoCommonObj = std::make_unique<TNexoCommonObj>();
  TNexoCommonObj& s = *w.NexoCommonObj;
  s.tfile = w.tfile;
  s.XMLDoc = w.XMLDoc;
  s.openConnect = w.openConnect;
  s.spath = w.spath;
  s.servicename = w.servicename;
  s.ValidateSessionAppKey = w.ValidateSessionAppKey;
  // No trace file or folder for a caller whose key is refused.
  s.holdTraceUntilChecked = true;
  w.dbm = s.CreateDbManager(db);
  w.dbm->gf.AutoGenData.reset();
  made();
  s.ConnectToDB(db);
  if (!s.dbm->ErrorStr.empty()) throw QvException(s.dbm->ErrorStr);
  const std::string webApp = w.XMLDoc->document_element().attribute("webqvpapp").value();
  if (!webApp.empty()) w.SetWebAppConnection(webApp);
  connected();
  w.QvProvider = s.QvProvider.get();
  w.connection = s.connection;
  w.NexoDataObj = std::make_unique<TNexoDataObj>();
  TNexoDataObj& d = *w.NexoDataObj;
  d.dbm = w.dbm;
  d.QvProvider = w.QvProvider;
  d.connection = w.connection;
  d.NexoCommonObj = w.NexoCommonObj.get();
  d.XMLDoc = w.XMLDoc.get();
  w.dbm->gf.AutoGenData = std::make_unique<TAutoGenList>();
  return d;
}

}  // namespace qv
