-- Designer tables in the shape a metadata document describes, and one table
-- the catalogue does not describe (MariaDB).
ALTER TABLE qvp_cards DROP COLUMN obsolete;
ALTER TABLE qvp_cards ADD CONSTRAINT PRIMARY KEY (cardid);
ALTER TABLE qvpdef_jobs ADD PRIMARY KEY (jobid);
ALTER TABLE qvpdef_jobs ADD CONSTRAINT qvpdef_jobs_uq UNIQUE (jobname, seq);
ALTER TABLE qvpdef_jobs ADD CONSTRAINT qvpdef_jobs_fk FOREIGN KEY (cardid) REFERENCES qvp_cards(cardid);
CREATE TABLE notdesigner (x VARCHAR(5)) ENGINE=InnoDB;
