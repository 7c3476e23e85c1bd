-- The users of the published report API, loaded after the report service script: a user whose role is "default", one whose role only contains that text, and an inactive one.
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
