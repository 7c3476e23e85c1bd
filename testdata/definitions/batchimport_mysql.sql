-- The tables a batch import of definition files writes besides the provider's (MySQL and MariaDB).
CREATE TABLE printprops (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
DROP TABLE prints;
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), printdoctype VARCHAR(10), template LONGBLOB, blobno NUMERIC(3));
CREATE TABLE pdfprops (transid VARCHAR(10), name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE zoririzavade (caption VARCHAR(50), design LONGBLOB, blobno NUMERIC(3));
CREATE TABLE qvfastlink (transid VARCHAR(15), caption VARCHAR(50), output VARCHAR(50), efont VARCHAR(1));
CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60), usergroup VARCHAR(30), groupno NUMERIC(3));
