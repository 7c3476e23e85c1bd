-- Attachment, image, print, language, user and design tables of the second half of the provider tests.
CREATE TABLE salesattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template BYTEA, blobno NUMERIC(3));
CREATE TABLE salesphoto (recordid NUMERIC(16), blobno NUMERIC(3), ftype VARCHAR(10), img BYTEA);
CREATE TABLE salesgallery (recordid NUMERIC(16), blobno NUMERIC(3), filename VARCHAR(100), img BYTEA);
CREATE TABLE sales_image (recordid VARCHAR(30), filename VARCHAR(100), img BYTEA, blobno NUMERIC(3));
