-- The platform tables the database manager reads and writes (PostgreSQL).
CREATE SEQUENCE connectno INCREMENT BY 1 MINVALUE 1 MAXVALUE 9999 START WITH 1 CYCLE;
CREATE TABLE CONNECTINFO (CONNECTNO NUMERIC(4), LASTUPDATED TIMESTAMP, LASTNUMBER NUMERIC(9), ACTIVE CHAR(1));
CREATE TABLE qverrorlog (username VARCHAR(15), eventdate TIMESTAMP, sname VARCHAR(15), actname VARCHAR(15), errormsg VARCHAR(250), PRIMARY KEY (username, eventdate));
CREATE TABLE qvconstraints (constraint_name VARCHAR(30) UNIQUE, msg VARCHAR(200));
CREATE TABLE qvprops (name VARCHAR(15), caption VARCHAR(50), props TEXT, blobno NUMERIC(3), updatedon VARCHAR(25), readonly VARCHAR(1), updusername VARCHAR(25), maxlogintry NUMERIC(2), PRIMARY KEY (name, blobno));
CREATE TABLE QvRequest (RequestID VARCHAR(40), SourceFrom VARCHAR(100), SourceMachineIP VARCHAR(50), RequestString TEXT, Headers TEXT, Params TEXT, Authz TEXT, Host VARCHAR(255), URL TEXT, RequestMethod VARCHAR(10), AdditionalDetails TEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), requestReceivedTime TIMESTAMP, Endpoint VARCHAR(255), APIName VARCHAR(100), ResponseHeader TEXT, UserName VARCHAR(50), ServerTime TIMESTAMP);
CREATE TABLE QvResponse (ResponseID VARCHAR(40), RequestID VARCHAR(40), StatusCode NUMERIC(4), ResponseString TEXT, ContentType VARCHAR(100), ContentLength NUMERIC(15), Headers TEXT, ExecutionTime NUMERIC(15), ErrorDetails TEXT, Endpoint VARCHAR(255), RequestMethod VARCHAR(10), UserName VARCHAR(50), ServerTime TIMESTAMP);
