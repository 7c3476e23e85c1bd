-- Memory-load functions of the order forms: one of the client's data value (its length)
-- and of a global variable, one that gives nothing, one constant (a function without
-- parameters is configured with its parentheses); and one row that runs
-- at login only.
CREATE TABLE qvpdef_qvvars (db_function VARCHAR(100), db_function_params VARCHAR(250), forms_transid VARCHAR(250), reports_transid VARCHAR(250), event_onlogin VARCHAR(1), event_onformload VARCHAR(1), event_onreportload VARCHAR(1));
CREATE FUNCTION fsvars_a(p_docno VARCHAR(200), p_region VARCHAR(200)) RETURNS TEXT DETERMINISTIC RETURN CONCAT('[{"lenn":"', CHAR_LENGTH(p_docno), '","regionc":"', COALESCE(p_region, ''), '"}]');
CREATE FUNCTION fsvars_none() RETURNS TEXT DETERMINISTIC RETURN NULL;
CREATE FUNCTION fsvars_b() RETURNS TEXT DETERMINISTIC RETURN '[{"limitn":"5"}]';
INSERT INTO qvpdef_qvvars VALUES ('fsvars_a', 'docno,region', 'fdord,fsord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars VALUES ('fsvars_none()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars VALUES ('fsvars_b()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars VALUES ('fsvars_b', '', 'fdord', '', 'T', 'F', 'F');
