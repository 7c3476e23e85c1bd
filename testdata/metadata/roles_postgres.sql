-- A role's access rows and a menu of heads, form and report pages, an "inbox" page,
-- a property-continuation row, a page whose parent is missing, and rows of
-- a list view and of an unknown kind.
INSERT INTO qvpages (name, caption, type, parent, ordno, levelno, pagetype, blobno) VALUES ('sales', 'Sales', 'h', NULL, 1, 0, '', 1), ('orders', 'Orders', 'c', 'sales', 2, 1, 'tsorder', 1), ('inbox', 'Inbox', 'c', 'sales', 3, 1, '', 1), ('reports', 'Reports', 'h', 'sales', 4, 1, '', 1), ('monthly', 'Monthly', 'c', 'reports', 5, 2, 'isales', 1), ('monthly', 'more props', 'c', 'reports', 5, 2, 'isales', 2), ('lost', 'Lost', 'c', 'gone', 6, 1, 'web', 1), ('admin', 'Admin', 'h', '', 7, 0, '', 1);
INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', 'sorder', 't', NULL, 1), ('clerk', 'sorder', 'l', NULL, 1), ('clerk', 'monthly', 'p', NULL, 1), ('clerk', 'sales', 'i', NULL, 1), ('odd', 'sorder', 'z', NULL, 1), ('odd', 'orders', 'p', NULL, 1);
