/*
 * SendMail raises QvException for every mail node and never returns a value.
 */
#include "output/uXSMTP.h"

#include "base/uQvException.h"

namespace qv {

std::string TXSMTP::SendMail(pugi::xml_node) {
  throw QvException("TXSMTP.SendMail is not available yet");
}

}  // namespace qv
