-- The database shared by all libraries (svlbr_main), replayed with it as the
-- default database; existing tables are kept. Every row names its library
-- database in `library`. The restore inserts "null" followed by the columns of
-- a staged copy that lost its first column, so each table's server-numbered
-- identifier comes first and the order of the others is fixed.

-- The download queue: a book once per library.
CREATE TABLE IF NOT EXISTS svdownload (
  dl_id INT NOT NULL AUTO_INCREMENT,
  bookid INT NOT NULL,
  library VARCHAR(64) NOT NULL,
  title VARCHAR(512) NOT NULL DEFAULT '',
  FullName VARCHAR(512) NOT NULL DEFAULT '',
  seqname VARCHAR(255) NOT NULL DEFAULT '',
  genrenamerus VARCHAR(255) NOT NULL DEFAULT '',
  filesize BIGINT NOT NULL DEFAULT 0,
  lang VARCHAR(16) NOT NULL DEFAULT '',
  ext VARCHAR(16) NOT NULL DEFAULT '',
  dl_position INT NOT NULL DEFAULT 0,
  dl_done TINYINT NOT NULL DEFAULT 0,
  dl_date DATETIME NULL,
  dl_msg VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (dl_id),
  UNIQUE KEY library_book (library, bookid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Books in groups: a book once per group and library.
CREATE TABLE IF NOT EXISTS svgroup (
  uc_id INT NOT NULL AUTO_INCREMENT,
  bookid INT NOT NULL,
  groupid INT NOT NULL,
  library VARCHAR(64) NOT NULL,
  date_gr DATETIME NULL,
  PRIMARY KEY (uc_id),
  UNIQUE KEY library_group_book (library, groupid, bookid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The group tree shared by all libraries: a name once under each parent
-- (0 for the roots).
CREATE TABLE IF NOT EXISTS svgroupname (
  groupid INT NOT NULL AUTO_INCREMENT,
  groupidparrent INT NOT NULL DEFAULT 0,
  groupname VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (groupid),
  UNIQUE KEY parent_name (groupidparrent, groupname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
