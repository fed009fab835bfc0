-- The tables the host keeps in each library database. Replayed with the
-- library database as the default database; existing tables are kept.
-- Statements of the plug-in that insert without a column list rely on the
-- column order of svactual and svdownloaddata.

-- The catalogue, filled by the conversion scripts of an import.
CREATE TABLE IF NOT EXISTS svbook (
  bookid INT NOT NULL,
  filename VARCHAR(255) NOT NULL DEFAULT '',
  ext VARCHAR(16) NOT NULL DEFAULT '',
  md5 CHAR(32) NOT NULL DEFAULT '',
  title VARCHAR(512) NOT NULL DEFAULT '',
  filesize BIGINT NOT NULL DEFAULT 0,
  date_in DATETIME NULL,
  lang VARCHAR(16) NOT NULL DEFAULT '',
  PRIMARY KEY (bookid),
  KEY filename (filename),
  KEY md5 (md5),
  KEY date_in (date_in)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per author of a book.
CREATE TABLE IF NOT EXISTS svauthor (
  bookid INT NOT NULL,
  authorid INT NOT NULL,
  PRIMARY KEY (bookid, authorid),
  KEY authorid (authorid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svauthorname (
  authorid INT NOT NULL,
  firstname VARCHAR(128) NOT NULL DEFAULT '',
  middlename VARCHAR(128) NOT NULL DEFAULT '',
  lastname VARCHAR(128) NOT NULL DEFAULT '',
  nickname VARCHAR(128) NOT NULL DEFAULT '',
  fullname VARCHAR(512) NOT NULL DEFAULT '',
  PRIMARY KEY (authorid),
  KEY fullname (fullname(191))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svgenre (
  bookid INT NOT NULL,
  genreid INT NOT NULL,
  PRIMARY KEY (bookid, genreid),
  KEY genreid (genreid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svgenrename (
  genreid INT NOT NULL,
  genrecode VARCHAR(64) NOT NULL DEFAULT '',
  genrenamerus VARCHAR(255) NOT NULL DEFAULT '',
  genremeta VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (genreid),
  KEY genrecode (genrecode)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svseq (
  bookid INT NOT NULL,
  seqid INT NOT NULL,
  seqnumb INT NOT NULL DEFAULT 0,
  PRIMARY KEY (bookid, seqid),
  KEY seqid (seqid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svseqname (
  seqid INT NOT NULL,
  seqname VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (seqid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The user's new-book criteria and the books they selected: a book is
-- recorded once per criterion.
CREATE TABLE IF NOT EXISTS svnewsname (
  critid INT NOT NULL AUTO_INCREMENT,
  critname VARCHAR(255) NOT NULL DEFAULT '',
  critsql TEXT NOT NULL,
  PRIMARY KEY (critid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svnews (
  bookid INT NOT NULL,
  critid INT NOT NULL,
  PRIMARY KEY (bookid, critid),
  KEY critid (critid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- "Downloaded" marks: a row number the server assigns, the book, the date.
-- One mark per book.
CREATE TABLE IF NOT EXISTS svdownloaddata (
  id INT NOT NULL AUTO_INCREMENT,
  bookid INT NOT NULL,
  date_dl DATETIME NULL,
  PRIMARY KEY (id),
  UNIQUE KEY bookid (bookid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The last actualization scan: Status 1 = book file missing, 2 = file of an
-- unmarked book found. The sixth column is written empty.
CREATE TABLE IF NOT EXISTS svactual (
  bookid INT NOT NULL,
  filetype VARCHAR(16) NOT NULL DEFAULT '',
  author VARCHAR(512) NOT NULL DEFAULT '',
  title VARCHAR(512) NOT NULL DEFAULT '',
  filename VARCHAR(1024) NOT NULL DEFAULT '',
  folder VARCHAR(1024) NOT NULL DEFAULT '',
  Status TINYINT NOT NULL DEFAULT 0,
  KEY bookid (bookid),
  KEY Status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The user's ratings, keywords and notes.
CREATE TABLE IF NOT EXISTS svrating (
  bookid INT NOT NULL,
  rating TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (bookid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svuserkeyword (
  bookid INT NOT NULL,
  keyword VARCHAR(255) NOT NULL,
  PRIMARY KEY (bookid, keyword)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS svuserprim (
  bookid INT NOT NULL,
  prim TEXT NOT NULL,
  PRIMARY KEY (bookid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
