-- Tables the report service reads, and the sample report's data.
CREATE TABLE sales (id NUMERIC(6), region VARCHAR(20), city VARCHAR(20), amount DECIMAL(12,2), note VARCHAR(40), hrs VARCHAR(10));
INSERT INTO sales VALUES (1, 'North', 'Alpha', 5, 'first', '1.45');
INSERT INTO sales VALUES (2, 'North', 'Alpha', 10, 'second', '0.30');
INSERT INTO sales VALUES (3, 'North', 'Beta', 7, 'x,y', '2.05');
INSERT INTO sales VALUES (4, 'South', 'Gamma', 1, 'fourth', '0.10');
INSERT INTO sales VALUES (5, 'Süd', 'Zürich', 3, 'umlaut', '0.20');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('sess1', 'admin', 'admin', '1', 'default', '', 'proj');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('sess2', 'clerk', 'clerks', '2', 'nodefaults', '', 'proj');
