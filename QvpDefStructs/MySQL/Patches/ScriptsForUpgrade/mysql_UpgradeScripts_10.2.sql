-- Platform tables that no upgrade step makes on every engine of the MySQL
-- family, in the layout the server reads and writes. Every statement is safe
-- to repeat, and each version's script holds them all, so that whichever
-- versions a run needs, these tables result.
CREATE TABLE IF NOT EXISTS QvRequest (RequestID VARCHAR(40), SourceFrom VARCHAR(100), SourceMachineIP VARCHAR(50), RequestString LONGTEXT, Headers TEXT, Params TEXT, Authz TEXT, Host VARCHAR(255), URL TEXT, RequestMethod VARCHAR(10), AdditionalDetails TEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), requestReceivedTime DATETIME, Endpoint VARCHAR(255), APIName VARCHAR(100), ResponseHeader TEXT, UserName VARCHAR(50), ServerTime DATETIME);
CREATE TABLE IF NOT EXISTS QvResponse (ResponseID VARCHAR(40), RequestID VARCHAR(40), StatusCode NUMERIC(4), ResponseString LONGTEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), Headers TEXT, ExecutionTime NUMERIC(15), ErrorDetails TEXT, Endpoint VARCHAR(255), RequestMethod VARCHAR(10), UserName VARCHAR(50), ServerTime DATETIME);
CREATE TABLE IF NOT EXISTS QvAPIJobDetails (jobid VARCHAR(50), starttime DATETIME, requestid VARCHAR(50), sessionid VARCHAR(50), username VARCHAR(50), context VARCHAR(20), act_script_name VARCHAR(100), url TEXT, servicename VARCHAR(100), method VARCHAR(10), params TEXT, bparams TEXT, header TEXT, requeststr TEXT, authstr TEXT, responsestr TEXT, status VARCHAR(10), endtime DATETIME);
CREATE TABLE IF NOT EXISTS qvcalclocks (lockname VARCHAR(50) PRIMARY KEY);
CREATE TABLE IF NOT EXISTS qvsql_perf (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, callfinished DATETIME, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), query_details LONGTEXT, querytimetaken NUMERIC(10));
CREATE TABLE IF NOT EXISTS QVMCONNECTIONS (sessionid VARCHAR(30), username VARCHAR(50), usergroup VARCHAR(250), groupno VARCHAR(10), userroles VARCHAR(250), pageaccess VARCHAR(50), project VARCHAR(100), appvars LONGTEXT, logintime DATETIME);
CREATE TABLE IF NOT EXISTS QVMWSLOG (sessionid VARCHAR(30), username VARCHAR(50), calledon DATETIME, callfinished DATETIME, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), requeststring LONGTEXT, reponcestring LONGTEXT, db_conntime NUMERIC(10));
CREATE TABLE IF NOT EXISTS QVMAUDIT (sessionid VARCHAR(30), username VARCHAR(50));
CREATE TABLE IF NOT EXISTS QVMTRANSCONTROL (username VARCHAR(30), sessionid VARCHAR(60), transid VARCHAR(10), recordid NUMERIC(16), loadedon DATETIME);
-- Columns that the steps' older layouts of these tables lack.
DROP PROCEDURE IF EXISTS qv_upgrade_addcolumn;
DELIMITER $$
CREATE PROCEDURE qv_upgrade_addcolumn(tablename VARCHAR(64), columnname VARCHAR(64), definition VARCHAR(200))
BEGIN
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = DATABASE() AND LOWER(table_name) = LOWER(tablename) AND LOWER(column_name) = LOWER(columnname)) THEN
    SET @qv_upgrade_sql = CONCAT('ALTER TABLE ', tablename, ' ADD ', columnname, ' ', definition);
    PREPARE qv_upgrade_statement FROM @qv_upgrade_sql;
    EXECUTE qv_upgrade_statement;
    DEALLOCATE PREPARE qv_upgrade_statement;
  END IF;
END$$
DELIMITER ;
CALL qv_upgrade_addcolumn('QVMWSLOG', 'requeststring', 'LONGTEXT');
CALL qv_upgrade_addcolumn('QVMWSLOG', 'reponcestring', 'LONGTEXT');
CALL qv_upgrade_addcolumn('QVMWSLOG', 'db_conntime', 'NUMERIC(10)');
DROP PROCEDURE IF EXISTS qv_upgrade_addcolumn;
