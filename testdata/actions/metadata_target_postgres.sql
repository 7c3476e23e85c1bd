-- The designer tables of metadata_postgres.sql as an older project holds
-- them: every column property, a column, a table and keys differ.
CREATE TABLE qvp_cards (cardid NUMERIC(16), caption VARCHAR(30) DEFAULT 'old', qty NUMERIC(8,2) DEFAULT 1, notes VARCHAR(10), createdon DATE, obsolete VARCHAR(5));
CREATE TABLE qvpdef_jobs (jobid NUMERIC(16) NOT NULL, cardid NUMERIC(16), jobname VARCHAR(30), seq NUMERIC(5,0), descr VARCHAR(20), CONSTRAINT qvpdef_jobs_pk PRIMARY KEY (jobid), CONSTRAINT qvpdef_jobs_uq UNIQUE (jobname), CONSTRAINT qvpdef_jobs_old UNIQUE (descr));
INSERT INTO qvp_cards (cardid, caption, qty, notes) VALUES (1, 'kept', 2.5, 'note');
