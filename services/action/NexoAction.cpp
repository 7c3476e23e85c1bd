// The action service's library start-up: the services' folder and the
// request XML limits of its qvprops.xml, the interface and its class in the
// invoke registry, the expression links of the structure definitions, and
// TNexoModule (the form service's SOAP web module, shared) as the web module.
#include "database/uLogQueue.h"
#include "expression/uStructExprLinks.h"
#include "platform/sql/SqlPool.h"
#include "platform/web/WebApplication.h"
#include "workflow/uQueueOutbox.h"
#include "services/action/uNexoAction.h"
#include "services/form/ufmNexo.h"
#include "session/uKeyMarkers.h"
#include "session/uNexoCommonObj.h"
#include "session/uRequestLimits.h"
#include "upgrade/uUpdateMgrVerDetails.h"

void qv::web::ExtensionStartup() {
  qv::SetServicesFolder(Application().ServicesDir());
  qv::LoadRequestXmlLimits();
  // The login checks a project against this library's own list of upgrade steps.
  qv::SetThisDeliverable(qv::TDeliverable::NexoAction);
  qv::RegisterNexoAction();
  qv::FillStructDefExpressionLinks();
  Application().Initialize();
  Application().SetWebModuleClass<qv::TNexoModule>();
  // The key-marker sweeper must not outlive the last library that uses it.
  qv::HoldKeyMarkerSweeper();
  Application().SetTerminateProc([] {
    // The call-log rows of the calls that ended are written before the stop.
    qv::StopLogWriter();
    // Queue messages not yet sent stay kept in their projects for the next start.
    qv::StopQueueSender();
    qv::ReleaseKeyMarkerSweeper();
    // The process must not exit under a connect its calls left running.
    qv::sql::ConnectionPool::Shared().EndConnects();
  });
  Application().Run();
}
