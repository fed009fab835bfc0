DROP TABLE IF EXISTS libbook;
CREATE TABLE libbook (BookId int);
INSERT INTO libbook VALUES (1);
