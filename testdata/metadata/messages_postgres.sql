-- The message tables as the upgrade step makes them, with an older message
-- whose user names are stored with capitals.
INSERT INTO qvmessage (MSGID, GROUPID, FROMWHOM, TOWHOM, FROMSTATUS, TOSTATUS, UPDDATETIME, READSTATUS, MESSAGE, TOWHOMS) VALUES (900000000000007, 0, 'CARL', 'ANNA', 0, 0, '01/01/2020 10:00:00', 0, 'Old INVOICE note', NULL);
