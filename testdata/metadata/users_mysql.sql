CREATE TABLE qvuserspwdpolicy (username VARCHAR(50), pwdchange VARCHAR(1), pwdchangedate DATETIME, prevpwds LONGTEXT);
INSERT INTO qvuserspwdpolicy VALUES ('alice', 'N', NULL, 'aa11,BB22,cc33'), ('bob', 'N', NULL, ',p1,p2,,p3'), ('carol', 'N', NULL, 'q1,q2,q3,q4,q5');
CREATE TABLE qvusers (username VARCHAR(50), password VARCHAR(100), usergroup VARCHAR(50), groupno NUMERIC(5), build VARCHAR(1), tools VARCHAR(1), workflow VARCHAR(1), actflag VARCHAR(1), email VARCHAR(100), exportstruct VARCHAR(1), importstruct VARCHAR(1), manage VARCHAR(1), isfirsttime VARCHAR(1), pwdexpdays NUMERIC(5), logintry NUMERIC(3));
INSERT INTO qvusers VALUES ('alice', 'pw-alice-secret', 'clerks', 0, 'T', 'F', 'T', 'T', 'alice@example.com', 'F', 'T', 'F', 'F', 30, 0), ('o''x', 'pw-ox', 'Managers', 0, 'F', 'F', 'F', 'F', NULL, 'F', 'F', 'T', 'F', NULL, 0);
CREATE TABLE qvusergroups (groupno NUMERIC(5), groupname VARCHAR(50), userroles VARCHAR(500), actflag VARCHAR(1));
INSERT INTO qvusergroups VALUES (1, 'clerks', 'Sales,rev', 'T'), (2, 'Managers', 'default,c', 'T'), (3, 'o''x', 'axb', 'T'), (4, 'empty', NULL, 'T');
CREATE TABLE qvuserlevelgroups (USERNAME VARCHAR(50), USERGROUP VARCHAR(50), STARTDATE DATETIME, ENDDATE DATETIME);
INSERT INTO qvuserlevelgroups VALUES ('alice', 'clerks', '2026-01-05 00:00:00', '2026-12-31 00:00:00'), ('alice', 'Managers', '2026-03-01 00:00:00', NULL), ('bob', 'clerks', '2026-01-01 00:00:00', NULL);
INSERT INTO qvuseraccess (rname, sname, stype, blobno) VALUES ('sales', 'orders', 't', 1), ('sales', 'stock', 'i', 1), ('default', 'orders', 't', 1), ('rev', 'orders', 't', 1), ('a_b', 'orders', 't', 1), ('b', 'orders', 't', 1), ('c', 'orders', 't', 1), ('%', 'orders', 't', 1);
