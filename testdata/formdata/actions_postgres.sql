-- What the handlers of actions and scripts on forms read beside the order form: the report
-- designer's parameter rows.
CREATE TABLE dwb_iviewparams (dwb_iviewparamsid NUMERIC(15), iname VARCHAR(30), pname VARCHAR(30), dtype VARCHAR(1), scripttext TEXT);
-- The signature chain of printed documents: signers per form and print document, the rows
-- of sent documents, the mail templates, the outgoing SMS queue and the users' addresses.
CREATE TABLE QvDSignConfig (STransId VARCHAR(30), PrintDocName VARCHAR(60), DocType VARCHAR(30), OrdNo NUMERIC(3), UserName VARCHAR(30), DocNameField VARCHAR(30), SendMail VARCHAR(1), MailId VARCHAR(60), SendSMS VARCHAR(1), MobileNo VARCHAR(20), QvpMailId VARCHAR(30));
CREATE TABLE QvDSignTrans (STransId VARCHAR(30), DocDate TIMESTAMP, DocumentName VARCHAR(100), UserName VARCHAR(30), OrdNo NUMERIC(3), Status NUMERIC(2), DocType VARCHAR(30), QvpMailId VARCHAR(30), MailId VARCHAR(60), MobileNo VARCHAR(20), SendMail VARCHAR(1), SendSMS VARCHAR(1), MailStatus NUMERIC(2), SMSStatus NUMERIC(2));
CREATE TABLE QvDSignMail (QvpMailId VARCHAR(30), Subject VARCHAR(100), MailContent TEXT, SMSContent VARCHAR(200));
CREATE TABLE QvSMS (recordid NUMERIC(15), mobileno VARCHAR(20), msg VARCHAR(200), status NUMERIC(2));
CREATE TABLE qvusers (username VARCHAR(30), email VARCHAR(60));
