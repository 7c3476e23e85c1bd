-- The rows around a report that its deletes remove besides the design and
-- report tables: scripts, print templates and saved smart views.
CREATE TABLE qvscripts (stype VARCHAR(10), sname VARCHAR(30), script VARCHAR(100));
CREATE TABLE templates (type VARCHAR(10), iviewid VARCHAR(30), name VARCHAR(30));
CREATE TABLE qvp_smartviews_config (username VARCHAR(30), ivname VARCHAR(30), viewname VARCHAR(30));
