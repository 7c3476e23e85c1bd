-- The design tables that the definition operations copy into the application database.
-- The copy of a form's designer rows names its columns unquoted: the reserved key column stays out.
ALTER TABLE QvToolBar DROP COLUMN `key`;
