-- qvpages before the page order moved into its columns.
DROP TABLE qvpages;
CREATE TABLE qvpages (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), img VARCHAR(50), visible CHAR(1), ordno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
