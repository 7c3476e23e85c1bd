-- Queue tables of the action engine's batch jobs (MySQL and MariaDB).
CREATE TABLE repostgenmap (transid VARCHAR(10), recordid NUMERIC(16), genmapname VARCHAR(200), status NUMERIC(2), errormsg TEXT);
CREATE TABLE Qvp_BulkApproval (sname VARCHAR(10), recordid NUMERIC(16), ActNo NUMERIC(2), PendingWith VARCHAR(50), app_level NUMERIC(3), status NUMERIC(2), remarks TEXT);
CREATE TABLE qvreportjobs (jobid NUMERIC(10), status NUMERIC(2), iviewname VARCHAR(20), transid VARCHAR(10), recordid VARCHAR(20), PrintForm VARCHAR(60), FilePath VARCHAR(200), PrintFileName VARCHAR(60), TableName VARCHAR(30), ERRORMESSAGE TEXT, senton DATETIME);
