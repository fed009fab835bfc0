CREATE TABLE t (id INT, s VARCHAR(100));
INSERT INTO t VALUES (1, 'semi;colon'), (2, "double;quoted");
INSERT INTO t VALUES (3, 'it\'s; \"x\"'), (4, 'it''s;'), (5, "say ""hi"";");
INSERT INTO t VALUES (6, 'back\\'), (7, '-- not a comment;'), (8, '# nor this;'), (9, '/* nor; this */');
CREATE TABLE `odd;name` (`a;b` INT);
INSERT INTO `odd;name` VALUES (10);
INSERT INTO t SELECT `a;b`, 'from `odd;name`' FROM `odd;name`;
