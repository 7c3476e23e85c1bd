-- The form catalogue as the provider stores it, in place of the session tests' plain one.
DROP TABLE tstructs;
DROP TABLE qvpflds;
CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props BYTEA, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1), runtimemod VARCHAR(10), runtimetstruct VARCHAR(10));
