-- The change list and field table of the mass update, and the stored form definitions.
CREATE TABLE QvpFlds (tstruct VARCHAR(30), fname VARCHAR(30), caption VARCHAR(60), expression VARCHAR(200), valexpr VARCHAR(200), fldsql LONGTEXT, srcfld VARCHAR(30), readonly CHAR(1), hidden CHAR(1));
