-- The print tables of the action service's document operations: print forms, their templates, PDF layouts, report names.
CREATE TABLE printprops (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), printdoctype VARCHAR(10), template LONGBLOB, blobno NUMERIC(3));
CREATE TABLE pdfprops (transid VARCHAR(10), name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3));
CREATE TABLE quvexreports (caption VARCHAR(60));
CREATE TABLE iviews (name VARCHAR(30), caption VARCHAR(60), props LONGBLOB, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1), runtimemod VARCHAR(10), runtimetstruct VARCHAR(10)) DEFAULT CHARSET=utf8mb4;
