-- The tables of the logins, session keys, advanced configuration and widgets (MySQL and MariaDB), loaded after the session script.
ALTER TABLE QVUSERS ADD nickname VARCHAR(50), ADD mobile VARCHAR(20), ADD usertype VARCHAR(10), ADD build VARCHAR(1), ADD manage VARCHAR(1), ADD workflow VARCHAR(1), ADD isfirsttime VARCHAR(1), ADD webskin VARCHAR(20), ADD logintry NUMERIC(3), ADD pwdexpdays NUMERIC(5), ADD homepage VARCHAR(50), ADD importstruct VARCHAR(1), ADD exportstruct VARCHAR(1), ADD isuniquehybrid VARCHAR(1), ADD ipaddr VARCHAR(100), ADD isip VARCHAR(1), ADD region VARCHAR(20);
ALTER TABLE QVUSERLEVELGROUPS ADD qvusername VARCHAR(50);
CREATE TABLE qvuserspwdpolicy (username VARCHAR(50), pwdchangedate DATETIME, pwdchange VARCHAR(1));
CREATE TABLE extpw (username VARCHAR(50), secret VARCHAR(50));
CREATE TABLE qvpstructconfig (stype VARCHAR(10), structname VARCHAR(30), context VARCHAR(20), sfield VARCHAR(30), icolumn VARCHAR(30), sbutton VARCHAR(30), hlink VARCHAR(30), props VARCHAR(50), propsval VARCHAR(100), propvalue2 VARCHAR(100), userroles VARCHAR(50));
CREATE TABLE QV_WIDGET (widget_id NUMERIC(10), widget_type VARCHAR(20), sub_type VARCHAR(20), title VARCHAR(50), sqltext LONGTEXT, tabletext LONGTEXT, attributes LONGTEXT, charttype VARCHAR(20));
CREATE TABLE pagewidgets (widget_type VARCHAR(20), widget_id VARCHAR(20), target VARCHAR(50), content LONGTEXT);
CREATE TABLE iviewsql (iname VARCHAR(30), scripttext LONGTEXT);
CREATE TABLE iviewmain (iname VARCHAR(30), open_form VARCHAR(30));
CREATE TABLE iviewhyplink (iname VARCHAR(30), hypname VARCHAR(30), target VARCHAR(30));
CREATE TABLE IVIEWHYPPARVAL (iname VARCHAR(30), hypname VARCHAR(30), parval VARCHAR(30));
CREATE TABLE qvtasks (fromwhom VARCHAR(50), message LONGTEXT, upddatetime VARCHAR(20), sname VARCHAR(30), recordid NUMERIC(15), dueby DATETIME, towhom VARCHAR(50), status NUMERIC(1));
CREATE TABLE items (code VARCHAR(20), note VARCHAR(50), qty NUMERIC(10,2));
CREATE FUNCTION qvmem_region(u VARCHAR(50)) RETURNS TEXT DETERMINISTIC RETURN CONCAT('[{"regionc":"north-', u, '","limitn":"7"}]');
