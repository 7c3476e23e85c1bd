-- The designer tables the design-time checks read: the stored forms, the field list of the invoice form (vform) as the form designer keeps it, a fill grid, its frames and a toolbar button.
CREATE TABLE VW_FIELD_INFORMATIONS (TRANSID VARCHAR(30), NAME VARCHAR(30), DATATYPE VARCHAR(20), FLDORDNO DECIMAL(5), EXPRESSION VARCHAR(200)) DEFAULT CHARSET=utf8mb4;
CREATE TABLE V_FILLGRID (STRANSID VARCHAR(30), NAME VARCHAR(30), SQL_EDITOR_SQL VARCHAR(400), SOURCEDC VARCHAR(10), MAPPINGDETAILS VARCHAR(200)) DEFAULT CHARSET=utf8mb4;
INSERT INTO VW_FIELD_INFORMATIONS VALUES ('vform', 'docno', 'Character', 1, ''), ('vform', 'docdate', 'Date/Time', 2, ''), ('vform', 'basic', 'Numeric', 7, ''), ('vform', 'total', 'Numeric', 9, 'basic * 2'), ('vform', 'memo', 'Text', 10, ''), ('vform', 'pic', 'Image', 11, '');
INSERT INTO V_FILLGRID VALUES ('vform', 'fgtax', 'select taxcode, rate from taxes where rate > {basic}', '', 'ltaxcode,taxcode$lrate,rate'), ('vform', 'fgcopy', '', 'dc2', 'item,item$qty,qty');
INSERT INTO QVPDEF_DC (STRANSID, NAME) VALUES ('vform', 'dc1'), ('vform', 'dc2');
INSERT INTO QVTOOLBAR (STYPE, NAME, TITLE) VALUES ('tstruct', 'vform', 'Save'), ('iview', 'vform', 'Print');
