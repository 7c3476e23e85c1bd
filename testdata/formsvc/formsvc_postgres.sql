-- The form service's tests: open sessions of an administrator, a clerk whose role
-- reaches the header form fsord (stored on the order tables of testdata/formdata) and a
-- stranger whose role reaches nothing, saved orders (A-1 with two item rows for the order
-- form fdord and three lots in its pop grid), and the image table of the form fsimg
-- (fsord with an image field).
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('fs1', 'admin', 'admin', '1', 'default', '', 'proj');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('fs2', 'clerk', 'clerks', '2', 'clerk', '', 'proj');
INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) VALUES ('fs3', 'stranger', 'guests', '3', 'guest', '', 'proj');
INSERT INTO qvuseraccess (rname, sname, stype, props, blobno) VALUES ('clerk', 'fsord', 't', '<root></root>', 1);
INSERT INTO transdefmaster (transid, transdesc) VALUES ('fsord', 'Order header');
INSERT INTO FDHDR (FDHDRID, DOCNO, CUSTOMER, CUSTCITY, AMOUNT, DOCDATE, STATUS, REMARKS) VALUES (101, 'A-1', 1, 'Pune', 1500.5, '2024-03-05', 'Open', 'say "hi"');
INSERT INTO FDHDR (FDHDRID, DOCNO, CUSTOMER, CUSTCITY, AMOUNT, DOCDATE, STATUS, REMARKS) VALUES (102, 'B''2', 2, 'Delhi', 20, '2024-03-06', 'Closed', '');
CREATE TABLE fsimgphoto (recordid NUMERIC(16), blobno NUMERIC(3), ftype VARCHAR(10), img BYTEA);
INSERT INTO FDITEMS (FDITEMSID, FDHDRID, FDITEMSROW, ITEM, QTY) VALUES (1001, 101, 1, 'bolt', 2), (1002, 101, 2, 'nut "M8"', 5);
CREATE TABLE FDLOTS (FDLOTSID NUMERIC(15) PRIMARY KEY, FDHDRID NUMERIC(15), FDLOTSROW NUMERIC(5), SUB3_ITEM VARCHAR(40), LOT VARCHAR(20));
INSERT INTO FDLOTS (FDLOTSID, FDHDRID, FDLOTSROW, SUB3_ITEM, LOT) VALUES (2001, 101, 1, 'bolt', 'L1'), (2002, 101, 2, 'bolt', 'L2'), (2003, 101, 3, 'nut "M8"', 'L3');
-- The numbered order form fsnum (fsnum.xml: an auto-numbered docno and a total of the item
-- quantities) draws its numbers from N/0007 on.
INSERT INTO transdefmaster (transid, transdesc) VALUES ('fsnum', 'Numbered order');
INSERT INTO Sequence (SEQUENCEID, TRANSTYPE, FIELDNAME, PREFIX, ACTIVESEQUENCE, PREFIXFIELD, LASTNO, NOOFDIGITS, DESCRIPTION) VALUES (1, 'fsnum', 'docno', 'N/', 'T', '', 7, 4, '');
