-- The users of the published report API, loaded after the report service script: a user whose role is "default", one whose role only contains that text, and an inactive one.
CREATE TABLE QVUSERS (username VARCHAR(50), password VARCHAR(100), ppassword VARCHAR(100), email VARCHAR(100), groupno VARCHAR(10), pageaccess VARCHAR(50), actflag VARCHAR(1), nickname VARCHAR(50), mobile VARCHAR(20), usertype VARCHAR(10), build VARCHAR(1), manage VARCHAR(1), workflow VARCHAR(1), isfirsttime VARCHAR(1), webskin VARCHAR(20), logintry NUMERIC(3), pwdexpdays NUMERIC(5), homepage VARCHAR(50), importstruct VARCHAR(1), exportstruct VARCHAR(1), isuniquehybrid VARCHAR(1), ipaddr VARCHAR(100), isip VARCHAR(1), region VARCHAR(20));
CREATE TABLE QVUSERLEVELGROUPS (username VARCHAR(50), usergroup VARCHAR(50), startdate DATETIME, enddate DATETIME, qvusername VARCHAR(50));
CREATE TABLE qvusergroups (groupno NUMERIC(5), groupname VARCHAR(50), userroles VARCHAR(250), homepage VARCHAR(50), actflag VARCHAR(1));
CREATE TABLE qvpdef_qvvars (db_function VARCHAR(100), db_function_params VARCHAR(250), forms_transid VARCHAR(250), reports_transid VARCHAR(250), event_onlogin VARCHAR(1), event_onformload VARCHAR(1), event_onreportload VARCHAR(1));
CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props LONGBLOB, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1), runtimemod VARCHAR(10), runtimetstruct VARCHAR(10));
CREATE TABLE qvpflds (tstruct VARCHAR(16), fname VARCHAR(30), datatype VARCHAR(1));
CREATE TABLE qvconfigdata (config_name VARCHAR(100), input_value_json LONGTEXT, apply_formtransid VARCHAR(50));
INSERT INTO QVUSERS (username, password, groupno, pageaccess, actflag) VALUES ('viewer', 'x', '1', '', 'T');
INSERT INTO QVUSERS (username, password, groupno, pageaccess, actflag) VALUES ('clerk', 'x', '2', '', 'T');
INSERT INTO QVUSERS (username, password, groupno, pageaccess, actflag) VALUES ('sleeper', 'x', '1', '', 'F');
INSERT INTO qvusergroups (groupno, groupname, userroles, homepage) VALUES (1, 'viewers', 'default', '');
INSERT INTO qvusergroups (groupno, groupname, userroles, homepage) VALUES (2, 'clerks', 'nodefaults', '');
INSERT INTO QVUSERLEVELGROUPS (username, usergroup, startdate, enddate, qvusername) VALUES ('viewer', 'viewers', (curdate() - interval 1 day), NULL, 'viewer');
INSERT INTO QVUSERLEVELGROUPS (username, usergroup, startdate, enddate, qvusername) VALUES ('clerk', 'clerks', (curdate() - interval 1 day), NULL, 'clerk');
INSERT INTO QVUSERLEVELGROUPS (username, usergroup, startdate, enddate, qvusername) VALUES ('sleeper', 'viewers', (curdate() - interval 1 day), NULL, 'sleeper');
-- A failure whose message spans two lines.
DELIMITER //
CREATE FUNCTION qvfail() RETURNS INT BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'first line\nsecond line'; RETURN 1; END//
DELIMITER ;
