-- The workflow tests' project: two forms with workflows (pur: a purchase request whose first
-- level is narrowed by the department user field and whose second level is mandatory for two
-- roles; exp: an expense claim whose first level is the reporting line, whose second level
-- nobody holds and whose third level comes from the custom approver query), the workflow
-- tables, users with reporting lines and a department column, memberships and delegations
-- with date windows.
CREATE TABLE PURHDR (PURHDRID NUMERIC(15) PRIMARY KEY, DOCNO VARCHAR(20), DEPT VARCHAR(20), AMOUNT NUMERIC(14,2), CREATEDON TIMESTAMP, CREATEDBY VARCHAR(30), MODIFIEDON TIMESTAMP, USERNAME VARCHAR(30), SITENO NUMERIC(5), CANCEL CHAR(1), CANCELREMARKS VARCHAR(200), SOURCEID NUMERIC(15), MAPNAME VARCHAR(30), WKID VARCHAR(15), APP_LEVEL NUMERIC(3), APP_DESC NUMERIC(1), APP_SLEVEL NUMERIC(3), WFROLES VARCHAR(250));
CREATE TABLE purworkflow (recordid NUMERIC(16), comments VARCHAR(250), updusername VARCHAR(50), app_datetime VARCHAR(25), app_level NUMERIC(3), app_desc NUMERIC(1));
CREATE TABLE EXPHDR (EXPHDRID NUMERIC(15) PRIMARY KEY, DOCNO VARCHAR(20), DEPT VARCHAR(20), AMOUNT NUMERIC(14,2), CREATEDON TIMESTAMP, CREATEDBY VARCHAR(30), MODIFIEDON TIMESTAMP, USERNAME VARCHAR(30), SITENO NUMERIC(5), CANCEL CHAR(1), CANCELREMARKS VARCHAR(200), SOURCEID NUMERIC(15), MAPNAME VARCHAR(30), WKID VARCHAR(15), APP_LEVEL NUMERIC(3), APP_DESC NUMERIC(1), APP_SLEVEL NUMERIC(3), WFROLES VARCHAR(250));
CREATE TABLE expworkflow (recordid NUMERIC(16), comments VARCHAR(250), updusername VARCHAR(50), app_datetime VARCHAR(25), app_level NUMERIC(3), app_desc NUMERIC(1));
CREATE INDEX qvtasks_record ON QvTasks (recordid, sname);
CREATE INDEX qvuserlevelgroups_user ON QVUSERLEVELGROUPS (username);
INSERT INTO QvTempUserFields (fldname, fldtype, fldwidth, fldordno) VALUES ('dept', 'c', 50, 1);
INSERT INTO QvUsers (username, actflag, roletype, reportingto, email, dept) VALUES ('clerk', 't', '', 'boss', '', 'D1'), ('head1', 't', '', '', '', 'D1'), ('head2', 't', '', '', '', 'D2'), ('fin1', '', '', '', '', ''), ('aud1', NULL, '', '', '', ''), ('cfo1', 't', '', '', '', ''), ('boss', 't', '', '', '', 'D1'), ('deleg', 't', '', '', '', 'D1'), ('cust', 't', 'Customer', '', '', 'D1'), ('gone', 'f', '', '', '', 'D1'), ('old1', 't', '', '', '', '');
INSERT INTO QVUSERLEVELGROUPS (username, usergroup, startdate, enddate) VALUES ('head1', 'head', NULL, NULL), ('head2', 'head', NULL, NULL), ('gone', 'head', NULL, NULL), ('fin1', 'fin', CURRENT_DATE - INTERVAL '10' DAY, NULL), ('aud1', 'audit', NULL, CURRENT_DATE + INTERVAL '10' DAY), ('cfo1', 'cfo', NULL, NULL), ('old1', 'cfo', NULL, CURRENT_DATE - INTERVAL '1' DAY), ('clerk', 'staff', NULL, NULL), ('deleg', 'staff', NULL, NULL);
INSERT INTO QvWorkFlow (name, caption, props, blobno, wno) VALUES ('WK1', 'Purchase', '<root maxlevel="3"><Level1 role="head"><actions approve="y" reject="y" review="n" return="y"/><days>1</days><hrs>2</hrs><action>reject</action><identification>dept</identification></Level1><Level2 role="fin,audit"><actions approve="y" reject="y" return="y"/><mndtry>y</mndtry></Level2><Level3 role="cfo"><actions approve="y" reject="y" return="y"/></Level3></root>', 1, 1);
INSERT INTO QvWorkFlow (name, caption, props, blobno, wno) VALUES ('WK2', 'Expense', '<root maxlevel="3"><Level1 role="head"><actions approve="y" reject="y" return="y"/><identification>reportingto</identification></Level1><Level2 role="nobody"><actions approve="y" review="y"/></Level2><Level3 role="cfo"><actions approve="y" reject="y"/><identification>custom</identification></Level3></root>', 1, 2);
INSERT INTO QvWorkFlow (name, caption, props, blobno, wno) VALUES ('WK3', 'Big purchase', '<root maxlevel="1"><Level1 role="cfo"><actions approve="y" reject="y"/></Level1></root>', 1, 3);
INSERT INTO QvWorkFlow (name, caption, props, blobno, wno) VALUES ('WK4', 'Empty', '', 1, 4);
INSERT INTO QvAttachWorkflow (wkid, transid, wf_condition, wf_cancel, wf_edit, wf_reapproval) VALUES ('WK3', 'pur', 'iif(amount > 1000, {T}, {F})', 't', 'f', 't');
INSERT INTO QvAttachWorkflow (wkid, transid, wf_condition, wf_cancel, wf_edit, wf_reapproval) VALUES ('WK1', 'pur', '', 't', 'f', 't');
INSERT INTO QvAttachWorkflow (wkid, transid, wf_condition, wf_cancel, wf_edit, wf_reapproval) VALUES ('WK2', 'exp', '', 'f', 'f', 'f');
