-- The tables the session object reads and writes (PostgreSQL), loaded after the platform script.
CREATE TABLE qvpflds (tstruct VARCHAR(16), fname VARCHAR(30), datatype VARCHAR(1));
-- The call log as it was before its connect-time column: a case adds it.
ALTER TABLE qvmwslog DROP COLUMN db_conntime;
