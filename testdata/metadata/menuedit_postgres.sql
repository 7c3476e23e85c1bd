-- A menu read depth-first in ordno order: a head with pages, a sub-head of
-- three pages and a property-continuation row; "inbox"; a head with an
-- empty parent holding numbered names; an access row of a name not yet taken.
INSERT INTO qvpages (name, caption, type, parent, levelno, ordno, blobno) VALUES ('sales', 'Sales', 'h', NULL, 0, 1, 1), ('orders', 'Orders', 'p', 'sales', 1, 2, 1), ('orders', 'Orders', 'p', 'sales', 1, 2, 2), ('reports', 'Reports', 'h', 'sales', 1, 3, 1), ('monthly', 'Monthly', 'p', 'reports', 2, 4, 1), ('weekly', 'Weekly', 'p', 'reports', 2, 5, 1), ('daily', 'Daily', 'p', 'reports', 2, 6, 1), ('stock', 'Stock', 'p', 'sales', 1, 7, 1), ('inbox', 'Inbox', 'p', NULL, 0, 8, 1), ('admin', 'Admin', 'h', '', 0, 9, 1), ('Head3', 'Setup', 'h', 'admin', 1, 10, 1), ('Page7', 'Users', 'p', 'Head3', 2, 11, 1), ('PageTsSales', 'Sales form', 'p', 'admin', 1, 12, 1);
INSERT INTO qvuseraccess (rname, sname, stype, blobno) VALUES ('audit', 'Page8', 'p', 1);
