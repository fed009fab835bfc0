/*
 * Turns each stored criterion into one INSERT ... SELECT and runs them in turn over the books
 * above a given id. The criteria are read first, then each statement is built, checked to be a
 * single one and executed, with its row count put at the end of its log line. A last query counts
 * the distinct books selected, whichever criteria chose them.
 */
#include "plug/import/new_books.h"

#include "plug/catalogue/sql_escape.h"
#include "plug/catalogue/statement_reader.h"

namespace plug::import {

namespace {

using Text = ImportText;

// Whether the text is exactly one statement (a criterion's condition may not
// end the statement and start another).
bool SingleStatement(const std::string& sql) {
    catalogue::TextSource src(sql);
    catalogue::StatementReader reader(src);
    int n = 0;
    while (reader.Next()) ++n;
    return n == 1 && !reader.fault();
}

}  // namespace

std::string CriterionStatement(const std::string& library, const std::string& critid,
                               const std::string& critsql, int64_t last_id,
                               std::string_view suffix) {
    // With "_new", svbook_new is read under the alias svbook, so the conditions and the WHERE
    // below need no change.
    const auto table = [&](std::string_view name) {
        if (suffix.empty()) return catalogue::SqlTable(library, name);
        return catalogue::SqlTable(library, std::string(name) + std::string(suffix)) + " " +
               catalogue::SqlIdent(name);
    };
    const std::string news = catalogue::SqlTable(library, "svnews" + std::string(suffix));
    // The left joins keep a book without author, genre or series and repeat one with several: 2
    // authors and 3 genres give 6 rows. INSERT ignore skips a row that would repeat a unique key
    // instead of failing. The brackets around critsql keep an "or" in it from undoing the id
    // bound.
    return "INSERT ignore INTO " + news + "(bookid,critid)\nSELECT bookid," +
           catalogue::SqlInt(critid) + " FROM " + table("svbook") + "\nleft join " +
           table("svauthor") + " using(bookid)\nleft join " + table("svauthorname") +
           " using(authorid)\nleft join " + table("svgenre") + " using(bookid)\nleft join " +
           table("svgenrename") + " using(genreid)\nleft join " + table("svseq") +
           " using(bookid)\nleft join " + table("svseqname") +
           " using(seqid)\nWHERE svbook.bookid>" + catalogue::SqlInt(last_id) + " and (" + critsql +
           ")";
}

NewBookSelection SelectNewBooks(catalogue::Connection& db, const std::string& library,
                                int64_t last_id, const ImportTexts& texts, run::Report& log,
                                std::string_view suffix) {
    NewBookSelection result;
    struct Criterion {
        std::string critid, critname, critsql;
    };
    // Read whole in a scope of its own, so the query object is gone before the first INSERT runs.
    std::vector<Criterion> criteria;
    {
        auto q = db.Open("select * from " + catalogue::SqlTable(library, "svnewsname"));
        while (q.Next()) criteria.push_back({q.Str("critid"), q.Str("critname"), q.Str("critsql")});
    }
    if (!criteria.empty()) log.Line(texts[Text::kSelectingNewBooks], true);
    for (const auto& c : criteria) {
        log.Line(texts[Text::kCriterion] + "  " + c.critname + " ...", false);
        // This reference holds only until the next emplace_back, so it must not be kept past this
        // turn of the loop.
        CriterionRun& run = result.criteria.emplace_back();
        run.name = c.critname;
        // An id that is no number leaves rows at 0 and refused false: the line ends in 0 and no
        // refusal follows.
        if (catalogue::IsSqlInt(c.critid)) {
            const std::string sql =
                CriterionStatement(library, c.critid, c.critsql, last_id, suffix);
            run.refused = !SingleStatement(sql);
            if (!run.refused) {
                try {
                    run.rows = db.Exec(sql);
                } catch (const catalogue::DbError&) {
                    // A criterion that fails is skipped; its line shows 0.
                }
            }
        }
        log.Append(std::to_string(run.rows) + " " + texts[Text::kRecords]);
        if (run.refused) log.Line(texts[Text::kCriterionRefused] + " " + c.critname, true);
    }
    // A book 120 added under criteria 1 and 2 has two rows but counts once. Rows above last_id
    // that svnews held before this run count too.
    try {
        auto q = db.Open("SELECT COUNT(DISTINCT bookid) cnt FROM " +
                         catalogue::SqlTable(library, "svnews" + std::string(suffix)) +
                         " WHERE bookid>" + catalogue::SqlInt(last_id));
        if (q.Next()) result.new_books = q.Int("cnt");
    } catch (const catalogue::DbError&) {
        result.new_books = 0;
    }
    return result;
}

}  // namespace plug::import
