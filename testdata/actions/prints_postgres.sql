-- Print definitions, print jobs, users and message tables of the print runner and the mail, message and attachment tasks (PostgreSQL).
CREATE TABLE msgs1 (msgno NUMERIC(10), msgtime TIMESTAMP, msg VARCHAR(500), msgfrom VARCHAR(30), msgto VARCHAR(30), sname VARCHAR(15), recordid VARCHAR(20), readflag VARCHAR(1));
CREATE TABLE msgs2 (msgno NUMERIC(10), msgtime TIMESTAMP, msg VARCHAR(500), msgfrom VARCHAR(30), msgto VARCHAR(30), sname VARCHAR(15), recordid VARCHAR(20), readflag VARCHAR(1));
CREATE TABLE printrows (code VARCHAR(20), region VARCHAR(20), amount NUMERIC(12,2), source VARCHAR(1));
CREATE TABLE sorderattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template BYTEA, blobno NUMERIC(3));
