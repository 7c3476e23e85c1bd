-- Attachment, image, print, language, user and design tables of the second half of the provider tests.
CREATE TABLE salesattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template LONGBLOB, blobno NUMERIC(3));
CREATE TABLE salesphoto (recordid NUMERIC(16), blobno NUMERIC(3), ftype VARCHAR(10), img LONGBLOB);
CREATE TABLE salesgallery (recordid NUMERIC(16), blobno NUMERIC(3), filename VARCHAR(100), img LONGBLOB);
CREATE TABLE sales_image (recordid VARCHAR(30), filename VARCHAR(100), img LONGBLOB, blobno NUMERIC(3));
