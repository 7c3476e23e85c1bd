// Test support of the form service's notification tests: the order form
// fdord stored with its queue address (a calculated field of the stored
// form, as the server would set it) and one notification rule of the form.
#pragma once

#include <functional>
#include <string>

namespace qv::testing {

// The field of a stored form that gives the queue's address, calculated as
// the server would set it.
inline std::string QueueUrlField(const std::string& queueUrl) {
  return "<qvrmqapiurl cat=\"field\"><a1>qvrmqapiurl</a1><a2>Queue</a2><a3>Character</a3><a4>100</a4>"
         "<a5>0</a5><a6>calculate</a6><a7/><a9>True</a9><a12>False</a12><a13>{" + queueUrl +
         "}</a13><a15>True</a15></qvrmqapiurl>";
}

// `store` stores fdord (edited by the function it is given), `exec` runs SQL.
inline void NotifyingOrderForm(const std::string& queueUrl,
                               const std::function<void(const std::function<void(std::string&)>&)>& store,
                               const std::function<void(const std::string&)>& exec) {
  store([&](std::string& xml) {
    xml.insert(xml.find("<dc2 cat="), QueueUrlField(queueUrl));
  });
  // No title of its own for a new record: the default alert.
  exec("alter table QvFormNotify drop column notify_sub_new");
  exec("insert into QvFormNotify values ('n1', 't', 'fdord', '1', '', 'Order :docno', 'saved', 'body', '', 'e', "
       "'Edit', 'e', 'Del', 'deleted', 'Del', 'd', 'Cancel', 'c', 'Cancel', 'c')");
}

}  // namespace qv::testing
