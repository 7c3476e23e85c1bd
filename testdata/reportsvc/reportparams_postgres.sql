-- Dated rows for the date parameter of the parameter-form report.
CREATE TABLE visits (id NUMERIC(6), region VARCHAR(20), visited TIMESTAMP);
INSERT INTO visits VALUES (1, 'North', '2024-03-05 00:00:00');
INSERT INTO visits VALUES (2, 'Süd', '2024-03-05 14:30:00');
INSERT INTO visits VALUES (3, 'North', '2024-02-01 09:00:00');
