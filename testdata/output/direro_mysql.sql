-- Report-template tables: templates, their links to forms (MariaDB).
CREATE TABLE zoririzavade (caption VARCHAR(50), design LONGBLOB, blobno NUMERIC(3));
CREATE TABLE qvfastlink (transid VARCHAR(15), caption VARCHAR(50), output VARCHAR(50), efont VARCHAR(1));
