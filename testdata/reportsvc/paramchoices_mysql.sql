-- Rows of the parameter-choice tests: a null first column, a quote, mixed
-- letter case and non-ASCII names.
CREATE TABLE choicecity (city VARCHAR(30), country VARCHAR(20), pop NUMERIC(10), alt VARCHAR(20));
INSERT INTO choicecity VALUES ('Zürich', 'CH', 400, 'CH');
INSERT INTO choicecity VALUES ('Basel', 'CH', 170, 'CH');
INSERT INTO choicecity VALUES (NULL, 'CH', 200, 'CH');
INSERT INTO choicecity VALUES ('Bern', 'CH', 130, 'CH');
INSERT INTO choicecity VALUES ('xABy', 'CH', 5, 'XX');
INSERT INTO choicecity VALUES ('O''Hare', 'US', 12, 'US');
INSERT INTO choicecity VALUES ('München', 'DE', 1500, 'DE');
