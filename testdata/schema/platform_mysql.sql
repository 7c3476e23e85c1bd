-- The platform tables the server reads and writes (MySQL and MariaDB), with the
-- columns it uses; a case's own script adds its rows and application tables.
CREATE TABLE ConnectNoSeq (name VARCHAR(100) NOT NULL, increment INT(4) NOT NULL DEFAULT 1, min_value INT(4) NOT NULL DEFAULT 1, max_value INT(4) NOT NULL DEFAULT 9999, cur_value INT(4) DEFAULT 1, cycle BOOLEAN NOT NULL DEFAULT TRUE, PRIMARY KEY (name));
INSERT INTO ConnectNoSeq (name) VALUES ('connectno');
DELIMITER $$
CREATE FUNCTION nextval (seq_name VARCHAR(30)) RETURNS INT(4) NOT DETERMINISTIC
BEGIN
  DECLARE cur_val INT(4);
  SELECT cur_value INTO cur_val FROM ConnectNoSeq WHERE name = seq_name FOR UPDATE;
  IF cur_val IS NOT NULL THEN
    UPDATE ConnectNoSeq SET cur_value = IF(cur_value + increment > max_value, IF(cycle, min_value, NULL), cur_value + increment) WHERE name = seq_name;
  END IF;
  RETURN cur_val;
END$$
DELIMITER ;
CREATE TABLE CONNECTINFO (CONNECTNO NUMERIC(4), LASTUPDATED DATETIME, LASTNUMBER NUMERIC(9), ACTIVE CHAR(1), PRIMARY KEY (CONNECTNO));
CREATE TABLE qverrorlog (username VARCHAR(15), eventdate DATETIME, sname VARCHAR(15), actname VARCHAR(15), errormsg VARCHAR(250), PRIMARY KEY (username, eventdate));
CREATE TABLE qvconstraints (constraint_name VARCHAR(30) UNIQUE, msg VARCHAR(200));
CREATE TABLE qvprops (name VARCHAR(15), caption VARCHAR(50), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(25), createdby VARCHAR(50), updatedon VARCHAR(25), updatedby VARCHAR(50), importedon VARCHAR(25), importedby VARCHAR(50), readonly VARCHAR(1), updusername VARCHAR(25), maxlogintry NUMERIC(2), PRIMARY KEY (name, blobno));
CREATE TABLE QvRequest (RequestID VARCHAR(40), SourceFrom VARCHAR(100), SourceMachineIP VARCHAR(50), RequestString LONGTEXT, Headers TEXT, Params TEXT, Authz TEXT, Host VARCHAR(255), URL TEXT, RequestMethod VARCHAR(10), AdditionalDetails TEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), requestReceivedTime DATETIME, Endpoint VARCHAR(255), APIName VARCHAR(100), ResponseHeader TEXT, UserName VARCHAR(50), ServerTime DATETIME);
CREATE TABLE QvResponse (ResponseID VARCHAR(40), RequestID VARCHAR(40), StatusCode NUMERIC(4), ResponseString LONGTEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), Headers TEXT, ExecutionTime NUMERIC(15), ErrorDetails TEXT, Endpoint VARCHAR(255), RequestMethod VARCHAR(10), UserName VARCHAR(50), ServerTime DATETIME);
CREATE TABLE QvAPIJobDetails (jobid VARCHAR(50), starttime DATETIME, requestid VARCHAR(50), sessionid VARCHAR(50), username VARCHAR(50), context VARCHAR(20), act_script_name VARCHAR(100), url TEXT, servicename VARCHAR(100), method VARCHAR(10), params TEXT, bparams TEXT, header TEXT, requeststr TEXT, authstr TEXT, responsestr TEXT, status VARCHAR(10), endtime DATETIME);
CREATE TABLE qvcalclocks (lockname VARCHAR(50) PRIMARY KEY);
CREATE TABLE qvsql_perf (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, callfinished DATETIME, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), query_details LONGTEXT, querytimetaken NUMERIC(10));
CREATE TABLE QVMCONNECTIONS (sessionid VARCHAR(30), username VARCHAR(50), usergroup VARCHAR(250), groupno VARCHAR(10), userroles VARCHAR(250), pageaccess VARCHAR(50), project VARCHAR(100), appvars LONGTEXT, logintime DATETIME);
CREATE TABLE QVMWSLOG (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, callfinished DATETIME, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), requeststring LONGTEXT, reponcestring LONGTEXT, db_conntime NUMERIC(10));
CREATE TABLE QVMAUDIT (sessionid VARCHAR(30), username VARCHAR(50));
CREATE TABLE QVMTRANSCONTROL (username VARCHAR(30), sessionid VARCHAR(60), transid VARCHAR(10), recordid NUMERIC(16), loadedon DATETIME);
