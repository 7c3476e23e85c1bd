-- Definition, access, lock and process tables of the metadata provider tests.
CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props BYTEA, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1), runtimemod VARCHAR(10), runtimetstruct VARCHAR(10));
CREATE TABLE iviews (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE shortdefs (name VARCHAR(30), caption VARCHAR(5), props TEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE lviews (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), username VARCHAR(30), transid VARCHAR(10), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30));
CREATE TABLE qvpages (name VARCHAR(30), caption VARCHAR(60), props TEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), type VARCHAR(1), parent VARCHAR(30), img VARCHAR(30), visible VARCHAR(1), pagetype VARCHAR(30), icon VARCHAR(30), ordno NUMERIC(5), levelno NUMERIC(3));
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), blobno NUMERIC(3));
CREATE TABLE qvuseraccess (rname VARCHAR(30), sname VARCHAR(30), stype VARCHAR(1), props TEXT, blobno NUMERIC(3));
CREATE TABLE qvtranscontrol (username VARCHAR(30), sessionid VARCHAR(60), transid VARCHAR(10), recordid NUMERIC(16), loadedon TIMESTAMP);
CREATE TABLE Qvp_TransCheck (sessionid VARCHAR(60));
CREATE TABLE QvProcessDef (transid VARCHAR(10), active VARCHAR(1), tasktype VARCHAR(10), processname VARCHAR(30), taskname VARCHAR(30));
CREATE TABLE QvprocessDefV2 (transid VARCHAR(10), active VARCHAR(1), tasktype VARCHAR(10), processname VARCHAR(30), taskname VARCHAR(30));
CREATE TABLE qvpdef_peg_processmaster (caption VARCHAR(30), powner VARCHAR(30), pownerflg VARCHAR(1), amendment VARCHAR(1));
