CREATE TABLE qvuserspwdpolicy (username VARCHAR(50), pwdchange VARCHAR(1), pwdchangedate DATETIME, prevpwds LONGTEXT);
INSERT INTO qvuserspwdpolicy VALUES ('alice', 'N', NULL, 'aa11,BB22,cc33'), ('bob', 'N', NULL, ',p1,p2,,p3'), ('carol', 'N', NULL, 'q1,q2,q3,q4,q5');
