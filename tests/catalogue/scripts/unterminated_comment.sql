CREATE TABLE t (id INT, s VARCHAR(100));
INSERT INTO t VALUES (1, 'ok');
/* a comment that never ends;
INSERT INTO t VALUES (2, 'lost');
