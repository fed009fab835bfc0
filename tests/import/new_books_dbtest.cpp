// The new-book selection against the private server: the criteria's
// statements, the books they add past the previous highest id, the lines they
// report, and the criteria it refuses or skips.
#include <gtest/gtest.h>

#include "plug/import/new_books.h"
#include "standin/schema/schema.h"
#include "tests/support/recording_report.h"
#include "tests/support/test_db.h"

namespace {

using plug::import::NewBookSelection;
using plug::import::SelectNewBooks;

// A time-stamped line starts with "@ ".
struct RecordingLog : testing_support::RecordingReport<> {
    RecordingLog() { mark_stamps = true; }
};

// Six books in a library of its own for each test: 1, 3 and 5 are Russian, 2 and 4 English, 6
// German. The expected counts below follow from these ids and languages.
struct Library {
    testing_support::TestDb db;
    Library() {
        standin::schema::CreateLibrary(db.conn(), db.name());
        db.Exec(
            "insert into svbook (bookid, filesize, lang) values (1, 1, 'ru'), (2, 1, 'en'), "
            "(3, 1, 'ru'), (4, 1, 'en'), (5, 1, 'ru'), (6, 1, 'de')");
    }
    NewBookSelection Select(int64_t last_id, RecordingLog& log) {
        return SelectNewBooks(db.conn(), db.name(), last_id, {}, log);
    }
};

// With 2 as the previous highest id only books 3 to 6 can be added: the first criterion takes 3
// and 5, the last one 4 and 6. The rows already in svnews for books 1 and 2 must survive
// uncounted.
TEST(NewBooks, CriteriaAddTheBooksPastTheIdAndReportTheirRows) {
    Library lib;
    // The third condition closes the parenthesis that the statement puts around it and opens
    // another at its end, so the whole would still be balanced SQL; it has to be recognised as
    // more than one expression. The fourth is a single expression that the server rejects.
    lib.db.Exec(
        "insert into svnewsname (critid, critname, critsql) values "
        "(1, 'Русские', 'svbook.lang=\"ru\"'), (2, 'Никакие', '1=0'), "
        "(3, 'Стопка', '1=1); drop table svrating; select (1'), "
        "(4, 'Сломанный', 'no_such_column=1'), (5, 'Не русские', 'svbook.lang<>\"ru\"');"
        "insert into svnews values (1, 2), (2, 2)");
    RecordingLog log;
    const auto s = lib.Select(2, log);
    // A criterion that is refused or fails still gets its line with 0 rows, and the ones after it
    // still run. Only the refused one is followed by a stamped line with the reason.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "@ Производится отбор новинок...",
                  "Критерий  Русские ...2 записей",
                  "Критерий  Никакие ...0 записей",
                  "Критерий  Стопка ...0 записей",
                  "@ Условие критерия должно быть одним выражением; критерий пропущен: Стопка",
                  "Критерий  Сломанный ...0 записей",
                  "Критерий  Не русские ...2 записей",
              }));
    ASSERT_EQ(s.criteria.size(), 5u);
    // The flag tells a refusal from a failure: the condition with several statements is marked
    // refused, while the one with an unknown column just has 0 rows.
    const std::vector<std::tuple<std::string, uint64_t, bool>> runs{{"Русские", 2, false},
                                                                    {"Никакие", 0, false},
                                                                    {"Стопка", 0, true},
                                                                    {"Сломанный", 0, false},
                                                                    {"Не русские", 2, false}};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(s.criteria[i].name, std::get<0>(runs[i]));
        EXPECT_EQ(s.criteria[i].rows, std::get<1>(runs[i])) << s.criteria[i].name;
        EXPECT_EQ(s.criteria[i].refused, std::get<2>(runs[i])) << s.criteria[i].name;
    }
    // The rows past the id (the earlier ones at or below it are neither added nor counted).
    EXPECT_EQ(lib.db.Rows("select bookid, critid from svnews order by critid, bookid"),
              (std::vector<std::string>{"3|1", "5|1", "1|2", "2|2", "4|5", "6|5"}));
    EXPECT_EQ(s.new_books, 4);
    EXPECT_EQ(lib.db.Scalar("select count(*) from svrating"), "0");  // the table is still there
    // Again: nothing more is inserted, and the count stays.
    RecordingLog again;
    EXPECT_EQ(lib.Select(2, again).new_books, 4);
    EXPECT_EQ(again.lines[1], "Критерий  Русские ...0 записей");
}

TEST(NewBooks, WithoutCriteriaOnlyCounts) {
    Library lib;
    // Book 5 is listed under two criteria but counts once, and book 1 is not past id 4, so the
    // result is 2. With no criteria even the heading line is left out.
    lib.db.Exec("insert into svnews values (5, 1), (5, 2), (6, 1), (1, 1)");
    RecordingLog log;
    const auto s = lib.Select(4, log);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(s.criteria.empty());
    EXPECT_EQ(s.new_books, 2);
}

TEST(NewBooks, UnreadableCriteriaThrowAndAMissingNewsTableCountsZero) {
    Library lib;
    RecordingLog log;
    // The order of the drops matters: svnewsname is still there and empty, so the first call gets
    // as far as the count and takes the absent svnews as 0. Once svnewsname is gone too, reading
    // the criteria throws before anything is logged.
    lib.db.Exec("drop table svnews");
    EXPECT_EQ(lib.Select(0, log).new_books, 0);
    lib.db.Exec("drop table svnewsname");
    EXPECT_THROW(lib.Select(0, log), plug::catalogue::DbError);
    EXPECT_TRUE(log.lines.empty());
}

// The left joins let a condition name author, genre or series columns without losing books that
// have none. The parentheses keep an "or" inside the condition from reaching past the bookid
// bound, and "ignore" lets a book that the joins repeat, or that is already listed, pass without
// an error.
TEST(NewBooks, CriterionStatementText) {
    EXPECT_EQ(plug::import::CriterionStatement("lib", "7", "svbook.lang='ru'", 41),
              "INSERT ignore INTO `lib`.`svnews`(bookid,critid)\nSELECT bookid,7 FROM "
              "`lib`.`svbook`\nleft join `lib`.`svauthor` using(bookid)\nleft join "
              "`lib`.`svauthorname` using(authorid)\nleft join `lib`.`svgenre` "
              "using(bookid)\nleft join `lib`.`svgenrename` using(genreid)\nleft join "
              "`lib`.`svseq` using(bookid)\nleft join `lib`.`svseqname` using(seqid)\nWHERE "
              "svbook.bookid>41 and (svbook.lang='ru')");
}

}  // namespace
