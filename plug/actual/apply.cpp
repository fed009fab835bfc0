#include "plug/actual/apply.h"

#include "plug/catalogue/sql_escape.h"

namespace plug::actual {

namespace cat = plug::catalogue;

namespace {

// Runs the statements as one transaction: all of them take effect or none.
void Together(cat::Connection& db, std::initializer_list<std::string> statements) {
    db.Exec("START TRANSACTION");
    try {
        for (const auto& s : statements) db.Exec(s);
        db.Exec("COMMIT");
    } catch (const cat::DbError&) {
        try {
            db.Exec("ROLLBACK");
        } catch (const cat::DbError&) {
            // The link is gone: the server drops the transaction itself.
        }
        throw;
    }
}

}  // namespace

run::Outcome ApplyActual(cat::Connection& db, const std::string& library, ApplyChoice choice,
                         const ActualTexts& t, ApplyReport& report) {
    auto T = [&](std::string_view table) { return cat::SqlTable(library, table); };
    const std::string marks = T("svdownloaddata"), actual = T("svactual"), books = T("svbook");
    report.Line(t[ActualText::kApplying], true);
    try {
        if (choice.missing)
            Together(db, {"DELETE IGNORE FROM " + marks + " WHERE bookid IN (SELECT bookid FROM " +
                              actual + " WHERE status=1)",
                          "DELETE IGNORE FROM " + actual + " WHERE status=1"});
        if (choice.added)
            Together(db, {"INSERT IGNORE INTO " + marks + " (SELECT NULL, `bookid`, NOW() FROM " +
                              actual + " WHERE status=2)",
                          "DELETE IGNORE FROM " + actual + " WHERE status=2"});
        const std::string orphans = " WHERE NOT EXISTS (SELECT 1 FROM " + books + " WHERE " +
                                    marks + ".bookid=" + books + ".bookid)";
        auto q = db.Open("SELECT COUNT(*) FROM " + marks + orphans);
        const bool any = q.Next() && q.Int(size_t{0}) > 0;
        q.Close();
        if (any && report.AskRemoveOrphans()) db.Exec("DELETE IGNORE FROM " + marks + orphans);
    } catch (const std::exception& e) {
        report.Line(FailureLine(t, e.what()), true);
        return run::Outcome::Failed(e.what());
    }
    report.Line(t[ActualText::kApplyDone], true);
    return run::Outcome::Done();
}

}  // namespace plug::actual
