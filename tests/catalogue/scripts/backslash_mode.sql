CREATE TABLE t (id INT, s VARCHAR(100));
SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES';
INSERT INTO t VALUES (1, 'ends in \');
INSERT INTO t VALUES (2, 'c:\dir\');
SET SESSION sql_mode = DEFAULT;
INSERT INTO t VALUES (3, 'escaped \' quote');
