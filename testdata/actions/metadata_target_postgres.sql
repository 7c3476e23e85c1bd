-- The designer tables of metadata_postgres.sql as an older project holds
-- them: every column property, a column, a table and keys differ.
ALTER TABLE qvp_cards ALTER COLUMN caption TYPE VARCHAR(30);
ALTER TABLE qvp_cards ALTER COLUMN qty TYPE NUMERIC(8,2);
ALTER TABLE qvp_cards ALTER COLUMN notes TYPE VARCHAR(10);
ALTER TABLE qvp_cards DROP COLUMN pic;
ALTER TABLE qvpdef_jobs ADD CONSTRAINT qvpdef_jobs_pk PRIMARY KEY (jobid);
ALTER TABLE qvpdef_jobs ADD CONSTRAINT qvpdef_jobs_uq UNIQUE (jobname);
ALTER TABLE qvpdef_jobs ADD CONSTRAINT qvpdef_jobs_old UNIQUE (descr);
INSERT INTO qvp_cards (cardid, caption, qty, notes) VALUES (1, 'kept', 2.5, 'note');
