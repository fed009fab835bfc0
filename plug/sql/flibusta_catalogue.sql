-- The catalogue tables the host reads, made from the online library's tables
-- as the import has just loaded them from the dumps. The import runs this
-- file after the dumps, with the library database as the default database,
-- on the new catalogue it builds beside the one in place: each catalogue
-- table T as T_new, a copy of T (the import swaps every T_new in at once when
-- the whole run has succeeded, and drops them when anything failed). Books,
-- names, genres and series are replaced by their new versions, a book's links
-- are rebuilt from the dumps, and deleted books leave the catalogue; the
-- user's own tables (marks, ratings, notes, groups, new-book criteria) are not
-- touched. Every column read is named: a column a dump adds changes nothing.
--
-- Author aliases: the current dump sets name an alias's main author in
-- libavtorname.MasterId; the older ones have no such column and publish the
-- alias table, which the import has resolved into svauthoraliase_new before
-- this file runs. A book is linked to the main author in both cases.

SET NAMES utf8mb4;

-- The older generation's libavtorname has no MasterId: it names no main author.
ALTER TABLE `libavtorname` ADD COLUMN IF NOT EXISTS `MasterId` int NOT NULL DEFAULT 0;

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

-- Books. A book marked deleted is not in the catalogue; one already there leaves it.
INSERT INTO `svbook_new` (bookid, filename, ext, md5, title, filesize, date_in, lang)
  SELECT b.BookId, COALESCE(f.FileName, CONCAT(b.BookId, '.', b.FileType)), b.FileType, b.md5,
         b.Title, b.FileSize, b.Time, b.Lang
  FROM `libbook` b LEFT JOIN `libfilename` f ON f.BookId = b.BookId
  WHERE b.Deleted IN ('', '0')
  ON DUPLICATE KEY UPDATE filename = VALUES(filename), ext = VALUES(ext), md5 = VALUES(md5),
    title = VALUES(title), filesize = VALUES(filesize), date_in = VALUES(date_in),
    lang = VALUES(lang);
DELETE s FROM `svbook_new` s JOIN `libbook` b ON b.BookId = s.bookid WHERE b.Deleted NOT IN ('', '0');

-- Authors: every name; books linked to the main author.
INSERT INTO `svauthorname_new` (authorid, firstname, middlename, lastname, nickname, fullname)
  SELECT AvtorId, FirstName, MiddleName, LastName, NickName,
         COALESCE(NULLIF(CONCAT_WS(' ', NULLIF(LastName, ''), NULLIF(FirstName, ''),
                                   NULLIF(MiddleName, '')), ''), NickName)
  FROM `libavtorname`
  ON DUPLICATE KEY UPDATE firstname = VALUES(firstname), middlename = VALUES(middlename),
    lastname = VALUES(lastname), nickname = VALUES(nickname), fullname = VALUES(fullname);
DELETE s FROM `svauthor_new` s JOIN `libbook` b ON b.BookId = s.bookid;
INSERT IGNORE INTO `svauthor_new` (bookid, authorid)
  SELECT a.BookId, COALESCE(m.mainid, a.AvtorId)
  FROM `libavtor` a JOIN `libbook` b ON b.BookId = a.BookId AND b.Deleted IN ('', '0')
  LEFT JOIN `sv_authormap` m ON m.avtorid = a.AvtorId;

-- Genres.
INSERT INTO `svgenrename_new` (genreid, genrecode, genrenamerus, genremeta)
  SELECT GenreId, GenreCode, GenreDesc, GenreMeta FROM `libgenrelist`
  ON DUPLICATE KEY UPDATE genrecode = VALUES(genrecode), genrenamerus = VALUES(genrenamerus),
    genremeta = VALUES(genremeta);
DELETE s FROM `svgenre_new` s JOIN `libbook` b ON b.BookId = s.bookid;
INSERT IGNORE INTO `svgenre_new` (bookid, genreid)
  SELECT g.BookId, g.GenreId
  FROM `libgenre` g JOIN `libbook` b ON b.BookId = g.BookId AND b.Deleted IN ('', '0');

-- Series.
INSERT INTO `svseqname_new` (seqid, seqname)
  SELECT SeqId, SeqName FROM `libseqname`
  ON DUPLICATE KEY UPDATE seqname = VALUES(seqname);
DELETE s FROM `svseq_new` s JOIN `libbook` b ON b.BookId = s.bookid;
INSERT IGNORE INTO `svseq_new` (bookid, seqid, seqnumb)
  SELECT q.BookId, q.SeqId, q.SeqNumb
  FROM `libseq` q JOIN `libbook` b ON b.BookId = q.BookId AND b.Deleted IN ('', '0');

DROP TEMPORARY TABLE IF EXISTS `sv_authormap`;
