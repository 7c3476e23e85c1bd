-- The tables of the logins, session keys, advanced configuration and widgets (PostgreSQL), loaded after the session script.
CREATE TABLE extpw (username VARCHAR(50), secret VARCHAR(50));
CREATE TABLE pagewidgets (widget_type VARCHAR(20), widget_id VARCHAR(20), target VARCHAR(50), content TEXT);
CREATE TABLE items (code VARCHAR(20), note VARCHAR(50), qty NUMERIC(10,2));
CREATE FUNCTION qvmem_region(u VARCHAR) RETURNS TEXT AS $$ SELECT '[{"regionc":"north-' || u || '","limitn":"7"}]' $$ LANGUAGE sql;
