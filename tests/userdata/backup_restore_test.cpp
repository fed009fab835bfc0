// Backup files written and restored against the private server: round trips
// of every data set, the file's layout, the download queue's renumbering, a
// file in the earlier plug-in's format, and the files a restore refuses.
#include <filesystem>
#include <regex>

#include "plug/userdata/backup_reader.h"
#include "plug/userdata/backup_writer.h"
#include "plug/userdata/restore.h"
#include "tests/userdata/fixture.h"

namespace userdata_test {
namespace {

using testing_support::ReadAll;
using Text = ud::BackupText;

// The personal tables that live in a library's own database. svdownload, svgroupname and svgroup
// are missing here because they sit in the shared main database, where rows belong to a library by
// their library column, so the tests compare those with a WHERE on it instead of whole.
const char* const kLibraryTables[] = {"svrating",       "svuserkeyword", "svuserprim",
                                      "svdownloaddata", "svnews",        "svnewsname"};

// The exact bytes a backup starts with, the leading empty line included. Handwritten files put it
// in front of their own statements so that they get past the checks of the head, and a refusal
// then comes from what follows it.
std::string Head() {
    return "\r\nDROP DATABASE IF EXISTS importtmp;\r\nCREATE DATABASE IF NOT EXISTS "
           "importtmp;\r\nUSE importtmp;\r\n\r\n";
}

// Backs up library A, checks the bytes of the file, then restores it into library B. Both
// libraries use the same main database, so the shared tables afterwards hold the rows of A, of B
// and of a third library side by side, and the counts at the end cover the three together.
TEST(BackupRestore, RoundTripOfEveryDataSetIntoAnotherLibrary) {
    World w;
    w.FillA();
    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file));

    const std::string text = ReadAll(file);
    EXPECT_EQ(text.substr(0, Head().size()), Head());
    EXPECT_TRUE(text.ends_with("\r\n-- end of backup\r\n"));
    // The head begins with CR LF, so the first line feed is at index 1 and p - 1 stays inside the
    // text. ASSERT stops at the first bad line end rather than reporting every later one.
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
        ASSERT_EQ(text[p - 1], '\r') << "a line end without CR at byte " << p;
    EXPECT_NE(text.find("INSERT IGNORE INTO svrating(bookid, rating) VALUES\r\n  (1, 5),\r\n"
                        "  (2, 3),\r\n  (100, 1);\r\n"),
              std::string::npos);
    // The column list leaves out the table's own AUTO_INCREMENT number, as the one for svgroup
    // below does. Rows of several libraries share these tables, so a number taken from the file
    // could collide with one already in use.
    EXPECT_NE(text.find("INSERT IGNORE INTO svdownload(bookid, library, title, FullName, seqname, "
                        "genrenamerus, filesize, lang, ext, dl_position, dl_done, dl_date, "
                        "dl_msg) VALUES"),
              std::string::npos);
    EXPECT_NE(text.find("INSERT IGNORE INTO svgroup(bookid, groupid, library, date_gr) VALUES"),
              std::string::npos);
    // The title of book 1 holds a character beyond the three-byte range of MySQL's old utf8.
    // Written over a utf8 connection it would be lost or replaced, so its four bytes must appear
    // unchanged in the file.
    EXPECT_NE(text.find("\xF0\x9F\x98\x80"), std::string::npos);  // kept as 4 bytes
    EXPECT_EQ(text.find("'other'"), std::string::npos);           // only this library's queue

    Log log;
    ASSERT_TRUE(w.Restore(w.b, file, ~ud::DataSets(), &log)) << log.All();
    EXPECT_EQ(log.lines.back(), w.texts[Text::kRestoreDone]);
    // Sorting by the first two columns gives both sides the same row order, which a SELECT without
    // ORDER BY does not promise. The failure message names the table.
    for (const char* t : kLibraryTables)
        EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.a.library, t) + " ORDER BY 1, 2"),
                  w.Rows("SELECT * FROM " + w.T(w.b.library, t) + " ORDER BY 1, 2"))
            << t;
    // Finished entries are numbered in tens after the highest finished position in the shared
    // queue, in the order of their old positions: book 2 at 3 becomes 130, book 1 at 5 becomes
    // 140, book 3 at 9 becomes 150. Book 4 is unfinished and keeps its 7.
    const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
    // Finished entries 3, 5, 9 follow the shared queue's last finished one (120).
    EXPECT_EQ(w.Rows("SELECT bookid, title, FullName, dl_position, dl_done, dl_date, dl_msg FROM " +
                     w.T(w.a.main, "svdownload") + " WHERE library=" + lib_b + " ORDER BY bookid"),
              (std::vector<std::string>{"1|Книга 😀|Автор|140|1|2024-02-03 04:05:06|ok",
                                        "2|B||130|1|\\N|", "3|C||150|1|\\N|", "4|D||7|0|\\N|"}));
    // The same installation: every group is found by its identifier.
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroupname")), "3");
    // Rows() joins the columns with a bar and shows NULL as \N, so a link without a date must come
    // back as NULL and not as an empty or zero date. Book 1 is in two groups and has two rows.
    EXPECT_EQ(w.Rows("SELECT bookid, groupid, date_gr FROM " + w.T(w.a.main, "svgroup") +
                     " WHERE library=" + lib_b + " ORDER BY bookid, groupid"),
              (std::vector<std::string>{"1|1|2024-01-01 00:00:00", "1|3|\\N", "2|2|\\N"}));
    // Library A's rows and the other library's are untouched; the staging database is gone.
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svdownload")), "9");
    // Three of the seven links are the ones just restored for B, so the four that were there
    // before are still present. In the same way four of the nine queue entries above are new.
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroup")), "7");
    EXPECT_FALSE(w.DatabaseExists(w.a.staging));
}

// A restore replaces a data set, it does not add to it. B first gets a rating for book 50, and a
// queue entry and a group link for book 77, none of which are in A's backup; they must be gone
// after the first run, and the second run must find nothing to double.
TEST(BackupRestore, RestoreReplacesTheLibrarysDataAndRunsTwiceTheSame) {
    World w;
    w.FillA();
    const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
    w.Exec("INSERT INTO " + w.T(w.b.library, "svrating") + " VALUES (50,2)");
    w.Exec("INSERT INTO " + w.T(w.a.main, "svdownload") +
           " (bookid,library,dl_position) VALUES (77," + lib_b + ",1)");
    w.Exec("INSERT INTO " + w.T(w.a.main, "svgroup") + " VALUES (NULL,77,2," + lib_b + ",NULL)");
    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file));
    // The second run meets the rows the first one left. If the shared rows of B were appended
    // instead of replaced, the queue would read 1,1,2,2,3,3,4,4; if groups were inserted without
    // looking for an existing one, svgroupname would grow past 3.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(w.Restore(w.b, file));
        EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.b.library, "svrating") + " ORDER BY 1"),
                  (std::vector<std::string>{"1|5", "2|3", "100|1"}));
        EXPECT_EQ(w.Scalar("SELECT GROUP_CONCAT(bookid ORDER BY bookid) FROM " +
                           w.T(w.a.main, "svdownload") + " WHERE library=" + lib_b),
                  "1,2,3,4");
        // Book 1 is listed twice because it is in two groups, not because a link was doubled.
        EXPECT_EQ(w.Scalar("SELECT GROUP_CONCAT(bookid ORDER BY bookid) FROM " +
                           w.T(w.a.main, "svgroup") + " WHERE library=" + lib_b),
                  "1,1,2");
        EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroupname")), "3");
    }
    // Back into the library that wrote it: nothing moves.
    const std::string links = "SELECT bookid, groupid, library, date_gr FROM " +
                              w.T(w.a.main, "svgroup") + " ORDER BY 1, 2, 3";
    // The snapshot takes in the links of every library and leaves out their AUTO_INCREMENT number,
    // since rows that are deleted and inserted again may get a new one while the link itself is
    // the same.
    const auto before = w.Rows(links);
    // A link changed since the backup is set back as the file has it.
    w.Exec("UPDATE " + w.T(w.a.main, "svgroup") +
           " SET date_gr='2000-01-01' WHERE bookid=1 AND library=" +
           plug::catalogue::SqlString(w.conn(), w.a.library));
    // Makes sure that the UPDATE did change something. Without this, the comparison after the
    // restore would also pass if the restore had done nothing.
    ASSERT_NE(w.Rows(links), before);
    ASSERT_TRUE(w.Restore(w.a, file, ud::DataSets().set(ud::kGroups)));
    EXPECT_EQ(w.Rows(links), before);
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroupname")), "3");
}

// Cancels a restore in the middle of the replay, while the staging database exists, and checks
// that neither the library nor the shared tables changed and that the staging database was dropped
// again.
TEST(BackupRestore, AStopWhileTheFileIsReadChangesNothing) {
    World w;
    w.FillA();
    w.Exec("INSERT INTO " + w.T(w.b.library, "svrating") + " VALUES (50,2)");
    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file));
    const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
    // Packs three counts into one row, so a single comparison covers the group names and the links
    // and queue entries of B.
    const std::string shared = "SELECT (SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroupname") +
                               "), (SELECT COUNT(*) FROM " + w.T(w.a.main, "svgroup") +
                               " WHERE library=" + lib_b + "), (SELECT COUNT(*) FROM " +
                               w.T(w.a.main, "svdownload") + " WHERE library=" + lib_b + ")";
    const auto shared_before = w.Rows(shared);
    Log log;
    plug::run::CancelToken cancel;
    bool staged = false;  // the staging database was there when the token was cancelled
    // The log's pump is the turn that a running restore gives its caller, and it is where the
    // token can be cancelled from the same thread. The lambda holds references to log, cancel and
    // staged, so all three must outlive the run. The third turn falls inside the replay, which
    // staged proves.
    log.on_pump = [&] {
        if (log.pumps == 3) {
            staged = w.DatabaseExists(w.b.staging);
            cancel.Cancel();
        }
    };
    // Calls RunRestore directly because the fixture's Restore takes no token. The outcome has to
    // report cancelled, which is a different result from a failure.
    const auto o = ud::RunRestore({w.conn(), w.b, ~ud::DataSets(), file, w.texts}, log, cancel);
    EXPECT_TRUE(o.cancelled()) << log.All();
    EXPECT_TRUE(staged);
    // The count stays at the turn that cancelled: the restore looked at the token straight after
    // it and gave no further turn. A change in how often turns are given moves the point of the
    // stop, and then the check of staged above may fail.
    EXPECT_EQ(log.pumps, 3);
    EXPECT_EQ(w.Rows(shared), shared_before);
    EXPECT_TRUE(log.Has(w.texts[ud::BackupText::kNothingChanged])) << log.All();
    EXPECT_FALSE(log.Has(w.texts[ud::BackupText::kRestoreDone])) << log.All();
    EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.b.library, "svrating")),
              std::vector<std::string>{"50|2"});
    EXPECT_FALSE(w.DatabaseExists(w.b.staging));
    // The same file restores whole afterwards.
    ASSERT_TRUE(w.Restore(w.b, file));
    EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.b.library, "svrating") + " ORDER BY 1"),
              (std::vector<std::string>{"1|5", "2|3", "100|1"}));
}

// Every column type a personal table may have comes back value by value:
// a FLOAT's full value (not the six digits the server shows of it) and a
// DOUBLE's, DECIMAL, bytes of every value, BIT, ENUM and SET, JSON, YEAR,
// fractions of TIME, DATETIME and TIMESTAMP, NULL and the zero dates.
TEST(BackupRestore, EveryColumnTypeComesBackValueByValue) {
    World w;
    // The new columns follow bookid and prim, and the INSERT below has no column list, so its
    // values must keep to this order: 17 in each row. The explicit NULL on the TIMESTAMP matters,
    // because without it the server may make the column NOT NULL and store the current time for a
    // NULL.
    w.Exec("ALTER TABLE " + w.T(w.a.library, "svuserprim") +
           " ADD COLUMN f FLOAT NULL, ADD COLUMN d DOUBLE NULL, ADD COLUMN de DECIMAL(30,10) NULL,"
           " ADD COLUMN bits BIT(12) NULL, ADD COLUMN bin BINARY(4) NULL,"
           " ADD COLUMN vbin VARBINARY(300) NULL, ADD COLUMN blb BLOB NULL,"
           " ADD COLUMN en ENUM('a','б','c') NULL, ADD COLUMN st SET('x','y','я') NULL,"
           " ADD COLUMN js JSON NULL, ADD COLUMN yr YEAR NULL, ADD COLUMN tm TIME(3) NULL,"
           " ADD COLUMN dt DATETIME(6) NULL, ADD COLUMN dd DATE NULL,"
           " ADD COLUMN ts TIMESTAMP(2) NULL");
    // Builds one hex literal that holds the byte values 0 to 255 in order, which fits the
    // VARBINARY(300). For i = 39 the high half is 2 and the low half is 7, so it appends 27, the
    // single quote, one of the bytes an escaping mistake would damage.
    std::string every_byte = "X'";
    for (int i = 0; i < 256; ++i) {
        static const char kHex[] = "0123456789ABCDEF";
        every_byte += kHex[i >> 4];
        every_byte += kHex[i & 15];
    }
    every_byte += "'";
    // An empty SQL mode lets the INSERT store zero dates and an empty string in an ENUM that has
    // no such member. A strict mode would refuse the statement. It must be set on the session
    // before the INSERT.
    w.Exec("SET SESSION sql_mode=''");
    w.Exec("INSERT INTO " + w.T(w.a.library, "svuserprim") +
           " VALUES (1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
           "NULL,NULL),"
           "(2,'p',0.1234567,0.1e0+0.2e0,-12345678901234567890.0123456789,b'101010101010',"
           "X'00FF0027'," +
           every_byte +
           ",X'5C27220D0A1A00','б','x,я','{\"k\": \"\\\\u0436 ж\"}',"
           "0,'-838:59:59.999','2024-02-29 23:59:59.123456','0000-00-00',"
           "'2030-01-01 00:00:00.50'),"
           "(3,'',-3.4e38,5e-324,0,0,'','','','','','null',2155,'00:00:00',"
           "'0000-00-00 00:00:00','9999-12-31',NULL),"
           "(4,'',1e-40,1.7976931348623157e308,99999999999999999999.9999999999,b'111111111111',"
           "X'FFFFFFFF','a','\\\\','c','y','[1, 2.5e300, true]',1901,'838:59:59',"
           "'1000-01-01 00:00:00.000001','1000-01-01',NULL)");
    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file, ud::DataSets().set(ud::kNotes)));
    Log log;
    ASSERT_TRUE(w.Restore(w.b, file, ud::DataSets().set(ud::kNotes), &log)) << log.All();
    // Seventeen digits of a floating-point value: its bits.
    auto values = [&](const std::string& library) {
        // Bytes are compared as hex so that a bar, a line end or a zero byte inside a value cannot
        // blur the row. The cast of f to DOUBLE makes the server print the value it really stores;
        // selected plainly, two FLOATs that differ after the sixth digit would look the same.
        return w.Rows(
            "SELECT bookid, prim, CAST(f AS DOUBLE), d, de, HEX(bits), HEX(bin), HEX(vbin), "
            "HEX(blb), en, st, js, yr, tm, dt, dd, ts FROM " +
            w.T(library, "svuserprim") + " ORDER BY bookid");
    };
    const auto restored = values(w.b.library);
    EXPECT_EQ(restored, values(w.a.library));
    // Stops here if rows are missing, because the next check reads the element at index 1.
    ASSERT_EQ(restored.size(), 4u);
    // Index 1 is the row of bookid 2. Comparing the two libraries cannot show a digit that was
    // already lost when the value went into A, so this looks for the full double itself.
    EXPECT_NE(restored[1].find("0.30000000000000004"), std::string::npos) << restored[1];
}

// Whatever the server reports for a personal table restores: a prefix key, a
// foreign key to a library table and one inside a data set, a CHECK, a JSON
// and generated columns, a partitioned table. The restored tables are defined
// as the backed-up ones, their foreign keys refer to the restoring library's
// tables, and a restore over them runs the same.
TEST(BackupRestore, EveryDefinitionTheServerReportsRestores) {
    World w;
    w.FillA();
    for (const auto* db : {&w.a, &w.b})
        w.Exec("INSERT INTO " + w.T(db->library, "svbook") + " (bookid) VALUES (1),(2),(3),(100)");
    // Shortens the ALTER statements below: gives the quoted name of a table in library A.
    auto A = [&](const char* t) { return w.T(w.a.library, t); };
    // The key covers the first ten characters of keyword, and its length has to survive in the
    // definition. The foreign keys are put on other tables, since InnoDB does not allow them on a
    // partitioned one.
    w.Exec("ALTER TABLE " + A("svuserkeyword") +
           " ADD KEY kw (keyword(10)) PARTITION BY KEY (bookid) PARTITIONS 3");
    // svbook is a table of the library and not part of a backup, so the restored key needs a
    // parent that B already has. That is why both libraries were given the same books above, among
    // them every book that A has rated.
    w.Exec("ALTER TABLE " + A("svrating") +
           " ADD CONSTRAINT rating_book FOREIGN KEY (bookid) REFERENCES svbook (bookid)"
           " ON DELETE CASCADE, ADD CONSTRAINT rating_range CHECK (rating BETWEEN 0 AND 10)");
    // The server computes twice and shout itself and refuses explicit values for them, so a
    // restore has to leave them to it and still end with equal rows. The default of added is an
    // expression, which the reader of the file must let through although it refuses others, such
    // as a call of load_file.
    w.Exec("ALTER TABLE " + A("svuserprim") +
           " ADD COLUMN extra JSON NULL, ADD COLUMN twice INT AS (bookid * 2) VIRTUAL,"
           " ADD COLUMN shout VARCHAR(300) AS (UPPER(LEFT(prim, 300))) STORED,"
           " ADD COLUMN added DATETIME DEFAULT (CURRENT_TIMESTAMP + INTERVAL 1 DAY)");
    w.Exec("UPDATE " + A("svuserprim") + " SET extra='{\"a\": [1, \"б\"]}'");
    w.Exec("ALTER TABLE " + A("svnews") +
           " ADD CONSTRAINT news_crit FOREIGN KEY (critid) REFERENCES svnewsname (critid)");

    const std::string file = w.dir.str() + "a.sql";
    ASSERT_TRUE(w.Backup(w.a, file));
    // Gives a table's definition as the server reports it, from the second column of SHOW CREATE
    // TABLE, without the AUTO_INCREMENT counter, which depends on past inserts and may differ
    // between equal tables. The server names a parent's database only if it is another one, so a
    // key still pointing into the staging database or into A would make the texts differ.
    auto definition = [&](const std::string& library, const char* table) {
        static const std::regex auto_increment(" AUTO_INCREMENT=[0-9]+");
        auto q = w.conn().Open("SHOW CREATE TABLE " + w.T(library, table));
        EXPECT_TRUE(q.Next());
        return std::regex_replace(q.Str(1), auto_increment, "");
    };
    // The first round replaces the plain tables of B, the second replaces tables that already
    // carry the same constraint names and foreign keys. Clashes of names or keys that block a
    // replacement would show in the second round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Log log;
        ASSERT_TRUE(w.Restore(w.b, file, ~ud::DataSets(), &log)) << log.All();
        for (const char* t : kLibraryTables) {
            SCOPED_TRACE(t);
            EXPECT_EQ(definition(w.b.library, t), definition(w.a.library, t));
            EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.b.library, t) + " ORDER BY 1, 2"),
                      w.Rows("SELECT * FROM " + w.T(w.a.library, t) + " ORDER BY 1, 2"));
        }
        // The second column is 1 when the parent is in the same database as the key. So
        // rating_book must refer to B's own svbook, and news_crit to the svnewsname restored along
        // with it.
        EXPECT_EQ(w.Rows("SELECT CONSTRAINT_NAME, UNIQUE_CONSTRAINT_SCHEMA=CONSTRAINT_SCHEMA, "
                         "REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                         "WHERE CONSTRAINT_SCHEMA=" +
                         plug::catalogue::SqlString(w.conn(), w.b.library) + " ORDER BY 1"),
                  (std::vector<std::string>{"news_crit|1|svnewsname", "rating_book|1|svbook"}));
        EXPECT_FALSE(w.DatabaseExists(w.b.staging));
        EXPECT_FALSE(w.DatabaseExists(w.b.aside()));
    }
    // The foreign keys hold in the restoring library: a rating of a book it
    // lacks is refused, deleting its book takes the rating along.
    EXPECT_THROW(w.Exec("INSERT INTO " + w.T(w.b.library, "svrating") + " VALUES (55, 1)"),
                 plug::catalogue::DbError);
    w.Exec("DELETE FROM " + w.T(w.b.library, "svbook") + " WHERE bookid=100");
    // A's ratings were for books 1, 2 and 100, so after the cascade B has two left. A still has
    // three, which shows that the restored key does not reach into the library the backup came
    // from.
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.b.library, "svrating")), "2");
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.library, "svrating")), "3");

    // A table of the library that refers to a personal table keeps that table
    // in place (a swap would leave the reference on the old one): the data set
    // is not restored and the log says why; the others are.
    w.Exec("CREATE TABLE " + w.T(w.b.library, "myratings") +
           " (bookid INT, FOREIGN KEY (bookid) REFERENCES svrating (bookid)) ENGINE=InnoDB");
    // Book 1 still has a rating, so the reference from myratings is valid and the table really
    // depends on svrating when the restore runs.
    w.Exec("INSERT INTO " + w.T(w.b.library, "myratings") + " VALUES (1)");
    // Emptying the notes makes a later match with A's count proof that this data set was restored
    // even though svrating was held back.
    w.Exec("DELETE FROM " + w.T(w.b.library, "svuserprim"));
    Log log;
    // One data set that cannot be restored makes the whole result false, although the others go
    // through.
    EXPECT_FALSE(w.Restore(w.b, file, ~ud::DataSets(), &log));
    EXPECT_TRUE(log.Has(w.texts[Text::kReferencedBy] + " svrating (" + w.b.library + ".myratings)"))
        << log.All();
    // Still the two rows left by the cascade; a restored table would have three again.
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.b.library, "svrating")), "2");
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.b.library, "svuserprim")),
              w.Scalar("SELECT COUNT(*) FROM " + w.T(w.a.library, "svuserprim")));
    EXPECT_FALSE(w.DatabaseExists(w.b.aside()));
}

// Checks the file for an empty choice and for an empty library. Three cases differ: a table not
// chosen is absent, a chosen empty table has its definition but no lock, and a shared table that
// has rows of other libraries only gets a lock without an insert.
TEST(BackupRestore, LayoutOfChosenSetsAndEmptyTables) {
    World w;
    w.FillA();
    // Nothing chosen: the head alone.
    const std::string none = w.dir.str() + "none.sql";
    Log log;
    ASSERT_TRUE(w.Backup(w.b, none, ud::DataSets(), &log));
    // The head already ends with an empty line, so the end marker follows it directly. Such a file
    // has no tables at all.
    EXPECT_EQ(ReadAll(none), Head() + "-- end of backup\r\n");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{w.texts[Text::kBackingUpMain],
                                        w.texts[Text::kBackingUpShared], w.texts[Text::kBackupDone],
                                        w.texts[Text::kSavedTo] + " \"" + none + "\"."}));

    // Library B is empty while the shared tables hold other libraries' rows.
    const std::string file = w.dir.str() + "b.sql";
    // Three data sets but four tables, because the groups take both the names and the links.
    ASSERT_TRUE(
        w.Backup(w.b, file, ud::DataSets().set(ud::kNotes).set(ud::kQueue).set(ud::kGroups)));
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.find("svrating"), std::string::npos);
    const size_t notes = text.find("DROP TABLE IF EXISTS svuserprim;\r\nCREATE TABLE `svuserprim`");
    ASSERT_NE(notes, std::string::npos);
    EXPECT_EQ(text.find("LOCK TABLES svuserprim"), std::string::npos);
    // The search starts at the definition of svuserprim, so a table option elsewhere in front of
    // it cannot satisfy the check.
    EXPECT_NE(text.find(") ENGINE=InnoDB", notes), std::string::npos);
    // The queue's source table has rows: its lock is there, with no insert.
    const size_t queue = text.find(
        "LOCK TABLES svdownload WRITE;\r\n/*!40000 ALTER TABLE svdownload "
        "DISABLE KEYS */;\r\n/*!40000 ALTER TABLE svdownload ENABLE KEYS "
        "*/;\r\nUNLOCK TABLES;\r\n");
    EXPECT_NE(queue, std::string::npos);
    // Every group name, also those no book of B is in; sections in their order.
    const size_t names =
        text.find("INSERT IGNORE INTO svgroupname(groupid, groupidparrent, groupname)");
    EXPECT_GT(names, queue);
    // The names come before the links, which refer to them by groupid.
    EXPECT_GT(text.find("DROP TABLE IF EXISTS svgroup;"), names);
    EXPECT_NE(text.find("(3, 0, 'O\\'Brien \\\\ \\\"q\\\"')"), std::string::npos);
    // The check returns the tables it found in the order of the file, so it also confirms the
    // order of the sections.
    EXPECT_EQ(ud::CheckBackupFile(file),
              (std::vector<std::string>{"svuserprim", "svdownload", "svgroupname", "svgroup"}));
}

// Covers the start of the numbering: with the shared queue emptied after the backup there is no
// finished position to follow, so the count begins from zero. The old positions 3, 5 and 9 become
// 10, 20 and 30, and the unfinished book 4 keeps 7.
TEST(BackupRestore, QueueRenumbering) {
    World w;
    w.FillA();
    const std::string file = w.dir.str() + "q.sql";
    ASSERT_TRUE(w.Backup(w.a, file, ud::DataSets().set(ud::kQueue)));
    // No finished entry anywhere: the first staged one gets 10.
    w.Exec("DELETE FROM " + w.T(w.a.main, "svdownload"));
    ASSERT_TRUE(w.Restore(w.b, file, ud::DataSets().set(ud::kQueue)));
    EXPECT_EQ(w.Scalar("SELECT GROUP_CONCAT(bookid, ':', dl_position ORDER BY bookid) FROM " +
                       w.T(w.a.main, "svdownload")),
              "1:20,2:10,3:30,4:7");
}

// The file holds ratings alone while every data set is asked for. The missing ones are reported by
// name and left as they are, and the restore still counts as done; the note on book 9 shows that a
// missing table does not empty the one in the library.
TEST(BackupRestore, ChosenSetsMissingFromTheFileAreNamedAndSkipped) {
    World w;
    w.FillA();
    w.Exec("INSERT INTO " + w.T(w.b.library, "svuserprim") + " VALUES (9,'kept')");
    const std::string file = w.dir.str() + "r.sql";
    ASSERT_TRUE(w.Backup(w.a, file, ud::DataSets().set(ud::kRating)));
    Log log;
    ASSERT_TRUE(w.Restore(w.b, file, ~ud::DataSets(), &log)) << log.All();
    for (ud::BackupText name :
         {ud::BackupText::kKeywords, ud::BackupText::kNotes, ud::BackupText::kDownloaded,
          ud::BackupText::kNewBooks, ud::BackupText::kDownloadManager, ud::BackupText::kGroups})
        EXPECT_TRUE(log.Has(w.texts[Text::kTable] + " \"" + w.texts[name] + "\" " +
                            w.texts[Text::kMissingInBackup]))
            << w.texts[name];
    // The text searched for starts at the quote, so it would match the message about the ratings
    // whatever word stands before it.
    EXPECT_FALSE(log.Has("\"" + w.texts[Text::kRating] + "\" " + w.texts[Text::kMissingInBackup]));
    EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM " + w.T(w.b.library, "svrating")), "3");
    EXPECT_EQ(w.Scalar("SELECT prim FROM " + w.T(w.b.library, "svuserprim")), "kept");
}

// Goes through three ways for a backup to fail: a table that is gone, a folder that does not
// exist, and a table the reader would refuse. In the first and third the file already at the path
// must keep its content.
TEST(BackupRestore, AFailedBackupLeavesTheOldFile) {
    World w;
    w.FillA();
    const std::string file = w.dir.Write("old.sql", "old backup");
    w.Exec("DROP TABLE " + w.T(w.a.library, "svuserprim"));
    Log log;
    EXPECT_FALSE(w.Backup(w.a, file, ~ud::DataSets(), &log));
    EXPECT_EQ(ReadAll(file), "old backup");
    EXPECT_TRUE(log.Has(ud::BackupTexts()[Text::kBackupNotWritten]));
    EXPECT_FALSE(log.Has(w.texts[Text::kBackupDone]));
    // Counts the entries of the test folder. One entry means that the old file is there and no
    // temporary file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir.path()), {}), 1);

    Log nowhere;
    EXPECT_FALSE(w.Backup(w.a, w.dir.str() + "no/such/folder/x.sql", ~ud::DataSets(), &nowhere));
    EXPECT_TRUE(nowhere.Has(w.texts[Text::kError]));

    // A table whose rows live in other tables (a MERGE table) is no table a
    // restore takes: the file read back is refused, the old one stays, and
    // the log says why.
    w.Exec("CREATE TABLE " + w.T(w.a.library, "notes_1") +
           " (bookid INT, prim TEXT) ENGINE=MyISAM");
    // A MERGE table needs an existing MyISAM table with the same columns, hence notes_1 just
    // above. It takes the name of the table dropped earlier, so the backup now finds all its
    // tables and fails for another reason.
    w.Exec("CREATE TABLE " + w.T(w.a.library, "svuserprim") +
           " (bookid INT, prim TEXT) ENGINE=MRG_MyISAM UNION=(notes_1)");
    Log refused;
    EXPECT_FALSE(w.Backup(w.a, file, ~ud::DataSets(), &refused));
    EXPECT_EQ(ReadAll(file), "old backup");
    EXPECT_TRUE(refused.Has(w.texts[Text::kRestoreWouldRefuse])) << refused.All();
    EXPECT_TRUE(refused.Has(w.texts[Text::kBackupNotWritten])) << refused.All();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir.path()), {}), 1);
}

// The backup stopped by its token: before the first table, among a table's
// rows, before the last table. The file at the path stays as it was (or
// absent), no temporary file is left, and the log says the file is unchanged.
TEST(BackupRestore, AStoppedBackupLeavesTheOldFile) {
    World w;
    w.FillA();
    // One INSERT with the ids 1000 to 4999, that is 4000 rows. With the three from FillA svrating
    // has 4003, enough for several turns within one table.
    std::string many = "INSERT INTO " + w.T(w.a.library, "svrating") + " VALUES (1000,1)";
    for (int id = 1001; id < 5000; ++id) many += ",(" + std::to_string(id) + ",1)";
    w.Exec(many);
    // The turns a whole run gives: one before each table, one every 1024 rows.
    Log full;
    ASSERT_TRUE(w.Backup(w.a, w.dir.str() + "full.sql", ~ud::DataSets(), &full)) << full.All();
    // The stops below rest on this count. 4003 rows give 3 turns, at 1024, 2048 and 3072, as 4096
    // is not reached. Turn 1 comes before svrating, turns 2 to 4 fall among its rows, and turns 5
    // to 12 come before the other eight tables.
    ASSERT_EQ(full.pumps, 9 + 3);  // nine tables, svrating's 4003 rows

    const std::string file = w.dir.Write("old.sql", "old backup");
    const std::string absent = w.dir.str() + "new.sql";
    // By that count turn 3 is after 2048 rows of svrating and turn 12 is before the ninth table.
    // Adding a table or changing the interval of the turns means new numbers here.
    const std::pair<const char*, int> cases[] = {
        {"before the first table", 1}, {"among svrating's rows", 3}, {"before the last table", 12}};
    for (const auto& [where, at] : cases)
        for (const std::string& path : {file, absent}) {
            SCOPED_TRACE(std::string(where) + " " + path);
            Log log;
            plug::run::CancelToken cancel;
            // The copy at = at gives the lambda a variable of its own, because a structured
            // binding could not be captured directly before C++20. The log and the token are held
            // by reference and live until the end of the loop body.
            log.on_pump = [&, at = at] {
                if (log.pumps == at) cancel.Cancel();
            };
            const auto o =
                ud::RunBackup({w.conn(), w.a, ~ud::DataSets(), path, w.texts}, log, cancel);
            EXPECT_TRUE(o.cancelled()) << log.All();
            // No turn came after the one that cancelled, so the backup stopped there and did not
            // run on to the next table.
            EXPECT_EQ(log.pumps, at);
            EXPECT_TRUE(log.Has(w.texts[Text::kBackupNotWritten] + " \"" + path + "\"."))
                << log.All();
            EXPECT_FALSE(log.Has(w.texts[Text::kBackupDone])) << log.All();
            EXPECT_EQ(ReadAll(file), "old backup");
            EXPECT_FALSE(std::filesystem::exists(absent));
            // The two entries are full.sql and old.sql. A partly written file under any name would
            // make it three.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.dir.path()), {}), 2);
        }
}

// A file as the earlier plug-in writes it: no end marker, "SET NAMES utf8",
// the host's definitions with other engines and column orders.
TEST(BackupRestore, FileOfTheEarlierPlugIn) {
    World w;
    // Statements in a version comment are run by a server at least as new as the number says.
    // These keep the session's settings in @OLD_ variables before they change them, and the lines
    // in post put them back; the file repeats the pair around every table.
    const std::string pre =
        "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\r\n"
        "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\r\n"
        "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\r\n"
        "/*!40101 SET NAMES utf8 */;\r\n"
        "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\r\n"
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
    const std::string post =
        "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\r\n"
        "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n"
        "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\r\n"
        "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\r\n"
        "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\r\n";
    // Builds one table's part of the file. The create text comes without its semicolon, which is
    // added here; the insert text must bring its own semicolon and line end, because the ENABLE
    // KEYS line follows it at once.
    auto block = [](const std::string& t, const std::string& create, const std::string& insert) {
        return "DROP TABLE IF EXISTS " + t + ";\r\n" + create + ";\r\n\r\nLOCK TABLES " + t +
               " WRITE;\r\n/*!40000 ALTER TABLE " + t + " DISABLE KEYS */;\r\n" + insert +
               "/*!40000 ALTER TABLE " + t + " ENABLE KEYS */;\r\nUNLOCK TABLES;\r\n\r\n";
    };
    // The tables differ from the plug-in's own in engine, column order, letter case and the number
    // of columns, and five of the usual nine are not there. The rows carry the library name 'old',
    // which must give way to the name of the restoring library.
    const std::string file = w.dir.Write(
        "earlier.sql",
        Head() + pre +
            block("svrating",
                  "CREATE TABLE `svrating` (\r\n  `rating` int(11) DEFAULT NULL,\r\n  `BookId` "
                  "int(11) NOT NULL,\r\n  PRIMARY KEY (`BookId`)\r\n) ENGINE=MyISAM DEFAULT "
                  "CHARSET=utf8",
                  "INSERT IGNORE INTO svrating(rating, BookId) VALUES\r\n  (4, 10),\r\n  (NULL, "
                  "11);\r\n") +
            post + pre +
            block("svdownload",
                  "CREATE TABLE `svdownload` (\r\n  `dl_id` int(11) NOT NULL AUTO_INCREMENT,\r\n  "
                  "`library` varchar(64) NOT NULL,\r\n  `bookid` int(11) NOT NULL,\r\n  `title` "
                  "varchar(250) DEFAULT '',\r\n  `dl_position` int(11) DEFAULT 0,\r\n  `dl_done` "
                  "char(1) DEFAULT '0',\r\n  PRIMARY KEY (`dl_id`)\r\n) ENGINE=MyISAM "
                  "AUTO_INCREMENT=5 DEFAULT CHARSET=utf8 COMMENT='Менеджер'",
                  "INSERT IGNORE INTO svdownload(bookid, library, title, dl_position, dl_done) "
                  "VALUES\r\n  (20, 'old', 'Книга', 3, '1'),\r\n  (21, 'old', 'x\\'y', 4, "
                  "'0');\r\n") +
            post + pre +
            block("svgroupname",
                  "CREATE TABLE `svgroupname` (\r\n  `groupid` int(11) NOT NULL "
                  "AUTO_INCREMENT,\r\n  `groupidparrent` int(11) NOT NULL DEFAULT '0',\r\n  "
                  "`groupname` varchar(100) DEFAULT NULL,\r\n  PRIMARY KEY (`groupid`)\r\n) "
                  "ENGINE=MyISAM DEFAULT CHARSET=utf8",
                  "INSERT IGNORE INTO svgroupname(groupid, groupidparrent, groupname) VALUES\r\n  "
                  "(1, 0, 'Старое');\r\n") +
            post + pre +
            block("svgroup",
                  "CREATE TABLE `svgroup` (\r\n  `uc_id` int(11) NOT NULL AUTO_INCREMENT,\r\n  "
                  "`bookid` int(11) NOT NULL,\r\n  `groupid` int(11) NOT NULL,\r\n  `library` "
                  "varchar(64) NOT NULL,\r\n  `date_gr` datetime DEFAULT NULL,\r\n  PRIMARY KEY "
                  "(`uc_id`)\r\n) ENGINE=MyISAM DEFAULT CHARSET=utf8",
                  "INSERT IGNORE INTO svgroup(bookid, groupid, library, date_gr) VALUES\r\n  (20, "
                  "1, 'old', '2020-05-06 07:08:09');\r\n") +
            post);
    Log log;
    ASSERT_TRUE(w.Restore(w.b, file, ~ud::DataSets(), &log)) << log.All();
    // The file lists rating before BookId, so values matched by place rather than by name would
    // come back swapped. The NULL rating must stay NULL.
    EXPECT_EQ(w.Rows("SELECT BookId, rating FROM " + w.T(w.b.library, "svrating") + " ORDER BY 1"),
              (std::vector<std::string>{"10|4", "11|\\N"}));
    const std::string lib_b = plug::catalogue::SqlString(w.conn(), w.b.library);
    // The library starts without FillA, so there is no finished entry to follow: book 20 is
    // finished and goes from 3 to 10, book 21 is not and keeps 4. The rows are found under B's
    // name although the file says 'old'.
    EXPECT_EQ(w.Rows("SELECT bookid, title, dl_position, dl_done FROM " +
                     w.T(w.a.main, "svdownload") + " WHERE library=" + lib_b + " ORDER BY 1"),
              (std::vector<std::string>{"20|Книга|10|1", "21|x'y|4|0"}));
    // Joins on the group's name instead of expecting a groupid, since the number in the shared
    // table need not be the one the file uses.
    EXPECT_EQ(w.Rows("SELECT g.bookid, n.groupname, g.date_gr FROM " + w.T(w.a.main, "svgroup") +
                     " g JOIN " + w.T(w.a.main, "svgroupname") +
                     " n ON n.groupid=g.groupid WHERE g.library=" + lib_b),
              (std::vector<std::string>{"20|Старое|2020-05-06 07:08:09"}));
}

// Files that are no backup of this format, and files cut short: refused
// before anything runs, the library and the staging database untouched.
TEST(BackupRestore, RefusedFiles) {
    // Each case goes through the check alone and then through a whole restore, and both must
    // refuse it. The cases also fix which of two reasons is given: the content is no backup, or it
    // is a backup that ends too early.
    World w;
    w.FillA();
    const std::string good = w.dir.str() + "good.sql";
    ASSERT_TRUE(w.Backup(w.a, good));
    const std::string text = ReadAll(good);
    // Takes off the last line alone, so the result ends with the closing lines of the last
    // section.
    const std::string no_marker =
        text.substr(0, text.size() - std::string("-- end of backup\r\n").size());
    // Offsets in the real backup at which the cut cases end. Cut at rows + 5 the text stops after
    // "  (2,", inside a row; at insert2 it stops with svuserkeyword locked and no rows yet.
    const size_t rows = text.find("  (2, 3),");
    const size_t insert2 = text.find("INSERT IGNORE INTO svuserkeyword");
    // Here svrating's part is finished down to its UNLOCK TABLES, yet a file that ends here is cut
    // short: svuserkeyword belongs to the same section, and the closing lines of that section have
    // not come.
    const size_t after_unlock = text.find("DROP TABLE IF EXISTS svuserkeyword");

    // Where the content has zero bytes, as in the binary case, the length is given (8 bytes and
    // the 6 letters make 14); without it the string would end at the first zero. The cases that
    // begin with Head() have a valid start, so the statement after it is what gets them refused.
    struct Case {
        const char* name;
        std::string content;
        bool cut_short;
    } cases[] = {
        {"empty", "", false},
        {"binary", std::string("PK\3\4\0\0\x14\0binary", 14), false},
        {"plain dump",
         "-- MariaDB dump 10.19\n/*!40101 SET NAMES utf8mb4 */;\nDROP TABLE IF "
         "EXISTS `svrating`;\nCREATE TABLE `svrating` (bookid int);\n",
         false},
        {"another database",
         "DROP DATABASE IF EXISTS importtmp;\nCREATE DATABASE importtmp;\nUSE "
         "mylib;\nDROP TABLE IF EXISTS svrating;\n",
         false},
        {"drop another database", "DROP DATABASE IF EXISTS svlbr_main;\n", false},
        {"qualified table",
         Head() + "CREATE TABLE svrating (bookid int);\nINSERT INTO "
                  "svlbr_main.svgroup VALUES (1,1,1,'x',NULL);\n",
         false},
        {"foreign statement", Head() + "DELETE FROM svrating;\n", false},
        {"statement after values",
         Head() + "CREATE TABLE svrating (bookid int);\nINSERT INTO "
                  "svrating VALUES (1), (2); DROP DATABASE x;\n",
         false},
        {"value that is an expression",
         Head() + "CREATE TABLE svrating (bookid int);\nINSERT "
                  "INTO svrating VALUES ((SELECT 1));\n",
         false},
        {"create from a query", Head() + "CREATE TABLE svrating SELECT * FROM mysql.user;\n",
         false},
        {"expression in a definition",
         Head() + "CREATE TABLE svrating (a text DEFAULT "
                  "(load_file('/etc/passwd')));\n",
         false},
        {"engine that reads files",
         Head() + "CREATE TABLE svrating (a int) ENGINE=CONNECT "
                  "file_name='/etc/passwd';\n",
         false},
        {"rows of other tables",
         Head() + "CREATE TABLE svrating (a int) ENGINE=MRG_MyISAM UNION=(mysql.user);\n", false},
        {"rows in another folder",
         Head() + "CREATE TABLE svrating (a int) ENGINE=MyISAM DATA DIRECTORY='/tmp';\n", false},
        {"partition in another folder",
         Head() + "CREATE TABLE svrating (a int) PARTITION BY HASH (a) (PARTITION p0 "
                  "DATA DIRECTORY='/tmp');\n",
         false},
        {"query in a check", Head() + "CREATE TABLE svrating (a int CHECK (a IN (SELECT 1)));\n",
         false},
        {"another database's table in a definition",
         Head() + "CREATE TABLE svrating (a int AS (mysql.user.x));\n", false},
        {"variable in a default", Head() + "CREATE TABLE svrating (a int DEFAULT (@x));\n", false},
        {"engine-defined option",
         Head() + "CREATE TABLE svrating (a int) ENGINE=InnoDB `file_name`='/etc/passwd';\n",
         false},
        {"unsafe character set", Head() + "/*!40101 SET NAMES gbk */;\n", false},
        {"table not of a backup", Head() + "DROP TABLE IF EXISTS svbook;\n", false},
        {"text after the end", text + "DROP DATABASE x;\n", false},
        {"comment after the end", text + "-- more\r\n", false},
        {"delimiter line", Head() + "DELIMITER ;;\nDROP TABLE IF EXISTS svrating;;\n", false},
        {"cut inside a comment", text.substr(0, after_unlock) + "/* open", true},
        {"cut inside a row", text.substr(0, rows + 5), true},
        {"cut after a table's lock", text.substr(0, insert2), true},
        {"cut between tables", text.substr(0, after_unlock), true},
        {"marker lost and cut in a section", no_marker.substr(0, no_marker.size() - 60), true},
    };
    const auto before = w.Rows("SELECT * FROM " + w.T(w.b.library, "svrating"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = w.dir.Write("refused.sql", c.content);
        try {
            ud::CheckBackupFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const ud::BadBackupFile& e) {
            // A cut file and a foreign one raise the same exception type, and the flag decides
            // which of the two messages the log gets below. An exception of another type is not
            // caught here and fails the test.
            EXPECT_EQ(e.cut_short(), c.cut_short) << e.what();
        }
        Log log;
        EXPECT_FALSE(w.Restore(w.b, file, ~ud::DataSets(), &log));
        EXPECT_TRUE(log.Has(ud::BackupTexts()[c.cut_short ? Text::kCutShort : Text::kNotABackup]))
            << log.All();
        EXPECT_TRUE(log.Has(ud::BackupTexts()[Text::kNothingChanged]));
        EXPECT_FALSE(log.Has(w.texts[Text::kLoadingStaging]));  // nothing replayed
        EXPECT_FALSE(w.DatabaseExists(w.a.staging));
    }
    // Compared once after the loop, so it covers the restores of all the cases together.
    EXPECT_EQ(w.Rows("SELECT * FROM " + w.T(w.b.library, "svrating")), before);
    // The whole file without its marker is still complete (as the earlier plug-in writes it).
    EXPECT_NO_THROW(ud::CheckBackupFile(w.dir.Write("nomarker.sql", no_marker)));
}

}  // namespace
}  // namespace userdata_test
