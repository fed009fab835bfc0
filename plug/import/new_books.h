#pragma once
// The new-book selection after a load: every criterion of svnewsname (its SQL
// condition over a book, its authors, genres and series) adds the books past
// the previous import's highest id that meet it to svnews; the result is the
// number of distinct new books svnews then holds.
//
//   struct Log : run::Report { ... } log;
//   const NewBookSelection s = SelectNewBooks(db, library, previous_last_id, texts, log);
#include <cstdint>
#include <string>
#include <vector>

#include "plug/catalogue/connection.h"
#include "plug/import/import_texts.h"
#include "plug/run/run.h"

namespace plug::import {

struct CriterionRun {
    std::string name;      // critname
    uint64_t rows = 0;     // the rows it added (0 when its statement failed)
    bool refused = false;  // its condition is not one statement's part: not run
};

struct NewBookSelection {
    std::vector<CriterionRun> criteria;  // in svnewsname's order
    int64_t new_books = 0;               // distinct books past the id in svnews; 0 when unreadable
};

// The statement that adds the books past `last_id` meeting a criterion to svnews.
// With a `suffix` ("_new") it reads and writes the tables an import builds
// beside the catalogue, each under its own name (the criteria name svbook,
// svauthorname, ...).
std::string CriterionStatement(const std::string& library, const std::string& critid,
                               const std::string& critsql, int64_t last_id,
                               std::string_view suffix = {});

// Runs every criterion and counts the result, logging kSelectingNewBooks (when
// there is any criterion), one line per criterion with its rows and a line for
// each refused one. A criterion whose id is not a number adds nothing; one whose
// statement fails is skipped. Throws DbError when the criteria cannot be read.
NewBookSelection SelectNewBooks(catalogue::Connection& db, const std::string& library,
                                int64_t last_id, const ImportTexts& texts, run::Report& log,
                                std::string_view suffix = {});

}  // namespace plug::import
