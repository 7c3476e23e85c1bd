-- Tables of the expression engine's SQL-function tests.
CREATE TABLE cust (id NUMERIC(10), code VARCHAR(20), name VARCHAR(40));
INSERT INTO cust VALUES (7, 'ACME', 'Acme Ltd'), (8, 'BETA', 'Beta plc'), (9, 'GAMMA', 'Gamma & Co');
CREATE TABLE item (code VARCHAR(10), qty NUMERIC(10,2), dt DATE);
INSERT INTO item VALUES ('A', 10, '2024-04-01'), ('B', 5, '2024-04-02'), ('C', 2.5, NULL);
CREATE UNIQUE INDEX sequence_key ON sequence (transtype, fieldname, prefix);
CREATE TABLE inv (invid NUMERIC(16), docno VARCHAR(30), refno VARCHAR(30));
CREATE TABLE sales (salesid NUMERIC(16), docno VARCHAR(20), amount NUMERIC(12,2), remarks VARCHAR(40));
INSERT INTO sales VALUES (1, 'A1', 10, 'old');
CREATE TABLE depstab (varname VARCHAR(20), expr VARCHAR(60), deps VARCHAR(60), dirty VARCHAR(1));
INSERT INTO depstab VALUES ('a', 'b + c', NULL, 't'), ('b', 'c', NULL, 'T'), ('c', NULL, NULL, 't');
CREATE TABLE stmts (ordno NUMERIC(3), stmt VARCHAR(200));
