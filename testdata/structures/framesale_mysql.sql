-- The tables and rows of the sale form the form SQL builder reads (MariaDB).
CREATE TABLE sales (salesid NUMERIC(16), transid VARCHAR(5), docno VARCHAR(20), docdate DATETIME, wkid VARCHAR(15), app_desc NUMERIC(1), cancel VARCHAR(1), cancelremarks VARCHAR(100), createdby VARCHAR(30), createdon DATETIME, username VARCHAR(30), modifiedon DATETIME);
CREATE TABLE salesdetail (salesdetailid NUMERIC(16), salesid NUMERIC(16), item NUMERIC(16), altitem NUMERIC(16), qty NUMERIC(10,2), note TEXT);
CREATE TABLE items (itemsid NUMERIC(16), itemname VARCHAR(40));
INSERT INTO items VALUES (1, 'Apple'), (2, 'Banana');
INSERT INTO sales VALUES (101, 'sale', 'S-1', '2024-03-05', NULL, 0, 'F', NULL, 'admin', '2024-03-05', 'admin', '2024-03-06 10:00:00');
INSERT INTO sales VALUES (102, 'sale', 'O''Neil', '2024-03-01', NULL, 0, 'F', NULL, 'admin', '2024-03-01', 'admin', '2024-03-05 10:00:00');
INSERT INTO sales VALUES (103, 'sale', 'back\\slash', '2024-02-01', NULL, 0, 'F', NULL, 'admin', '2024-02-01', 'admin', '2024-02-01 10:00:00');
INSERT INTO sales VALUES (104, 'other', 'S-1', '2024-03-05', NULL, 0, 'F', NULL, 'admin', '2024-03-05', 'admin', '2024-03-07 10:00:00');
INSERT INTO salesdetail VALUES (201, 101, 1, 2, 5, 'first'), (202, 102, 2, 1, 12, NULL), (203, 103, 1, NULL, 1, 'third');
