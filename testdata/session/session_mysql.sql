-- The tables the session object reads and writes (MySQL and MariaDB), loaded after the platform script.
-- The call log as it was before its connect-time column: a case adds it.
ALTER TABLE qvmwslog DROP COLUMN db_conntime;
