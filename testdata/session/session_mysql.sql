-- The tables the session object reads and writes (MySQL and MariaDB), loaded after the platform script.
CREATE TABLE quvexlog (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, callfinished DATETIME, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), db_conntime NUMERIC(10));
CREATE TABLE QVUSERS (username VARCHAR(50), password VARCHAR(100), ppassword VARCHAR(100), email VARCHAR(100), groupno VARCHAR(10), pageaccess VARCHAR(50), actflag VARCHAR(1));
CREATE TABLE QVUSERLEVELGROUPS (username VARCHAR(50), usergroup VARCHAR(50), startdate DATETIME, enddate DATETIME);
CREATE TABLE qvusergroups (groupno NUMERIC(5), groupname VARCHAR(50), userroles VARCHAR(250), homepage VARCHAR(50), actflag VARCHAR(1));
CREATE TABLE qvpdef_qvvars (db_function VARCHAR(100), db_function_params VARCHAR(250), forms_transid VARCHAR(250), reports_transid VARCHAR(250), event_onlogin VARCHAR(1), event_onformload VARCHAR(1), event_onreportload VARCHAR(1));
CREATE TABLE qvconfigdata (config_name VARCHAR(100), input_value_json LONGTEXT, apply_formtransid VARCHAR(50));
CREATE TABLE tstructs (name VARCHAR(16), caption VARCHAR(50), props LONGTEXT, blobno NUMERIC(3));
CREATE TABLE qvpflds (tstruct VARCHAR(16), fname VARCHAR(30), datatype VARCHAR(1));
CREATE TABLE Qvp_TransCheck (sessionid VARCHAR(30), username VARCHAR(50));
-- The call log as it was before its connect-time column: a case adds it.
ALTER TABLE qvmwslog DROP COLUMN db_conntime;
