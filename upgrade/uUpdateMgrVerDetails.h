// TUpdateMgrVerDetails: the registry of the platform's upgrade steps, each
// tagged with the platform version that introduced it, and the check the
// login asks before letting a user in: is the project database behind this
// service? Each service library carries its own registry (TDeliverable); the
// rows differ between them. Per call, not safe for concurrent use; the
// process-wide deliverable is set once at start-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQvProvider;
class TGeneralFunctions;
class TStringList;

// The service library the registry belongs to.
enum class TDeliverable { NexoTStruct, NexoAction, NexoIViewRest };

// The deliverable of this library: each service library sets its own when it
// loads; NexoTStruct until then.
TDeliverable ThisDeliverable();
void SetThisDeliverable(TDeliverable deliverable);

// One registry row, owned by the registry.
struct Tverupd {
  std::string verno;     // the version that introduced the step
  std::string progname;  // the step name the upgrade engine dispatches on
  std::string sql;       // a statement run after the step; empty in the built-in rows
};

class TUpdateMgrVerDetails {
 public:
  // An empty registry on the call's provider (borrowed; reaches gf through
  // its manager) for this library's deliverable; updateavailable off.
  explicit TUpdateMgrVerDetails(TQvProvider* qvpro);
  // The same on a call's state directly, for the given deliverable.
  TUpdateMgrVerDetails(TGeneralFunctions& gf, TDeliverable deliverable);
  virtual ~TUpdateMgrVerDetails();
  TUpdateMgrVerDetails(const TUpdateMgrVerDetails&) = delete;
  TUpdateMgrVerDetails& operator=(const TUpdateMgrVerDetails&) = delete;

  // Appends the deliverable's built-in rows (a second call appends them again).
  void addRecord();
  // Appends one row; no check of order or duplicates.
  void AddRec(const std::string& vno, const std::string& progname, const std::string& sql);
  // Sets updateavailable when the project (gf.appverno) is below this service
  // (gf.exeverno) and a registered step lies above the project. A version
  // text that is not a number raises GetNumericVerNo's QvException.
  void CheckForUpdate();
  // The patch versions and the structure-import versions of the deliverable.
  void addpatchrecord(TStringList& sl) const;
  void addImpStructRecord(TStringList& sl) const;

  TQvProvider* qvp = nullptr;
  std::vector<std::unique_ptr<Tverupd>> tv;
  bool updateavailable = false;

 private:
  TGeneralFunctions& gf_;
  TDeliverable deliverable_;
};

}  // namespace qv
