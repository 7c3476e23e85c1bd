-- Designer and struct rows of two forms, fa and fb, and fa's frame table
-- (PostgreSQL). fa's second frame table fatab2 is not there.
CREATE TABLE fatab (x VARCHAR(5));
INSERT INTO qvpdef_tstruct (qvpdef_tstructid, ntransid) VALUES (1, 'fa');
INSERT INTO qvpdef_tstruct (qvpdef_tstructid, ntransid) VALUES (2, 'fb');
INSERT INTO qvpdef_tstructfdtl (qvpdef_tstructid, fname) VALUES (1, 'x');
INSERT INTO qvpdef_tstructfdtl (qvpdef_tstructid, fname) VALUES (2, 'y');
INSERT INTO qvpdef_dc (stransid, dname) VALUES ('fa', 'dc1');
INSERT INTO qvpdef_dc (stransid, dname) VALUES ('fb', 'dc1');
INSERT INTO qvtoolbar (stype, name) VALUES ('tstruct', 'fa');
INSERT INTO qvpflds (tstruct, fname) VALUES ('fa', 'x');
INSERT INTO qvpflds (tstruct, fname) VALUES ('fb', 'y');
INSERT INTO qvpdc (tstruct, tablename) VALUES ('fa', 'fatab');
INSERT INTO qvpdc (tstruct, tablename) VALUES ('fa', 'fatab2');
INSERT INTO qvpages (name, caption, blobno) VALUES ('PageTsfa', 'A', 1);
INSERT INTO qvpages (name, caption, blobno) VALUES ('PageTsfb', 'B', 1);
