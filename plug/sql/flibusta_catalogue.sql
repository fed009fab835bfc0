-- The catalogue tables the host reads, made from the online library's tables
-- as the import has just loaded them from the dumps. The import runs this
-- file with the library database as the default database, on the new
-- catalogue it builds beside the one in place: each catalogue table T this
-- file fills is there as T_new, made LIKE T and empty (the import swaps every
-- T_new in at once when the whole run has succeeded, and drops them when
-- anything failed). Each T_new is built whole, by a few set-based statements:
-- the rows made from the dumps, then the rows of T the dumps no longer speak
-- of (a book, name, genre or series the dumps do not list stays as it was);
-- deleted books and their links leave the catalogue. The user's own tables
-- (marks, ratings, notes, groups, new-book criteria) are not touched. Every
-- column read is named: a column a dump adds changes nothing.
--
-- The sections follow the order in which the dumps are loaded: the import
-- may run a statement as soon as the dump tables it names are in place,
-- while the later dumps still load. Each large dump table is read once per
-- statement at most, and libbook once in all for the links: its ids go to a
-- small table in memory that the rest of the file joins with. That table is
-- the only one the sections share, and it is no temporary one: the import
-- may run the sections for authors, genres and series at the same time, each
-- on a connection of its own, once the books' section has filled it (the
-- import drops it when a run stops before this file's end).
--
-- Author aliases: the current dump sets name an alias's main author in
-- libavtorname.MasterId; the older ones have no such column and publish the
-- alias table, which the import has resolved into svauthoraliase_new before
-- this file reaches it. A book is linked to the main author in both cases.

SET NAMES utf8mb4;
-- The book ids of the dump in memory (about 40 bytes a book).
SET SESSION max_heap_table_size = 268435456;

-- Books: the columns read, in one pass over libbook (its own keys can then
-- be built while the conversion goes on), and every book's id with whether
-- it is deleted.
DROP TEMPORARY TABLE IF EXISTS `sv_books`;
CREATE TEMPORARY TABLE `sv_books` ENGINE=MyISAM
  SELECT BookId, FileType, md5, Title, FileSize, `Time`, Lang, Deleted IN ('', '0') AS live
  FROM `libbook`;
DROP TABLE IF EXISTS `sv_dumpbooks`;
CREATE TABLE `sv_dumpbooks` (
  `bookid` int unsigned NOT NULL,
  `live` tinyint NOT NULL,
  PRIMARY KEY (`bookid`) USING HASH
) ENGINE=MEMORY;
INSERT INTO `sv_dumpbooks` (bookid, live) SELECT BookId, live FROM `sv_books`;
-- The file names, in one pass over libfilename, looked up by book id in a
-- table of the server's transactional engine: the lookups then keep off the
-- cache of the dump tables' keys, which their key builds use meanwhile. (Of
-- a book's names the last is kept, as the books' statement would keep it.)
DROP TEMPORARY TABLE IF EXISTS `sv_filenames`;
CREATE TEMPORARY TABLE `sv_filenames` (PRIMARY KEY (`BookId`)) ENGINE=InnoDB
  REPLACE SELECT BookId, FileName FROM `libfilename` WHERE BookId IS NOT NULL;
-- A book marked deleted is not in the catalogue; one already there leaves it.
INSERT INTO `svbook_new` (bookid, filename, ext, md5, title, filesize, date_in, lang)
  SELECT b.BookId, COALESCE(f.FileName, CONCAT(b.BookId, '.', b.FileType)), b.FileType, b.md5,
         b.Title, b.FileSize, b.Time, b.Lang
  FROM `sv_books` b LEFT JOIN `sv_filenames` f ON f.BookId = b.BookId
  WHERE b.live
  ON DUPLICATE KEY UPDATE filename = VALUES(filename), ext = VALUES(ext), md5 = VALUES(md5),
    title = VALUES(title), filesize = VALUES(filesize), date_in = VALUES(date_in),
    lang = VALUES(lang);
DROP TEMPORARY TABLE `sv_books`;
DROP TEMPORARY TABLE `sv_filenames`;
INSERT INTO `svbook_new`
  SELECT s.* FROM `svbook` s LEFT JOIN `sv_dumpbooks` d ON d.bookid = s.bookid
  WHERE d.bookid IS NULL;

-- Authors: every name; books linked to the main author.
-- (The older generation's libavtorname has no MasterId: its load adds it, 0,
-- for no main author.)
INSERT INTO `svauthorname_new` (authorid, firstname, middlename, lastname, nickname, fullname)
  SELECT AvtorId, FirstName, MiddleName, LastName, NickName,
         COALESCE(NULLIF(CONCAT_WS(' ', NULLIF(LastName, ''), NULLIF(FirstName, ''),
                                   NULLIF(MiddleName, '')), ''), NickName)
  FROM `libavtorname`
  ON DUPLICATE KEY UPDATE firstname = VALUES(firstname), middlename = VALUES(middlename),
    lastname = VALUES(lastname), nickname = VALUES(nickname), fullname = VALUES(fullname);
INSERT INTO `svauthorname_new`
  SELECT s.* FROM `svauthorname` s
  WHERE NOT EXISTS (SELECT 1 FROM `libavtorname` a WHERE a.AvtorId = s.authorid);
-- Each alias with the author it stands for.
DROP TEMPORARY TABLE IF EXISTS `sv_authormap`;
CREATE TEMPORARY TABLE `sv_authormap` (
  `avtorid` int unsigned NOT NULL,
  `mainid` int unsigned NOT NULL,
  PRIMARY KEY (`avtorid`)
) ENGINE=MEMORY;
INSERT INTO `sv_authormap` (avtorid, mainid)
  SELECT AvtorId, MasterId FROM `libavtorname` WHERE MasterId > 0 AND MasterId <> AvtorId;
-- A main author that is an alias itself: follow the chain (a cycle ends on
-- one of its members).
UPDATE `sv_authormap` m JOIN `libavtorname` a ON a.AvtorId = m.mainid
  SET m.mainid = a.MasterId WHERE a.MasterId > 0 AND a.MasterId <> a.AvtorId;
UPDATE `sv_authormap` m JOIN `libavtorname` a ON a.AvtorId = m.mainid
  SET m.mainid = a.MasterId WHERE a.MasterId > 0 AND a.MasterId <> a.AvtorId;
UPDATE `sv_authormap` m JOIN `libavtorname` a ON a.AvtorId = m.mainid
  SET m.mainid = a.MasterId WHERE a.MasterId > 0 AND a.MasterId <> a.AvtorId;
UPDATE `sv_authormap` m JOIN `libavtorname` a ON a.AvtorId = m.mainid
  SET m.mainid = a.MasterId WHERE a.MasterId > 0 AND a.MasterId <> a.AvtorId;
INSERT IGNORE INTO `sv_authormap` (avtorid, mainid)
  SELECT BadId, GoodId FROM `svauthoraliase_new` WHERE BadId > 0 AND GoodId > 0 AND BadId <> GoodId;
INSERT IGNORE INTO `svauthor_new` (bookid, authorid)
  SELECT a.BookId, COALESCE(m.mainid, a.AvtorId)
  FROM `libavtor` a JOIN `sv_dumpbooks` d ON d.bookid = a.BookId AND d.live
  LEFT JOIN `sv_authormap` m ON m.avtorid = a.AvtorId;
INSERT IGNORE INTO `svauthor_new`
  SELECT s.* FROM `svauthor` s LEFT JOIN `sv_dumpbooks` d ON d.bookid = s.bookid
  WHERE d.bookid IS NULL;
DROP TEMPORARY TABLE IF EXISTS `sv_authormap`;

-- Genres.
INSERT IGNORE INTO `svgenre_new` (bookid, genreid)
  SELECT g.BookId, g.GenreId
  FROM `libgenre` g JOIN `sv_dumpbooks` d ON d.bookid = g.BookId AND d.live;
INSERT IGNORE INTO `svgenre_new`
  SELECT s.* FROM `svgenre` s LEFT JOIN `sv_dumpbooks` d ON d.bookid = s.bookid
  WHERE d.bookid IS NULL;
INSERT INTO `svgenrename_new` (genreid, genrecode, genrenamerus, genremeta)
  SELECT GenreId, GenreCode, GenreDesc, GenreMeta FROM `libgenrelist`
  ON DUPLICATE KEY UPDATE genrecode = VALUES(genrecode), genrenamerus = VALUES(genrenamerus),
    genremeta = VALUES(genremeta);
INSERT INTO `svgenrename_new`
  SELECT s.* FROM `svgenrename` s
  WHERE NOT EXISTS (SELECT 1 FROM `libgenrelist` g WHERE g.GenreId = s.genreid);

-- Series.
INSERT IGNORE INTO `svseq_new` (bookid, seqid, seqnumb)
  SELECT q.BookId, q.SeqId, q.SeqNumb
  FROM `libseq` q JOIN `sv_dumpbooks` d ON d.bookid = q.BookId AND d.live;
INSERT IGNORE INTO `svseq_new`
  SELECT s.* FROM `svseq` s LEFT JOIN `sv_dumpbooks` d ON d.bookid = s.bookid
  WHERE d.bookid IS NULL;
INSERT INTO `svseqname_new` (seqid, seqname)
  SELECT SeqId, SeqName FROM `libseqname`
  ON DUPLICATE KEY UPDATE seqname = VALUES(seqname);
INSERT INTO `svseqname_new`
  SELECT s.* FROM `svseqname` s
  WHERE NOT EXISTS (SELECT 1 FROM `libseqname` q WHERE q.SeqId = s.seqid);

DROP TABLE IF EXISTS `sv_dumpbooks`;
