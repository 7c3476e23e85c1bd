-- Queue tables of the action engine's batch jobs (MySQL and MariaDB).
CREATE TABLE repostgenmap (transid VARCHAR(10), recordid NUMERIC(16), genmapname VARCHAR(200), status NUMERIC(2), errormsg TEXT);
