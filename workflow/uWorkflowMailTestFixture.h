// The workflow mail's settings on a test project that already has the
// workflow rows: WK1 mails its approvers through SMTP with action links and
// every user has an address.
#pragma once

#include <functional>
#include <string>

namespace qv::testing {

inline void AddWorkflowMail(const std::function<void(const std::string&)>& exec) {
  exec("update QvWorkFlow set appemail = 't', mailcontent = 'Please act on the <b>purchase</b>.', "
       "chkms = 'F', url = ' https://wf.example/act ', mailsub = 'Purchase to approve', "
       "attach = '', auth = 'F' where name = 'WK1'");
  exec("update QvUsers set email = concat(username, '@example.com')");
}

}  // namespace qv::testing
