-- Tables of the older platform versions that the upgrade steps convert.
CREATE TABLE images (name VARCHAR(50), img LONGTEXT, blobno NUMERIC(3), updatedon VARCHAR(50));
CREATE TABLE pdfprops (name VARCHAR(50), caption VARCHAR(50), props LONGTEXT, blobno NUMERIC(2), transid VARCHAR(5), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE qvptree (name VARCHAR(25), caption VARCHAR(25), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
ALTER TABLE prints ADD printdoctype VARCHAR(1);
CREATE TABLE qvusers (username VARCHAR(30), password VARCHAR(50), usergroup VARCHAR(30), build CHAR(1), email VARCHAR(50));
