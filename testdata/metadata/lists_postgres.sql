-- Over the users fixture: the administrator and the role "default" (never
-- listed), a role with a lower-case flag, grants of pages and forms with
-- flags, pages (one with a property-continuation row) and forms by caption.
INSERT INTO qvusers (username, email, actflag) VALUES ('admin', 'admin@example.com', 'T'), ('dan', 'dan@example.com', 'N'), ('eve', NULL, NULL);
INSERT INTO qvusergroups (groupno, groupname, userroles, actflag) VALUES (5, 'default', 'default', 'T'), (6, 'night', 'rev', 'n');
INSERT INTO qvuserlevelgroups (USERNAME, USERGROUP) VALUES ('dan', 'night'), ('admin', 'Managers');
INSERT INTO qvpages (name, caption, blobno) VALUES ('pgorders', 'Order entry', 1), ('pgorders', 'Order entry', 2), ('pgstock', 'Stock view', 1), ('pgnone', 'Orphan page', 1);
INSERT INTO tstructs (name, caption, blobno) VALUES ('orders', 'Orders', 1), ('stock', 'Stock', 1);
INSERT INTO qvuseraccess (rname, sname, stype, blobno, actflag) VALUES ('sales', 'pgorders', 'p', 1, 'N'), ('rev', 'pgstock', 'p', 1, NULL);
UPDATE qvuseraccess SET actflag = 'N' WHERE rname = 'sales';
