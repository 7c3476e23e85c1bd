-- Designer and struct rows of two forms, fa and fb, and fa's frame table
-- (PostgreSQL). fa's second frame table fatab2 is not there.
CREATE TABLE qvpdef_tstruct (qvpdef_tstructid NUMERIC(16), ntransid VARCHAR(10));
CREATE TABLE qvpdef_tstructfdtl (qvpdef_tstructid NUMERIC(16), fname VARCHAR(20));
CREATE TABLE qvpdef_dc (stransid VARCHAR(10), dname VARCHAR(10));
CREATE TABLE qvtoolbar (stype VARCHAR(20), name VARCHAR(30));
CREATE TABLE qvpflds (tstruct VARCHAR(10), fname VARCHAR(20));
CREATE TABLE qvpdc (tstruct VARCHAR(10), tablename VARCHAR(50));
CREATE TABLE fatab (x VARCHAR(5));
INSERT INTO qvpdef_tstruct VALUES (1, 'fa');
INSERT INTO qvpdef_tstruct VALUES (2, 'fb');
INSERT INTO qvpdef_tstructfdtl VALUES (1, 'x');
INSERT INTO qvpdef_tstructfdtl VALUES (2, 'y');
INSERT INTO qvpdef_dc VALUES ('fa', 'dc1');
INSERT INTO qvpdef_dc VALUES ('fb', 'dc1');
INSERT INTO qvtoolbar VALUES ('tstruct', 'fa');
INSERT INTO qvpflds VALUES ('fa', 'x');
INSERT INTO qvpflds VALUES ('fb', 'y');
INSERT INTO qvpdc VALUES ('fa', 'fatab');
INSERT INTO qvpdc VALUES ('fa', 'fatab2');
INSERT INTO qvpages (name, caption, blobno) VALUES ('PageTsfa', 'A', 1);
INSERT INTO qvpages (name, caption, blobno) VALUES ('PageTsfb', 'B', 1);
