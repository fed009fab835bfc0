#pragma once
// Applying a scan's result: missing books lose their "downloaded" mark, new
// books get one, and marks of books gone from the catalogue may be removed.
// Each kind changes the marks and removes its svactual rows as one change
// (catalogue/all_or_nothing.h: a transaction, or copies swapped in on engines
// without transactions), so the two always agree; a failure ends the run with
// its message logged.
#include <functional>
#include <string>

#include "plug/actual/scan.h"
#include "plug/catalogue/connection.h"
#include "plug/run/run.h"

namespace plug::actual {

struct ApplyChoice {
    bool missing = true;  // ISDELETED: unmark the missing books
    bool added = true;    // ISADD: mark the new books
};

class ApplyReport : public run::Report {
  public:
    // The question about marks of books that are not in the catalogue; true: remove them.
    virtual bool AskRemoveOrphans() = 0;
};

// Called with "missing", "added" or "orphans" just before that change takes
// effect (for tests).
using ApplyHook = std::function<void(std::string_view step)>;

// What an apply works on.
struct ApplyArgs {
    catalogue::Connection& conn;
    std::string library;
    ApplyChoice choice;
    ActualTexts texts;
    ApplyHook before = {};
};

// Done when every step succeeded (the closing line is then logged). Before each
// kind the window is given its turn (Report::Pump) and the token is asked:
// cancelled, the run ends so, the kinds applied until then in place (the
// dialog offers no stop: it waits for the apply).
run::Outcome RunApply(const ApplyArgs& args, ApplyReport& report, const run::CancelToken& cancel);

}  // namespace plug::actual
