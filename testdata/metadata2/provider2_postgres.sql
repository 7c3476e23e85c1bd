-- Attachment, image, print, language, user and design tables of the second half of the provider tests.
CREATE TABLE salesattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template BYTEA, blobno NUMERIC(3));
CREATE TABLE salesphoto (recordid NUMERIC(16), blobno NUMERIC(3), ftype VARCHAR(10), img BYTEA);
CREATE TABLE salesgallery (recordid NUMERIC(16), blobno NUMERIC(3), filename VARCHAR(100), img BYTEA);
CREATE TABLE sales_image (recordid VARCHAR(30), filename VARCHAR(100), img BYTEA, blobno NUMERIC(3));
DROP TABLE prints;
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), printdoctype VARCHAR(10), template BYTEA, blobno NUMERIC(3));
CREATE TABLE printprops (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE pdfprops (transid VARCHAR(10), name VARCHAR(30), caption VARCHAR(60));
CREATE TABLE qvfastlink (transid VARCHAR(10), caption VARCHAR(60), output VARCHAR(10));
CREATE TABLE quvexreports (caption VARCHAR(60));
CREATE TABLE qvlanguage (sname VARCHAR(30), dispname VARCHAR(30), compname VARCHAR(30), compcaption VARCHAR(60), comphint VARCHAR(60), fontname VARCHAR(30), fontsize NUMERIC(3));
CREATE TABLE qvlangsource (langname VARCHAR(30), fontcharset VARCHAR(10), fontname VARCHAR(30), fontsize NUMERIC(3));
CREATE TABLE QVPDEF_LANGUAGE (language VARCHAR(30), fontcharset VARCHAR(10), fontname VARCHAR(30), fontsize NUMERIC(3));
CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60));
CREATE TABLE qvpdef_tstruct (qvpdef_tstructid NUMERIC(16), name VARCHAR(30), caption VARCHAR(60));
CREATE TABLE qvpflds (tstruct VARCHAR(10), fname VARCHAR(30), caption VARCHAR(60));
ALTER TABLE qvpages ADD websubtype VARCHAR(20);
