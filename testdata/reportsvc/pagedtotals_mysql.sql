-- Ten rows in two groups for the paged totals, and a second session of the same user.
CREATE TABLE ptotals (id NUMERIC(6), grp VARCHAR(5));
INSERT INTO ptotals VALUES (1, 'A'), (2, 'A'), (3, 'A'), (4, 'A'), (5, 'B'), (6, 'B'), (7, 'B'), (8, 'B'), (9, 'B'), (10, 'B');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('sess3', 'admin', 'admin', '1', 'default', '', 'proj');
