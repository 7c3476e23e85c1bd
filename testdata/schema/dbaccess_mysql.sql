-- Tables of the database-access tests (MySQL and MariaDB).
CREATE TABLE memos (name VARCHAR(20), blobno NUMERIC(3), caption VARCHAR(30), body LONGTEXT, pic LONGBLOB);
CREATE TABLE items (itemsid NUMERIC(15) PRIMARY KEY, code VARCHAR(20), qty NUMERIC(12,3), made DATETIME, CONSTRAINT items_code_uk UNIQUE (code));
