-- The order form (ord) that the transaction-engine tests save: its header and item rows, its
-- history, photo and attachment tables, and the platform tables the engine reads. The
-- deliveries it posts, the customer master and the tree form come with testdata/posting.
CREATE TABLE ORDHDR (ORDHDRID NUMERIC(15) PRIMARY KEY, DOCNO VARCHAR(20) UNIQUE, CUSTCODE VARCHAR(20), ORDDATE DATE, REMARK VARCHAR(60), TOTAL NUMERIC(14,2), CREATEDON TIMESTAMP, CREATEDBY VARCHAR(30), MODIFIEDON TIMESTAMP, USERNAME VARCHAR(30), SITENO NUMERIC(5), CANCEL CHAR(1), CANCELREMARKS VARCHAR(200), SOURCEID NUMERIC(15), MAPNAME VARCHAR(30));
CREATE TABLE ORDITEMS (ORDITEMSID NUMERIC(15) PRIMARY KEY, ORDHDRID NUMERIC(15), ORDITEMSROW NUMERIC(5), ITEM VARCHAR(40), QTY NUMERIC(10,3), AMOUNT NUMERIC(14,2), SENDFLAG CHAR(1));
CREATE TABLE ordhistory (recordid NUMERIC(16), modifieddate TIMESTAMP, username VARCHAR(30), fieldname VARCHAR(30), oldvalue VARCHAR(250), newvalue VARCHAR(250), rowno NUMERIC(38), delflag VARCHAR(1), modno NUMERIC(10), frameno NUMERIC(10), parentrow NUMERIC(10), tablerecid NUMERIC(16), idvalue NUMERIC(16), oldidvalue NUMERIC(16), transdeleted VARCHAR(5), newtrans VARCHAR(5), canceltrans VARCHAR(1), cancelremarks VARCHAR(250), ChangedValue TEXT, blobno NUMERIC(3));
CREATE TABLE ordphoto (recordid NUMERIC(16), blobno NUMERIC(3), ftype VARCHAR(10), img BYTEA);
CREATE TABLE ordattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template BYTEA, blobno NUMERIC(3));
ALTER TABLE Sequence ADD UNIQUE (TRANSTYPE, FIELDNAME, PREFIX);
INSERT INTO Sequence (SEQUENCEID, TRANSTYPE, FIELDNAME, PREFIX, ACTIVESEQUENCE, PREFIXFIELD, LASTNO, NOOFDIGITS, DESCRIPTION) VALUES (1, 'ord', 'docno', 'ORD-', 'T', '', 1, 4, '');
INSERT INTO transdefmaster (transid, transdesc) VALUES ('ord', 'Customer Order');
INSERT INTO CUSTMAST (CUSTMASTID, CUSTCODE, BALANCE, PAIDOUT, INVCOUNT) VALUES (1, 'C1', 0, 0, 0);
