-- What the handlers of actions and scripts on forms read beside the order form: the report
-- designer's parameter rows.
CREATE TABLE dwb_iviewparams (dwb_iviewparamsid DECIMAL(15), iname VARCHAR(30), pname VARCHAR(30), dtype VARCHAR(1), scripttext TEXT) DEFAULT CHARSET=utf8mb4;
