-- The profile tables as the upgrade step makes them.
CREATE TABLE qvuserprofile (username VARCHAR(50), userprofile TEXT, blobno NUMERIC(3));
CREATE TABLE qvuserprofileimage (username VARCHAR(50), userimage BYTEA, blobno NUMERIC(3));
