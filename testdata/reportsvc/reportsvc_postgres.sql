-- Tables the report service reads, and the sample report's data.
CREATE TABLE quvexlog (sessionid VARCHAR(30), username VARCHAR(50), calledon TIMESTAMP, callfinished TIMESTAMP, structname VARCHAR(16), recordid NUMERIC(15), servicename VARCHAR(50), serviceresult VARCHAR(200), timetaken NUMERIC(10), dbtimetaken NUMERIC(10), db_conntime NUMERIC(10));
CREATE TABLE iviews (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE lviews (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), username VARCHAR(30), transid VARCHAR(10), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE qvuseraccess (rname VARCHAR(30), sname VARCHAR(30), stype VARCHAR(1), props TEXT, blobno NUMERIC(3));
CREATE TABLE qvlanguage (sname VARCHAR(30), dispname VARCHAR(30), compname VARCHAR(30), compcaption VARCHAR(60), comphint VARCHAR(60), fontname VARCHAR(30), fontsize NUMERIC(3));
CREATE TABLE qvlangsource (langname VARCHAR(30), fontcharset VARCHAR(10), fontname VARCHAR(30), fontsize NUMERIC(3));
CREATE TABLE sales (id NUMERIC(6), region VARCHAR(20), city VARCHAR(20), amount NUMERIC(12,2), note VARCHAR(40), hrs VARCHAR(10));
INSERT INTO sales VALUES (1, 'North', 'Alpha', 5, 'first', '1.45');
INSERT INTO sales VALUES (2, 'North', 'Alpha', 10, 'second', '0.30');
INSERT INTO sales VALUES (3, 'North', 'Beta', 7, 'x,y', '2.05');
INSERT INTO sales VALUES (4, 'South', 'Gamma', 1, 'fourth', '0.10');
INSERT INTO sales VALUES (5, 'Süd', 'Zürich', 3, 'umlaut', '0.20');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('sess1', 'admin', 'admin', '1', 'default', '', 'proj');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('sess2', 'clerk', 'clerks', '2', 'nodefaults', '', 'proj');
