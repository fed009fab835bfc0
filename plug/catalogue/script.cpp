#include "plug/catalogue/script.h"

#include "plug/catalogue/connection.h"
#include "plug/catalogue/statement_reader.h"

namespace plug::catalogue {

namespace {

ScriptResult Run(Connection& conn, ByteSource& src, const ScriptOptions& opt) {
    ScriptResult result;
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
            result.cancelled = result.stopped = true;
            return result;
        }
        if (opt.gate) {
            run::Outcome gate = opt.gate(st->text);
            if (!gate.done()) {
                result.cancelled = gate.cancelled();
                result.stopped = true;
                result.gated = std::move(gate);
                return result;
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
            if (opt.error) opt.error(err);
            if (opt.on_error == OnScriptError::kStop || e.ConnectionLost()) {
                result.stopped = true;
                return result;
            }
        }
        report(reader.Percent());
    }
    if (const auto& f = reader.fault()) {
        ++result.failed;
        result.unfinished = true;
        if (opt.error)
            opt.error({f->statement, f->line, f->column, f->offset, f->text, 0, f->message});
        result.stopped = opt.on_error == OnScriptError::kStop;
    }
    if (!result.stopped) report(100);
    return result;
}

}  // namespace

ScriptResult RunScriptFile(Connection& conn, std::string_view path, const ScriptOptions& options) {
    FileSource src(path);
    return Run(conn, src, options);
}

ScriptResult RunScriptText(Connection& conn, std::string_view text, const ScriptOptions& options) {
    TextSource src(text);
    return Run(conn, src, options);
}

ScriptResult RunScript(Connection& conn, ByteSource& source, const ScriptOptions& options) {
    return Run(conn, source, options);
}

}  // namespace plug::catalogue
