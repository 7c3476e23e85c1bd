-- Image tables of the gallery form, mail jobs and registered mobile devices of the mail, push and image tests (MariaDB).
CREATE TABLE galphoto (RecordId NUMERIC(15), FileName VARCHAR(100), Ftype VARCHAR(10), img LONGBLOB, blobno NUMERIC(3));
CREATE TABLE galdc2_image (RecordId NUMERIC(15), FileName VARCHAR(100), Ftype VARCHAR(10), img LONGBLOB, blobno NUMERIC(3));
