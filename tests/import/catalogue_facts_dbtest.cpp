// What the import reads of the catalogue around a run, against the private
// server: the newest date and the previous import's highest id (with the
// settings' id as the fall-back), the book counts and the last id, for
// catalogues with and without their book table, books, dates or ids.
#include <gtest/gtest.h>

#include <optional>

#include "plug/import/catalogue_facts.h"
#include "standin/schema/schema.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using plug::import::CountBooks;
using plug::import::CountBooksOrZero;
using plug::import::LastBookId;
using plug::import::ReadCatalogueFacts;

TEST(CatalogueFacts, WhatEachCatalogueGives) {
    struct Case {
        std::string name;
        bool schema;                              // the host's library tables
        std::string sql;                          // run after them
        std::optional<std::string> prev_setting;  // [news] PrevBookId
        std::string date, previous_last_id;
    };
    const std::string books =
        "insert into svbook (bookid, filesize, date_in) values "
        "(3, 10, '2024-02-01 10:00:00'), (12, 0, '2024-03-01 04:00:01'), (7, 5, NULL)";
    const std::vector<Case> cases{
        {"no book table", false, "", std::nullopt, "", "0"},
        {"no book table, the settings' id", false, "", "17", "", "17"},
        {"no books", true, "", "17", "", "17"},
        {"books", true, books, "17", "2024-03-01 04:00:01", "12"},
        {"books without dates", true, "insert into svbook (bookid, filesize) values (4, 1)",
         std::nullopt, "", "4"},
        {"no date column", false,
         "create table svbook (bookid int, filesize int);"
         "insert into svbook values (9, 1)",
         "2", "", "9"},
        {"no id column", false,
         "create table svbook (date_in datetime, filesize int);"
         "insert into svbook values ('2023-05-06 00:00:00', 1)",
         "5", "2023-05-06 00:00:00", "5"},
    };
    for (const auto& c : cases) {
        testing_support::TestDb db;
        testing_support::TempDir dir;
        if (c.schema) standin::schema::CreateLibrary(db.conn(), db.name());
        if (!c.sql.empty()) db.Exec(c.sql);
        const std::string ini = dir.Write(
            "lib.ini", c.prev_setting ? "[news]\r\nPrevBookId=" + *c.prev_setting + "\r\n" : "");
        const auto facts = ReadCatalogueFacts(db.conn(), db.name(), ini);
        EXPECT_EQ(facts.newest_date, c.date) << c.name;
        EXPECT_EQ(facts.previous_last_id, c.previous_last_id) << c.name;
    }
}

TEST(CatalogueFacts, CountsAndLastIdAfterTheLoad) {
    testing_support::TestDb db;
    // No book table: the count before the load is 0, the reads after it fail.
    EXPECT_EQ(CountBooksOrZero(db.conn(), db.name()), 0);
    EXPECT_THROW(CountBooks(db.conn(), db.name()), plug::catalogue::DbError);
    EXPECT_THROW(LastBookId(db.conn(), db.name()), plug::catalogue::DbError);
    standin::schema::CreateLibrary(db.conn(), db.name());
    EXPECT_EQ(CountBooks(db.conn(), db.name()), 0);
    EXPECT_EQ(LastBookId(db.conn(), db.name()), "");
    // Only books with a file count; the last id is any book's.
    db.Exec("insert into svbook (bookid, filesize) values (3, 10), (12, 0), (7, 5)");
    EXPECT_EQ(CountBooks(db.conn(), db.name()), 2);
    EXPECT_EQ(CountBooksOrZero(db.conn(), db.name()), 2);
    EXPECT_EQ(LastBookId(db.conn(), db.name()), "12");
}

}  // namespace
