-- Definition, access, lock and process tables of the metadata provider tests.
CREATE TABLE shortdefs (name VARCHAR(30), caption VARCHAR(5), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
