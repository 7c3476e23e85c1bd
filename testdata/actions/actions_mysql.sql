-- Tables the action engine's copy and post tasks write into (MySQL and MariaDB).
CREATE TABLE copya (copyaid NUMERIC(15), code VARCHAR(20), qty NUMERIC(12,3), made DATE, note VARCHAR(60));
CREATE TABLE copyb (copybid NUMERIC(15), code VARCHAR(20), amount NUMERIC(14,2));
CREATE TABLE posttab (posttabid NUMERIC(15), code VARCHAR(20), qty NUMERIC(12,3), made DATE, note VARCHAR(60));
CREATE TABLE postnoid (code VARCHAR(20), qty NUMERIC(12,3));
