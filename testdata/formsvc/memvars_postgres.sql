-- Memory-load functions of the order forms: one of the client's data value (its length)
-- and of a global variable, one that gives nothing, one constant (a function without
-- parameters is configured with its parentheses); and one row that runs
-- at login only.
CREATE FUNCTION fsvars_a(p_docno VARCHAR, p_region VARCHAR) RETURNS TEXT AS $$ SELECT '[{"lenn":"' || length(p_docno) || '","regionc":"' || coalesce(p_region, '') || '"}]' $$ LANGUAGE sql;
CREATE FUNCTION fsvars_none() RETURNS TEXT AS $$ SELECT CAST(NULL AS TEXT) $$ LANGUAGE sql;
CREATE FUNCTION fsvars_b() RETURNS TEXT AS $$ SELECT '[{"limitn":"5"}]' $$ LANGUAGE sql;
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_a', 'docno,region', 'fdord,fsord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_none()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_b()', '', 'fdord', '', 'F', 'T', 'F');
INSERT INTO qvpdef_qvvars (db_function, db_function_params, forms_transid, reports_transid, event_onlogin, event_onformload, event_onreportload) VALUES ('fsvars_b', '', 'fdord', '', 'T', 'F', 'F');
