-- The mail operations' tables beside the action service's fixtures: report and list-view definitions, PDF layouts, print forms, report-template links, the order form's attachments, users with their mail logins and the signed documents (MariaDB).
CREATE TABLE iviews (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE lviews (name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3), username VARCHAR(30), transid VARCHAR(10), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE pdfprops (transid VARCHAR(10), name VARCHAR(30), caption VARCHAR(60), props LONGTEXT, blobno NUMERIC(3)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE prints (name VARCHAR(30), caption VARCHAR(60), sname VARCHAR(10), printdoctype VARCHAR(10), template LONGBLOB, blobno NUMERIC(3)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE qvfastlink (transid VARCHAR(10), caption VARCHAR(60), output VARCHAR(10)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE fsordattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template LONGBLOB, blobno NUMERIC(3)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE qvusers (username VARCHAR(50), password VARCHAR(100), email VARCHAR(100)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE QvDSignTrans (STransId VARCHAR(30), DocDate DATETIME, DocumentName VARCHAR(100), UserName VARCHAR(30), OrdNo NUMERIC(3), Status NUMERIC(2), DocType VARCHAR(30), QvpMailId VARCHAR(30), MailId VARCHAR(60), MobileNo VARCHAR(20), SendMail VARCHAR(1), SendSMS VARCHAR(1), MailStatus NUMERIC(2), SMSStatus NUMERIC(2)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE QvDSignMail (QvpMailId VARCHAR(30), Subject VARCHAR(100), MailContent TEXT, SMSContent VARCHAR(200)) DEFAULT CHARSET=utf8mb4;
