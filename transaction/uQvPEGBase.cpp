/*
 * Holds the process-wide engine factory and makes engines through it, falling back to the base
 * class.
 */
#include "transaction/uQvPEGBase.h"

#include "base/uQvException.h"

namespace qv {

namespace {
TQvPEGFactory& Factory() {
  // Built on first use, so a setter running during static initialization finds it ready.
  static TQvPEGFactory factory;
  return factory;
}
}  // namespace

void TQvPEGBase::PushMessagesToRMQ() {
  throw QvException("TQvPEG.PushMessagesToRMQ is not available yet");
}

void SetQvPEGFactory(TQvPEGFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TQvPEGBase> NewQvPEG(TStructDef* sdef) {
  if (Factory()) return Factory()(sdef);
  return std::make_unique<TQvPEGBase>(sdef);
}

}  // namespace qv
