-- The mail operations' tables beside the action service's fixtures: report and list-view definitions, PDF layouts, print forms, report-template links, the order form's attachments, users with their mail logins and the signed documents (PostgreSQL).
CREATE TABLE fsordattach (recordid VARCHAR(30), recid VARCHAR(100), filename VARCHAR(100), template BYTEA, blobno NUMERIC(3));
