-- Data tables of the report engine tests.
CREATE TABLE sales (id NUMERIC(6), region VARCHAR(20), city VARCHAR(20), amount DECIMAL(12,2), note VARCHAR(40), hrs VARCHAR(10));
INSERT INTO sales VALUES (1, 'North', 'Alpha', 5, 'first', '1.45');
INSERT INTO sales VALUES (2, 'North', 'Alpha', 10, 'second', '0.30');
INSERT INTO sales VALUES (3, 'North', 'Beta', 7, 'x,y', '2.05');
INSERT INTO sales VALUES (4, 'South', 'Gamma', 1, 'fourth', '0.10');
CREATE TABLE keys_a (k VARCHAR(5), va NUMERIC(6));
INSERT INTO keys_a VALUES ('a', 1);
INSERT INTO keys_a VALUES ('b', 2);
INSERT INTO keys_a VALUES ('d', 4);
CREATE TABLE keys_b (k VARCHAR(5), vb NUMERIC(6));
INSERT INTO keys_b VALUES ('b', 20);
INSERT INTO keys_b VALUES ('c', 30);
INSERT INTO keys_b VALUES ('d', 40);
CREATE TABLE secrets (id NUMERIC(6), code VARCHAR(200));
