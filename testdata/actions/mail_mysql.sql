-- Image tables of the gallery form, mail jobs and registered mobile devices of the mail, push and image tests (MariaDB).
CREATE TABLE galphoto (RecordId NUMERIC(15), FileName VARCHAR(100), Ftype VARCHAR(10), img LONGBLOB, blobno NUMERIC(3));
CREATE TABLE galdc2_image (RecordId NUMERIC(15), FileName VARCHAR(100), Ftype VARCHAR(10), img LONGBLOB, blobno NUMERIC(3));
CREATE TABLE qvp_mailjobs (jobid NUMERIC(10), transid VARCHAR(10), recordid VARCHAR(20), iviewname VARCHAR(30), mailfrom VARCHAR(30), mailto VARCHAR(200), mailcc VARCHAR(200), subject VARCHAR(200), body TEXT, attachments VARCHAR(200), status NUMERIC(2), ERRORMESSAGE VARCHAR(500), senton DATETIME);
CREATE TABLE qv_mobilenotify (username VARCHAR(30), projectname VARCHAR(30), firebase_id VARCHAR(100));
