CREATE TABLE t (id INT,
 s VARCHAR(100));
INSERT INTO t
VALUES
(1,
'multi
line'),
(2, 'b');
INSERT INTO t VALUES (3, 'no delimiter at the end')