-- The process engine's tests' project: the form pgo (a purchase order whose record goes
-- through approval processes), the process-engine tables (definitions, master, actors with
-- data groups, users with reporting lines, tasks, status rows, task data and parameters)
-- and one process log table. The definition rows of each test are inserted by the test.
CREATE TABLE PGOHDR (PGOHDRID NUMERIC(15) PRIMARY KEY, DOCNO VARCHAR(20), AMOUNT NUMERIC(14,2), REGION VARCHAR(50), APPROVER VARCHAR(50), REMARK VARCHAR(200), QVINITONBEHALF VARCHAR(50), QVPEG_NEXTLEVEL VARCHAR(10), CREATEDON TIMESTAMP, CREATEDBY VARCHAR(30), MODIFIEDON TIMESTAMP, USERNAME VARCHAR(30), SITENO NUMERIC(5), CANCEL CHAR(1), CANCELREMARKS VARCHAR(200), SOURCEID NUMERIC(15), MAPNAME VARCHAR(30), WKID VARCHAR(15), APP_LEVEL NUMERIC(3), APP_DESC NUMERIC(1), APP_SLEVEL NUMERIC(3), WFROLES VARCHAR(250));
CREATE TABLE pegolog (EventDateTime VARCHAR(30), TaskId VARCHAR(30), Transid VARCHAR(10), ProcessName VARCHAR(100), TaskName VARCHAR(100), TaskType VARCHAR(20), KeyValue VARCHAR(500), KeyField VARCHAR(50), TaskStatus VARCHAR(30), UserName VARCHAR(100), NextTask VARCHAR(100), displayicon VARCHAR(100), displaytitle VARCHAR(500), RecordId NUMERIC(16), IndexNo NUMERIC(5), TimelineTitle VARCHAR(200));
INSERT INTO qvusers (username, reportingto) VALUES ('clerk', 'lead'), ('lead', 'chief'), ('chief', ''), ('helper', 'mentor'), ('mentor', 'dean');
INSERT INTO qvpdef_peg_actor (qvpdef_peg_actorid, actorname, assignmodecnd, stransid) VALUES (1, 'buyers', 3, 'pgo'), (2, 'plain', 1, 'pgo');
INSERT INTO qvpdef_peg_grpfilter (qvpdef_peg_actorid, tbl_datagrp) VALUES (1, 'Amount-(pgo.xamount),Region-(pgo.xregion)|rest~Other-(sal.xcode)|x'), (2, 'Amount-(pgo.xamount)|x');
