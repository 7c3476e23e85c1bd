-- The action service's call log, beside the form service's fixtures.
CREATE TABLE quvexlog (sessionid VARCHAR(30), username VARCHAR(50), calledon TIMESTAMP, callfinished TIMESTAMP, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), db_conntime NUMERIC(10));
