// Test support of the form service's workflow tests: the order form fdord
// stored with its workflow flag, the workflow tables with workflow WK1 (one
// level, role "head") attached and the workflow columns of fdhdr (the form's
// history table fdordworkflow comes with the schema), and record 101
// approved at its first level.
#pragma once

#include <functional>
#include <string>

namespace qv::testing {

// `store` stores fdord (edited by the function it is given), `exec` runs
// SQL; `cancelAllowed` is the attachment's wf_cancel.
inline void OrderFormWorkflow(const std::string& cancelAllowed,
                              const std::function<void(const std::function<void(std::string&)>&)>& store,
                              const std::function<void(const std::string&)>& exec) {
  store([](std::string& xml) { xml.replace(xml.find("<a18>True</a18>"), 15, "<a18>True</a18><a25>True</a25>"); });
  exec("drop table if exists QvWorkFlow");
  exec("create table QvWorkFlow (name varchar(10), caption varchar(25), rname varchar(15), props text, "
       "blobno numeric(3), wno numeric(4))");
  exec("drop table if exists QvAttachWorkflow");
  exec("create table QvAttachWorkflow (wkid varchar(15), transid varchar(5), wf_condition text, "
       "wf_cancel varchar(1), wf_edit varchar(1), wf_reapproval varchar(1))");
  exec("drop table if exists QvUsers");
  exec("create table QvUsers (username varchar(50) primary key, actflag varchar(1), roletype varchar(20), "
       "reportingto varchar(100), email varchar(100))");
  exec("drop table if exists QvTempUserFields");
  exec("create table QvTempUserFields (fldname varchar(50), fldtype varchar(1), fldwidth numeric(5,0), "
       "fldordno numeric(5,0))");
  exec("drop table if exists QvDelegatedTasks");
  exec("create table QvDelegatedTasks (fromuser varchar(30), sname varchar(5), recordid numeric(16), "
       "delegated varchar(1), del_user varchar(30), FinalApprove varchar(1), uroles varchar(100))");
  exec("drop table if exists QvDelegateUsers");
  exec("create table QvDelegateUsers (FROMUSER varchar(50), TOUSER varchar(50), FROMDATE timestamp null, "
       "TODATE timestamp null)");
  exec("insert into QvWorkFlow (name, caption, props, blobno, wno) values ('WK1', 'Orders', "
       "'<root maxlevel=\"1\"><Level1 role=\"head\"><actions approve=\"y\" reject=\"y\"/></Level1></root>', 1, 1)");
  exec("insert into QvAttachWorkflow (wkid, transid, wf_condition, wf_cancel, wf_edit, wf_reapproval) values "
       "('WK1', 'fdord', '', '" + cancelAllowed + "', 'f', 'f')");
  exec("alter table fdhdr add column wkid varchar(15), add column app_level numeric(3), "
       "add column app_desc numeric(1), add column app_slevel numeric(3), add column wfroles varchar(250)");
  exec("update fdhdr set wkid = 'WK1', app_level = 1, app_desc = 1, app_slevel = 1, wfroles = '' "
       "where fdhdrid = 101");
}

}  // namespace qv::testing
