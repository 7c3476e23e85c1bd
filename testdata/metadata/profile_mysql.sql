-- The profile tables as the upgrade step makes them.
CREATE TABLE qvuserprofile (username VARCHAR(50), userprofile LONGTEXT, blobno NUMERIC(3));
CREATE TABLE qvuserprofileimage (username VARCHAR(50), userimage LONGBLOB, blobno NUMERIC(3));
