-- The design tables that the definition operations copy into the application database.
CREATE TABLE qvpages (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3));
CREATE TABLE qvtoolbar (stype VARCHAR(20), name VARCHAR(30), title VARCHAR(60));
