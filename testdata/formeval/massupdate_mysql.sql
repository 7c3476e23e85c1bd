-- The change list and field table of the mass update, and the stored form definitions.
CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props LONGBLOB, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1), runtimemod VARCHAR(10), runtimetstruct VARCHAR(10));
CREATE TABLE Qvp_AppMgr (tstruct VARCHAR(30), fname VARCHAR(30));
CREATE TABLE QvpFlds (tstruct VARCHAR(30), fname VARCHAR(30), caption VARCHAR(60), expression VARCHAR(200), valexpr VARCHAR(200), fldsql LONGTEXT, srcfld VARCHAR(30), readonly CHAR(1), hidden CHAR(1));
