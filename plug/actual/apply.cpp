/*
 * Carries out in SQL what svactual lists: books with status 1 leave svdownloaddata, books with
 * status 2 enter it, and then marks whose bookid has no row in svbook are counted and, if the
 * report agrees, deleted. The orphan count comes last so that it sees the marks as the first two
 * changes left them. An exception at any stage is logged and returned as Failed, with the stages
 * finished before it still in effect.
 */
#include "plug/actual/apply.h"

#include "plug/catalogue/all_or_nothing.h"
#include "plug/catalogue/sql_escape.h"

namespace plug::actual {

namespace cat = plug::catalogue;

run::Outcome RunApply(const ApplyArgs& args, ApplyReport& report, const run::CancelToken& cancel) {
    cat::Connection& db = args.conn;
    const std::string& library = args.library;
    const ApplyChoice choice = args.choice;
    const ActualTexts& t = args.texts;
    const ApplyHook& before = args.before;
    // Before each kind: the window's turn, and whether to stop.
    auto stop = [&] {
        // Pumping first lets a cancel raised by a message handled here stop the run at this check.
        report.Pump();
        return cancel.Cancelled();
    };
    const std::string books = cat::SqlTable(library, "svbook");
    const std::vector<std::string> both = {"svdownloaddata", "svactual"};
    auto step = [&before](std::string_view name) {
        return [&before, name] {
            if (before) before(name);
        };
    };
    report.Line(t[ActualText::kApplying], true);
    try {
        // Each kind changes the marks and removes its rows of svactual together.
        if (stop()) return run::Outcome::Cancelled();
        if (choice.missing)
            cat::AllOrNothing(
                db, library, both,
                [&](const cat::TableNames& T) {
                    // Names go through T because the change may run on copies that are swapped in
                    // later.
                    db.Exec("DELETE IGNORE FROM " + T("svdownloaddata") +
                            " WHERE bookid IN (SELECT bookid FROM " + T("svactual") +
                            " WHERE status=1)");
                    // Must follow the delete above, whose subselect reads these rows.
                    db.Exec("DELETE IGNORE FROM " + T("svactual") + " WHERE status=1");
                },
                step("missing"));
        if (stop()) return run::Outcome::Cancelled();
        if (choice.added)
            cat::AllOrNothing(
                db, library, both,
                [&](const cat::TableNames& T) {
                    db.Exec("INSERT IGNORE INTO " + T("svdownloaddata") +
                            " (SELECT NULL, `bookid`, NOW() FROM " + T("svactual") +
                            " WHERE status=2)");
                    db.Exec("DELETE IGNORE FROM " + T("svactual") + " WHERE status=2");
                },
                step("added"));
        if (stop()) return run::Outcome::Cancelled();
        // The table is a parameter because the count reads the library's own table, while the
        // delete must name the one T gives.
        auto orphans = [&books](const std::string& marks) {
            return " WHERE NOT EXISTS (SELECT 1 FROM " + books + " b WHERE b.bookid=" + marks +
                   ".bookid)";
        };
        const std::string marks = cat::SqlTable(library, "svdownloaddata");
        auto q = db.Open("SELECT COUNT(*) FROM " + marks + orphans(marks));
        const bool any = q.Next() && q.Int(size_t{0}) > 0;
        q.Close();
        // The question is put only when orphans exist; a refusal still ends the run as Done.
        if (any && report.AskRemoveOrphans())
            cat::AllOrNothing(
                db, library, {"svdownloaddata"},
                [&](const cat::TableNames& T) {
                    db.Exec("DELETE IGNORE FROM " + T("svdownloaddata") +
                            orphans(T("svdownloaddata")));
                },
                step("orphans"));
    } catch (const std::exception& e) {
        report.Line(FailureLine(t, e.what()), true);
        return run::Outcome::Failed(e.what());
    }
    report.Line(t[ActualText::kApplyDone], true);
    return run::Outcome::Done();
}

}  // namespace plug::actual
