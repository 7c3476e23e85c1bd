-- Tables of the database-access tests (PostgreSQL).
CREATE TABLE memos (name VARCHAR(20), blobno NUMERIC(3), caption VARCHAR(30), body TEXT, pic BYTEA);
CREATE TABLE items (itemsid NUMERIC(15) PRIMARY KEY, code VARCHAR(20) CONSTRAINT items_code_uk UNIQUE, qty NUMERIC(12,3), made TIMESTAMP);
