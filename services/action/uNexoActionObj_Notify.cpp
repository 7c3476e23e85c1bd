// The long-call notification: a call that outlasted the time its client
// said it would wait leaves its answer in Redis, where the client finds it
// by project, user and moment.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "services/action/uNexoActionObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {

namespace {

constexpr int kRedisPort = 6379;
const char* const kLocalRedis = "127.0.0.1";

}  // namespace

void TNexoActionObj::NotifyLongCall(const std::string& answer) {
  try {
    int timeout = 0;
    const pugi::xml_node root = XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
    if (!TryTextToInt(root.attribute("timeout").value(), timeout) || timeout <= 0) return;
    const double elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count() /
        1000.0;
    if (elapsed <= timeout) return;
    GenerateSessionAppKey = false;
    if (dbm) PushResultToRedis(answer);
  } catch (...) {
    // The notification never changes the call.
  }
}

void TNexoActionObj::PushResultToRedis(const std::string& answer) {
  const pugi::xml_node root = XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
  const bool named = root.attribute("redisserver") || root.attribute("redisportno");
  const std::string host = root.attribute("redisserver") ? Trim(root.attribute("redisserver").value()) : kLocalRedis;
  Trace("Redis server : " + host);
  int port = kRedisPort;
  if (int given = 0; root.attribute("redisportno") && TryTextToInt(root.attribute("redisportno").value(), given))
    port = given;
  Trace("Redis portno : " + std::to_string(port));
  std::string status = "Connection successful.";
  try {
    // The server is the server's: a request may only pick one of
    // redisconns.xml, whose password goes with it.
    std::string pwd;
    if (!dbm->gf.FindRedisServer(host, port, pwd)) {
      if (named)
        throw QvException("Redis server " + host + ":" + std::to_string(port) + " is not a server of redisconns.xml");
      pwd = ServerPropsSetting(*ReadServerProps(), "redispwd");
    }
    const std::string project = dbm->Connection ? dbm->Connection->ProjectName : std::string();
    const std::string key = project + "-" + dbm->gf.username + "-notify-" + FormatDateTime("ddmmyyyyhhnnss", Now());
    Trace("Redis key : " + key);
    Trace("Redis value : " + answer);
    dbm->gf.SetValuesToRedis(host + ":" + std::to_string(port), key, answer, pwd, 0);
  } catch (const std::exception& e) {
    status = e.what();
  }
  Trace("Redis connection : " + status);
}

}  // namespace qv
