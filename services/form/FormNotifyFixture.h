// Test support of the form service's notification tests: the project's
// queue address (its application variable QvRMQAPIURL, as the server holds
// it) and the order form fdord with one notification rule.
#pragma once

#include <functional>
#include <string>

namespace qv::testing {

// The statement that gives the project the queue address `queueUrl` (its
// stored application properties, which hold nothing else in the tests).
inline std::string QueueUrlSetting(const std::string& queueUrl) {
  return "update qvprops set props = '<root><props><appvars><QvRMQAPIURL value=\"" + queueUrl +
         "\"/></appvars></props></root>' where name = 'app'";
}

// `store` stores fdord (edited by the function it is given), `exec` runs SQL.
inline void NotifyingOrderForm(const std::string& queueUrl,
                               const std::function<void(const std::function<void(std::string&)>&)>& store,
                               const std::function<void(const std::string&)>& exec) {
  store([](std::string&) {});
  exec(QueueUrlSetting(queueUrl));
  // No title of its own for a new record: the default alert.
  exec("alter table QvFormNotify drop column notify_sub_new");
  exec("insert into QvFormNotify values ('n1', 't', 'fdord', '1', '', 'Order :docno', 'saved', 'body', '', 'e', "
       "'Edit', 'e', 'Del', 'deleted', 'Del', 'd', 'Cancel', 'c', 'Cancel', 'c')");
}

}  // namespace qv::testing
