-- Print definitions, print jobs, users and message tables of the print runner and the mail, message and attachment tasks (MySQL and MariaDB).
CREATE TABLE printprops (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
DROP TABLE prints;
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), printdoctype VARCHAR(10), template LONGBLOB, blobno NUMERIC(3));
CREATE TABLE pdfprops (transid VARCHAR(10), name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3));
CREATE TABLE quvexreports (caption VARCHAR(60));
CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60), usergroup VARCHAR(30), groupno NUMERIC(3));
CREATE TABLE msgs1 (msgno NUMERIC(10), msgtime DATETIME, msg VARCHAR(500), msgfrom VARCHAR(30), msgto VARCHAR(30), sname VARCHAR(15), recordid VARCHAR(20), readflag VARCHAR(1));
CREATE TABLE msgs2 (msgno NUMERIC(10), msgtime DATETIME, msg VARCHAR(500), msgfrom VARCHAR(30), msgto VARCHAR(30), sname VARCHAR(15), recordid VARCHAR(20), readflag VARCHAR(1));
CREATE TABLE QvPrinting (Transid VARCHAR(10), Recordid NUMERIC(15), Printfilename VARCHAR(250), Filepath VARCHAR(100), Filename VARCHAR(100), Status VARCHAR(100), Source VARCHAR(1), enddatetime DATETIME);
CREATE TABLE qvprintjobs (jobname VARCHAR(30), iviewname VARCHAR(30), printfilename VARCHAR(250));
CREATE TABLE printrows (code VARCHAR(20), region VARCHAR(20), amount NUMERIC(12,2), source VARCHAR(1));
CREATE TABLE sorderattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template LONGBLOB, blobno NUMERIC(3));
