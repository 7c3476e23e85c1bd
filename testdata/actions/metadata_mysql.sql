-- Designer tables in the shape a metadata document describes, and one table
-- the catalogue does not describe (MariaDB).
CREATE TABLE qvp_cards (cardid NUMERIC(16) NOT NULL, caption VARCHAR(60) DEFAULT 'none', qty NUMERIC(10,2) DEFAULT 0, notes TEXT, createdon DATE, pic BLOB, CONSTRAINT PRIMARY KEY (cardid)) ENGINE=InnoDB;
CREATE TABLE qvpdef_jobs (jobid NUMERIC(16) NOT NULL, cardid NUMERIC(16), jobname VARCHAR(30) NOT NULL, seq NUMERIC(5,0), descr VARCHAR(20), PRIMARY KEY (jobid), CONSTRAINT qvpdef_jobs_uq UNIQUE (jobname, seq), CONSTRAINT qvpdef_jobs_fk FOREIGN KEY (cardid) REFERENCES qvp_cards(cardid)) ENGINE=InnoDB;
CREATE TABLE emaildef (emaildefid NUMERIC(16), subject VARCHAR(100)) ENGINE=InnoDB;
CREATE TABLE notdesigner (x VARCHAR(5)) ENGINE=InnoDB;
