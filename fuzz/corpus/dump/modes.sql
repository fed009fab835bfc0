SET sql_mode='ANSI,NO_BACKSLASH_ESCAPES';
SET NAMES cp1251;
CREATE TABLE "t" ("a" int, "s" enum('x','y') DEFAULT 'x' COMMENT 'c;', KEY ("a"));
INSERT IGNORE INTO t (a) VALUES (0x1F),(b'1'),(-1.5e3),(_latin1'q\');
REPLACE INTO t VALUES (1,'x');
