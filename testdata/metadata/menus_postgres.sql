-- A menu of heads, form, report and web pages, a hidden head, a hidden page,
-- an "inbox" page, a stem page, icons with and without a bar, categories and
-- one language; webenable and oldappurl are missing until a menu adds them.
INSERT INTO qvpages (name, caption, props, blobno, type, parent, img, visible, pagetype, icon, ordno, levelno, olens, category) VALUES
 ('sales', 'Sales', NULL, 1, 'h', '', 'i1', 'T', NULL, NULL, 1, 0, NULL, NULL),
 ('orders', 'Orders', NULL, 1, 'p', 'sales', 'i2', 'T', 'tsord', 'fa|fa-cart', 2, 1, 'o1', 'ops'),
 ('report', 'Report', NULL, 1, 'p', 'sales', NULL, 'T', 'irep1', 'star', 3, 1, NULL, NULL),
 ('sub', 'Sub', NULL, 1, 'h', 'sales', NULL, 'T', NULL, NULL, 4, 1, NULL, NULL),
 ('deep', 'Deep', NULL, 1, 'p', 'sub', NULL, 'T', 'nrep2', NULL, 5, 2, NULL, NULL),
 ('site', 'Site', 'http://example.com/a?b=1', 1, 's', 'sales', NULL, 'T', 'web', NULL, 6, 1, NULL, NULL),
 ('hidhead', 'Hidden head', NULL, 1, 'h', '', NULL, 'F', NULL, NULL, 7, 0, NULL, NULL),
 ('hidkid', 'Hidden kid', NULL, 1, 'p', 'hidhead', NULL, 'T', 'thid', NULL, 8, 1, NULL, NULL),
 ('inbox', 'Inbox', NULL, 1, 'p', '', NULL, 'T', NULL, NULL, 9, 0, NULL, NULL),
 ('stock', 'Stock', NULL, 1, 'h', '', NULL, 'T', NULL, NULL, 10, 0, NULL, NULL),
 ('items', 'Items', NULL, 1, 'p', 'stock', NULL, 'F', 'titm', NULL, 11, 1, NULL, NULL),
 ('moves', 'Moves', NULL, 1, 'p', 'stock', NULL, 'T', 'tmov', NULL, 12, 1, NULL, 'Store'),
 ('stemp', 'Stem page', NULL, 1, 'p', 'stock', NULL, 'T', 'stem', NULL, 13, 1, NULL, NULL),
 ('orders', 'continued', 'more', 2, NULL, NULL, NULL, NULL, NULL, NULL, 2, 1, NULL, NULL);
INSERT INTO qvlanguage (dispname, compname, compcaption) VALUES ('French', 'orders', 'Commandes');
INSERT INTO qvuseraccess (rname, sname, stype, blobno) VALUES ('clerk', 'orders', 'p', 1), ('clerk', 'deep', 'p', 1),
 ('clerk', 'moves', 'p', 1), ('clerk', 'sales', 't', 1), ('nodefault', 'site', 'p', 1);
