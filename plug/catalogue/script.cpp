#include "plug/catalogue/script.h"

#include "plug/catalogue/connection.h"
#include "plug/catalogue/statement_reader.h"

namespace plug::catalogue {

namespace {

run::Outcome Run(Connection& conn, ByteSource& src, const ScriptOptions& opt,
                 ScriptCounts* counts) {
    ScriptCounts own;
    ScriptCounts& result = counts ? *counts : own;
    result = {};
    std::string first_failure;
    auto ended = [&] {
        return result.failed ? run::Outcome::Failed(first_failure) : run::Outcome::Done();
    };
    int last_percent = -1;
    auto report = [&](int percent) {
        if (percent == last_percent || !opt.progress) return;
        last_percent = percent;
        opt.progress(percent);
    };
    conn.handle();  // fails here, before anything is read, when there is no server
    StatementReader reader(src);
    reader.SetBackslashEscapes(!conn.NoBackslashEscapes());
    report(0);
    while (auto st = reader.Next()) {
        if (opt.cancel && opt.cancel->Cancelled()) {
            result.stopped = true;
            return run::Outcome::Cancelled();
        }
        if (opt.gate) {
            run::Outcome gate = opt.gate(st->text);
            if (!gate.done()) {
                result.stopped = result.gated = true;
                return gate;
            }
        }
        if (opt.passed) opt.passed(reader.offset());
        if (opt.before) opt.before(st->number);
        ++result.executed;
        try {
            conn.Exec(st->text);
            reader.SetBackslashEscapes(!conn.NoBackslashEscapes());
        } catch (const DbError& e) {
            ++result.failed;
            ScriptError err;
            err.statement = st->number;
            err.line = st->line;
            err.column = st->column;
            err.offset = st->offset;
            err.text = std::string(st->text.substr(0, StatementReader::kErrorTextBytes));
            err.code = e.code();
            err.message = e.what();
            if (first_failure.empty()) first_failure = err.message;
            if (opt.error) opt.error(err);
            if (opt.on_error == OnScriptError::kStop || e.ConnectionLost()) {
                result.stopped = true;
                return ended();
            }
        }
        report(reader.Percent());
    }
    if (const auto& f = reader.fault()) {
        ++result.failed;
        result.unfinished = true;
        if (first_failure.empty()) first_failure = f->message;
        if (opt.error)
            opt.error({f->statement, f->line, f->column, f->offset, f->text, 0, f->message});
        result.stopped = opt.on_error == OnScriptError::kStop;
    }
    if (!result.stopped) report(100);
    return ended();
}

}  // namespace

run::Outcome RunScriptFile(Connection& conn, std::string_view path, const ScriptOptions& options,
                           ScriptCounts* counts) {
    FileSource src(path);
    return Run(conn, src, options, counts);
}

run::Outcome RunScriptText(Connection& conn, std::string_view text, const ScriptOptions& options,
                           ScriptCounts* counts) {
    TextSource src(text);
    return Run(conn, src, options, counts);
}

run::Outcome RunScript(Connection& conn, ByteSource& source, const ScriptOptions& options,
                       ScriptCounts* counts) {
    return Run(conn, source, options, counts);
}

}  // namespace plug::catalogue
