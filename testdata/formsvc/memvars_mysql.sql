-- Memory-load functions of the order forms: one of the client's data value (its length)
-- and of a global variable, one that gives nothing, one constant (a function without
-- parameters is configured with its parentheses); and one row that runs
-- at login only.
CREATE FUNCTION fsvars_a(p_docno VARCHAR(200), p_region VARCHAR(200)) RETURNS TEXT DETERMINISTIC RETURN CONCAT('[{"lenn":"', CHAR_LENGTH(p_docno), '","regionc":"', COALESCE(p_region, ''), '"}]');
CREATE FUNCTION fsvars_none() RETURNS TEXT DETERMINISTIC RETURN NULL;
CREATE FUNCTION fsvars_b() RETURNS TEXT DETERMINISTIC RETURN '[{"limitn":"5"}]';
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_a', 'docno,region', 'fdord,fsord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_none()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_b()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_b', '', 'fdord', '', 'T', 'F', 'F');
