// The operations whose work comes later (the remote action run): each runs the whole frame
// (attribute checks, project, session, call-log row) and then answers its
// error form with "<name> is not available yet", so that nothing is read,
// changed or reported done. An operation that gets its work moves out of
// this file into a unit of its own.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "services/action/uNexoActionObj.h"

namespace qv {

namespace {

// The frame of operation `name` with no work of its own yet.
std::string RunUnserved(TNexoActionObj& w, TNexoActionObj::TOperation op, const std::string& request) {
  const std::string name = op.name;
  return w.RunOperation(op, request, [&](std::string&) { throw QvException(name + " is not available yet"); });
}

}  // namespace

std::string TNexoActionObj::RemoteDoAction(const std::string& S, const std::string& /*sxml*/) {
  return RunUnserved(*this, Frame("RemoteDoAction"), S);
}

}  // namespace qv
