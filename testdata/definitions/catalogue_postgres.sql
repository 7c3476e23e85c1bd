-- The form catalogue as the provider stores it, in place of the session tests' plain one.
DROP TABLE qvpflds;
