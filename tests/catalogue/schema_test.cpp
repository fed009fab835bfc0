// The host's schema as the plug-in's statements use it.
#include "standin/schema/schema.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "platform/ini.h"
#include "plug/catalogue/connection.h"
#include "plug/catalogue/sql_escape.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace plug::catalogue;
using testing_support::TestDb;

// Lists a table's columns in their defined order. The names are compared as values, so they are
// escaped as strings, not as identifiers. For a table that doesn't exist, GROUP_CONCAT yields one
// row holding NULL, which Str turns into an empty string.
std::string ColumnList(TestDb& db, const std::string& schema, const std::string& table) {
    auto q = db.conn().Open(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) c FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
        SqlString(db.conn(), schema) + " AND TABLE_NAME=" + SqlString(db.conn(), table));
    return q.Next() ? q.Str("c") : "";
}

// A library database and its own shared database (the real name is shared by
// the whole server, and tests run side by side).
struct Library {
    // Both databases are declared ahead of the names, so they exist before the constructor body
    // creates the tables in them.
    TestDb db;
    TestDb main;
    std::string L, M;
    Library() {
        standin::schema::CreateLibrary(db.conn(), db.name(), main.name());
        L = SqlIdent(db.name());
        M = SqlIdent(main.name());
    }
    // T names a table in the library and S one in the shared database. Both give full, quoted
    // names, so statements built with them don't depend on the current database.
    std::string T(const char* table) const { return L + "." + SqlIdent(table); }
    std::string S(const char* table) const { return M + "." + SqlIdent(table); }
};

TEST(SchemaTest, HasEveryTableWithTheColumnOrdersTheStatementsRelyOn) {
    Library lib;
    auto tables = lib.db.conn().Tables();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"svactual", "svauthor", "svauthorname", "svbook",
                                                "svdownloaddata", "svgenre", "svgenrename",
                                                "svnews", "svnewsname", "svrating", "svseq",
                                                "svseqname", "svuserkeyword", "svuserprim"}));
    auto shared = lib.db.conn().Tables(lib.main.name());
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, (std::vector<std::string>{"svdownload", "svgroup", "svgroupname"}));
    // The tables of both databases were created over this one connection, and its default database
    // must still be the library, because statements below use bare table names.
    EXPECT_EQ(lib.db.conn().CurrentDatabase(), lib.db.name());

    const std::string l = lib.db.name(), m = lib.main.name();
    // The order matters as much as the names: inserts without a column list, and those that select
    // null followed by all columns of a table, match values to columns by position alone.
    EXPECT_EQ(ColumnList(lib.db, l, "svactual"),
              "bookid,filetype,author,title,filename,folder,Status");
    EXPECT_EQ(ColumnList(lib.db, l, "svdownloaddata"), "id,bookid,date_dl");
    EXPECT_EQ(ColumnList(lib.db, m, "svgroupname"), "groupid,groupidparrent,groupname");
    EXPECT_EQ(ColumnList(lib.db, m, "svdownload"),
              "dl_id,bookid,library,title,FullName,seqname,genrenamerus,filesize,lang,ext,"
              "dl_position,dl_done,dl_date,dl_msg");
    EXPECT_EQ(ColumnList(lib.db, m, "svgroup"), "uc_id,bookid,groupid,library,date_gr");
    for (const char* t : {"svbook", "svauthor", "svauthorname", "svnewsname", "svnews"}) {
        EXPECT_FALSE(ColumnList(lib.db, l, t).empty()) << t;
    }

    // Creating it again keeps what is there.
    lib.db.Exec("INSERT INTO svrating VALUES (1, 5)");
    standin::schema::CreateLibrary(lib.db.conn(), lib.db.name(), lib.main.name());
    // Dropping and recreating the tables would have lost this row.
    EXPECT_EQ(lib.db.Scalar("SELECT rating FROM svrating"), "5");
}

TEST(SchemaTest, TheInsertsWithoutAColumnListFitAndIgnoreSkipsDuplicates) {
    Library lib;
    Connection& c = lib.db.conn();
    // The scan's rows of svactual (seven values) and the apply step's marks.
    c.Exec("INSERT IGNORE INTO " + lib.T("svactual") +
           " VALUES "
           "(1,\"fb2\",\"A\",\"T\",\"1.fb2\",\"\",2),(2,\"fb2\",\"B\",\"U\",\"2.fb2\",\"\",2)");
    // Both rows above were stored with 2 in Status, the last column, so each round selects both.
    // The id is passed as null and gets a fresh number, so the repeat has to be stopped by a
    // unique key other than the id.
    for (int round = 0; round < 2; ++round)
        c.Exec("insert ignore into " + lib.T("svdownloaddata") +
               " (select null, `bookid`, now() from " + lib.T("svactual") + " where status=2)");
    EXPECT_EQ(lib.db.Scalar("SELECT COUNT(*) FROM svdownloaddata"), "2");
    EXPECT_EQ(lib.db.Scalar("SELECT GROUP_CONCAT(bookid ORDER BY id) FROM svdownloaddata"), "1,2");

    // New books: once per book and criterion.
    c.Exec("INSERT INTO " + lib.T("svbook") + " (bookid, title) VALUES (10,'x'),(11,'y')");
    c.Exec("INSERT INTO " + lib.T("svnewsname") + " VALUES (1,'all','1=1')");
    // The left joins keep books that have no author, genre or series, as is the case for both
    // books here; inner joins would select nothing. The second round offers the same pairs of book
    // and criterion, which IGNORE drops, leaving 2 rows.
    for (int round = 0; round < 2; ++round)
        c.Exec("INSERT ignore INTO " + lib.T("svnews") + "(bookid,critid)\nSELECT bookid,1 FROM " +
               lib.T("svbook") + "\nleft join " + lib.T("svauthor") + " using(bookid)\nleft join " +
               lib.T("svauthorname") + " using(authorid)\nleft join " + lib.T("svgenre") +
               " using(bookid)\nleft join " + lib.T("svgenrename") + " using(genreid)\nleft join " +
               lib.T("svseq") + " using(bookid)\nleft join " + lib.T("svseqname") +
               " using(seqid)\nWHERE svbook.bookid>0 and (1=1)");
    EXPECT_EQ(lib.db.Scalar("SELECT COUNT(*) FROM svnews"), "2");

    // The group merge's insert: null, parent, name; the same name under the same
    // parent is skipped.
    for (int round = 0; round < 2; ++round)
        c.Exec("insert ignore into " + lib.S("svgroupname") + " values (null,0,\"Фантастика\")");
    // As above, the id is null in both rounds, so the duplicate is recognised by its parent and
    // name.
    EXPECT_EQ(lib.db.Scalar("SELECT COUNT(*) FROM " + lib.S("svgroupname")), "1");

    // The restore's transfer from staging copies that lost their first column.
    TestDb staging;
    const std::string st = SqlIdent(staging.name());
    // LIKE copies the columns and keys of the real table, so the staging copy differs only by the
    // column dropped next.
    c.Exec("CREATE TABLE " + st + ".svdownload LIKE " + lib.S("svdownload"));
    // With dl_id gone, 13 columns remain. The transfer puts a null in front of them and so fills
    // the 14 columns of the real table, with a new id assigned on the way. The group table works
    // the same way with 4 and 5.
    c.Exec("ALTER TABLE " + st + ".svdownload DROP dl_id");
    c.Exec("INSERT INTO " + st + ".svdownload VALUES (5," + SqlString(c, lib.db.name()) +
           ",'T','F','S','G',100,'ru','fb2',10,1,NOW(),'')");
    c.Exec("CREATE TABLE " + st + ".svgroup LIKE " + lib.S("svgroup"));
    c.Exec("ALTER TABLE " + st + ".svgroup DROP uc_id");
    c.Exec("INSERT INTO " + st + ".svgroup VALUES (5,1," + SqlString(c, lib.db.name()) + ",NOW())");
    // The second round repeats the transfer, as when a restore is run twice, and must add nothing.
    for (int round = 0; round < 2; ++round) {
        c.Exec("insert ignore into " + lib.S("svdownload") + " select null," + st +
               ".svdownload.* from " + st + ".svdownload");
        c.Exec("insert ignore into " + lib.S("svgroup") + " select null," + st +
               ".svgroup.* from " + st + ".svgroup");
    }
    // Values from the front and the back of the row are checked, because a shift by one column
    // would put them in the wrong places.
    EXPECT_EQ(lib.db.Scalar("SELECT CONCAT(bookid,'/',library,'/',dl_position,'/',dl_done) FROM " +
                            lib.S("svdownload")),
              "5/" + lib.db.name() + "/10/1");
    EXPECT_EQ(lib.db.Scalar("SELECT COUNT(*) FROM " + lib.S("svgroup")), "1");
    EXPECT_EQ(lib.db.Scalar("select max(dl_position)as maxpos from " + lib.S("svdownload") +
                            " where dl_done=\"1\""),
              "10");
}

// plughost new-library and replay, run as the demo runs them.
TEST(SchemaTest, PlughostCreatesALibraryAndReplaysScripts) {
    TestDb db;  // only for its unique name and the server; new-library makes the tables
    auto server = testing_support::TestServer();
    testing_support::TempDir dir;
    // Only the path is made here; new-library writes the file, which is read back below.
    std::string ini = (dir.path() / "lib.ini").string();
    std::string host = std::string(PLUG_TEST_BIN) + "/bin/plughost";
    std::string common = " --server " + server.server + " --port " + std::to_string(server.port) +
                         " --user " + server.user;
    // Runs a command and returns its exit status, with standard error merged into out so that
    // messages from both can be searched. fread with an explicit length keeps zero bytes, which a
    // line-based read into a C string would cut off at.
    auto run = [](const std::string& cmd, std::string& out) {
        out.clear();
        FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        std::array<char, 4096> b;
        size_t n;
        while ((n = fread(b.data(), 1, b.size(), p)) > 0) out.append(b.data(), n);
        return WEXITSTATUS(pclose(p));
    };
    // The command creates the real svlbr_main on the private server, as the host would.
    std::string out;
    ASSERT_EQ(run(host + " new-library " + db.name() + " " + ini + common, out), 0) << out;
    // These are the 14 library tables listed in the first test; the three shared ones aren't
    // counted.
    EXPECT_NE(out.find("tables: 14"), std::string::npos) << out;
    platform::IniFile settings(ini);
    // The value is the four characters \1\2, so the backslashes must come through writing and
    // reading the file unchanged.
    EXPECT_EQ(settings.ReadString("main", "Replacement", ""), "\\1\\2");

    std::string script = dir.Write("s.sql",
                                   "INSERT INTO svrating VALUES (1,5);\n"
                                   "INSERT INTO svrating VALUES (1,6);\n"
                                   "INSERT INTO svrating VALUES (2,7);\n");
    // The second statement repeats book 1 and fails. The replay carries on to the end but reports
    // the failure through exit status 1.
    EXPECT_EQ(run(host + " replay --db " + db.name() + common + " " + script, out), 1) << out;
    EXPECT_NE(out.find("error: statement 2 at line 2: [1062] Duplicate entry"), std::string::npos)
        << out;
    EXPECT_NE(out.find("progress: 100%"), std::string::npos) << out;
    EXPECT_NE(out.find("failed: 1"), std::string::npos) << out;
    // 5 is from the first statement and 7 from the third, so the failure in between neither
    // replaced a row nor stopped the script.
    EXPECT_EQ(db.Scalar("SELECT GROUP_CONCAT(rating ORDER BY bookid) FROM svrating"), "5,7");

    // A binary file: every statement fails, the last is unfinished; the counts
    // agree and no control or stray byte reaches the terminal.
    std::string binary =
        dir.Write("b.sql", std::string("\x1b[2J\xff\xfe;\x01\x00\x07x;'\x80\x1b", 15));
    // The length of 15 is given because the text contains a zero byte, where a plain C string
    // would end. The two semicolons split it into three statements, the last of which opens a
    // quote that is never closed.
    EXPECT_EQ(run(host + " replay --db " + db.name() + common + " " + binary, out), 1) << out;
    EXPECT_NE(out.find("statements: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("failed: 3\n"), std::string::npos) << out;
    // Bytes that can't be printed appear as a backslash, x and two hex digits, so the escape
    // sequence is shown as text and doesn't act on the terminal.
    EXPECT_NE(out.find("in: \\x1B[2J\\xFF\\xFE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("in: '\\x80\\x1B\n"), std::string::npos) << out;
    // The unsigned type is needed because bytes from 0x80 up would be negative in a signed char
    // and fail the range check. High bytes are let through for UTF-8 text, but those from 0xF5 up
    // never occur in it.
    for (unsigned char c : out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f && c < 0xf5)) << int(c) << " in " << out;

    // The script is the same as before, so the failure comes from the database name; it also ends
    // with status 1 and passes on the server's message.
    EXPECT_EQ(run(host + " replay --db nosuch_db" + common + " " + script, out), 1);
    EXPECT_NE(out.find("Unknown database"), std::string::npos) << out;
}

}  // namespace
