// The workflow mail's tables and settings on a test project that already has
// the workflow tables: QvWorkFlow gets its copy columns, WK1 mails its approvers through SMTP with action links,
// every user has an address, and QvWorkflowMail holds the mail status.
#pragma once

#include <functional>
#include <string>

namespace qv::testing {

inline void AddWorkflowMail(const std::function<void(const std::string&)>& exec, bool mysql) {
  exec(std::string("create table QvWorkflowMail (SName varchar(10), Recordid numeric(16), "
                   "UpdUserName varchar(50), App_dateTime ") +
       (mysql ? "datetime" : "timestamp") +
       ", App_level numeric(3), Status numeric(1), ErrMsg varchar(2000))");
  // The copy columns, as the schema upgrade adds them.
  exec("alter table QvWorkFlow add cc varchar(100)");
  exec("alter table QvWorkFlow add bcc varchar(100)");
  exec("update QvWorkFlow set appemail = 't', mailcontent = 'Please act on the <b>purchase</b>.', "
       "chkms = 'F', url = ' https://wf.example/act ', mailsub = 'Purchase to approve', "
       "attach = '', auth = 'F' where name = 'WK1'");
  exec("update QvUsers set email = concat(username, '@example.com')");
}

}  // namespace qv::testing
