-- Orders of the list-view tests (MariaDB).
CREATE TABLE lvcust (lvcustid NUMERIC(15) PRIMARY KEY, custname VARCHAR(40));
CREATE TABLE lvorders (lvordersid NUMERIC(15) PRIMARY KEY, lvcustid NUMERIC(15), status VARCHAR(20) COLLATE utf8mb4_bin, amt NUMERIC(12,2), odate DATE, app_desc NUMERIC(3));
INSERT INTO lvcust VALUES (1, 'Acme Tools'), (2, 'Beta Ltd'), (3, 'Gamma ACME');
INSERT INTO lvorders VALUES (11, 1, 'Open', 100, DATE '2024-04-01', 1), (12, 1, 'Closed', 250.5, DATE '2024-05-10', 0), (13, 2, 'Open', 75, DATE '2024-03-15', 5), (14, 3, 'open', 300, DATE '2024-06-20', 1);
