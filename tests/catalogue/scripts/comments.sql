-- a comment; with a semicolon
# another; one
/* a block; comment
   over lines; */
CREATE TABLE t (id INT, s VARCHAR(100)); -- after a statement;
INSERT INTO t VALUES (1, 'a') /* inside; */ , (2, 'b') -- trailing; comment
, (3, 'c') # hash; comment
;
INSERT INTO t VALUES (4--1, 'minus minus');
INSERT INTO t VALUES (5, 'x')/**/;
;;
/* only a comment */ ;
-- the last line is a comment without a line break; SELECT 1