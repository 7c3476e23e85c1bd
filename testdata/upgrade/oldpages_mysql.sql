-- qvpages before the page order moved into its columns.
ALTER TABLE qvpages DROP COLUMN IF EXISTS type;
ALTER TABLE qvpages DROP COLUMN IF EXISTS parent;
ALTER TABLE qvpages MODIFY img VARCHAR(50);
ALTER TABLE qvpages MODIFY visible CHAR(1);
ALTER TABLE qvpages DROP COLUMN IF EXISTS pagetype;
ALTER TABLE qvpages DROP COLUMN IF EXISTS icon;
ALTER TABLE qvpages MODIFY ordno NUMERIC(3);
ALTER TABLE qvpages DROP COLUMN IF EXISTS levelno;
ALTER TABLE qvpages DROP COLUMN IF EXISTS olens;
ALTER TABLE qvpages DROP COLUMN IF EXISTS category;
ALTER TABLE qvpages DROP COLUMN IF EXISTS websubtype;
