-- The design tables that the definition operations copy into the application database.
CREATE TABLE qvpages (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE qvtoolbar (stype VARCHAR(20), name VARCHAR(30), title VARCHAR(60)) DEFAULT CHARSET=utf8mb4;
