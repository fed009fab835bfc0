/*
 * Replays one script on a connection as a stream: PatchedFileSource hands the patched bytes to the
 * statement reader, and LoadScriptFile checks, gates and executes each statement the reader
 * yields. The loop reports the end of each statement back to the source, which measures the size
 * of the next one from there. Failures are gathered in the LoadResult.
 */
#include "plug/import/loader.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/fs.h"
#include "platform/text.h"
#include "plug/catalogue/connection.h"
#include "plug/import/dump_check.h"
#include "plug/misc/errors.h"

namespace plug::import {

namespace {

constexpr std::string_view kBtree = "USING BTREE";
constexpr std::string_view kModified =
    "`Modified` timestamp NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP,";
// The spaces at the end pad the text to the length of the one it replaces.
constexpr std::string_view kModifiedFixed =
    "`Modified` timestamp NOT NULL DEFAULT '2009-11-29 05:00:00',       ";
static_assert(kModified.size() == kModifiedFixed.size());

// A match that crosses `end` is left alone. Equal lengths keep `end` valid while the text changes.
void ReplaceSameLength(std::string& text, size_t end, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos && at + from.size() <= end;
         at = text.find(from, at + from.size()))
        text.replace(at, from.size(), to);
}

// Whether `statement` is "ALTER TABLE `table` ENABLE KEYS", bare or in the
// dump program's versioned comment.
bool EnablesKeys(std::string_view statement, const std::string& table) {
    std::string s = platform::Trim(statement);
    if (s.compare(0, 3, "/*!") == 0 && s.size() > 5 && s.compare(s.size() - 2, 2, "*/") == 0) {
        size_t at = 3;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        s = platform::Trim(std::string_view(s).substr(at, s.size() - 2 - at));
    }
    return platform::EqualsNoCase(s, "ALTER TABLE `" + table + "` ENABLE KEYS");
}

}  // namespace

void PatchDumpHeader(std::string& region) {
    // Without a zero byte find gives npos, and min falls back to the whole region.
    const size_t end = std::min(region.find('\0'), region.size());
    ReplaceSameLength(region, end, kBtree, std::string(kBtree.size(), ' '));
    ReplaceSameLength(region, end, kModified, kModifiedFixed);
}

PatchedFileSource::PatchedFileSource(std::string_view path, bool patch, uint64_t max_statement)
    : file_(path), max_statement_(max_statement) {
    if (!patch) return;
    head_.resize(kPatchRegion);
    size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until the region is full or the file
    // ends.
    while (got < head_.size()) {
        const size_t n = file_.Read(head_.data() + got, head_.size() - got);
        if (n == 0) break;
        got += n;
    }
    // A file shorter than the region must not gain zero bytes at its end.
    head_.resize(got);
    PatchDumpHeader(head_);
}

size_t PatchedFileSource::Read(char* out, size_t n) {
    // Tested before reading, so the limit can be passed by what one read returned. With a limit of
    // 1000 and the last statement ending at 5000, the first call after read_ exceeds 6000 throws.
    if (max_statement_ && read_ > done_ + max_statement_)
        throw FileIoError("a statement at byte " + std::to_string(done_) +
                          " is longer than the server accepts (max_allowed_packet = " +
                          std::to_string(max_statement_) + " bytes)");
    size_t got;
    // One call never joins the head and the file: it may return less than n at the seam, and the
    // next call goes on from the file.
    if (head_pos_ < head_.size()) {
        got = std::min(n, head_.size() - head_pos_);
        std::copy_n(head_.data() + head_pos_, got, out);
        head_pos_ += got;
    } else {
        got = file_.Read(out, n);
    }
    read_ += got;
    return got;
}

std::string MoreErrorsLine(const ImportTexts& texts, uint64_t more) {
    return texts[ImportText::kMoreErrors] + " " + std::to_string(more);
}

LoadResult LoadScriptFile(catalogue::Connection& db, const std::string& path,
                          const LoadOptions& o) {
    using Kind = run::Outcome::Kind;
    LoadResult r;
    // The first message stays in the result; later ones go only to the callback.
    auto report = [&](const std::string& message) {
        if (r.message.empty()) r.message = message;
        if (o.error) o.error(message);
    };
    // Starts below 0 so that 0 percent counts as a change.
    int last_percent = -1;
    const std::string shown = o.name.empty() ? platform::ExtractFileName(path) : o.name;
    try {
        uint64_t max_packet = 0;
        {
            // The block ends the query before the script uses the same connection. With no row the
            // limit stays 0, meaning none.
            auto q = db.Open("select @@max_allowed_packet as p");
            if (q.Next()) max_packet = static_cast<uint64_t>(q.Int("p"));
        }
        PatchedFileSource src(path, o.patch_header, max_packet);
        catalogue::StatementReader reader(src);
        // Whether a backslash escapes a quote decides where a string, and so a statement, ends;
        // the reader must follow the server's mode.
        reader.SetBackslashEscapes(!db.NoBackslashEscapes());
        std::optional<DumpCheck> check;
        if (!o.dump_table.empty()) {
            check.emplace(o.dump_table);
            reader.SetCommentSink(
                [&check](std::string_view text, uint64_t) { check->Comment(text); });
        }
        bool last_delimited = true;
        while (auto st = reader.Next()) {
            // The token is asked first, so a cancelled load does not enter a gate that may wait.
            if ((o.cancel && o.cancel->Cancelled()) || (o.gate && !o.gate(st->text))) {
                r.kind = Kind::kCancelled;
                r.stopped = true;
                break;
            }
            src.StatementDone(reader.offset());
            if (check) {
                // Checked before execution, so a refused statement never reaches the server; those
                // before it have already run.
                const std::string why = check->Refused(st->text);
                if (!why.empty()) {
                    ++r.failed;
                    r.stopped = true;
                    report(o.texts[ImportText::kRefusedStatement] + " " + shown + ", " +
                           std::to_string(st->line) + ": " + why);
                    break;
                }
                check->StatementSeen();
                last_delimited = st->delimited;
            }
            // A deferred statement has passed the check but is not counted as executed.
            if (o.deferred_keys && check && EnablesKeys(st->text, o.dump_table)) {
                o.deferred_keys->emplace_back(st->text);
                continue;
            }
            if (o.before) o.before(st->number);
            ++r.executed;
            try {
                db.Exec(st->text);
                // The statement just run may have changed the SQL mode, so the reader is told
                // before it splits the next one.
                reader.SetBackslashEscapes(!db.NoBackslashEscapes());
            } catch (const catalogue::DbError& e) {
                ++r.failed;
                // Failures past the limit are still counted: with a limit of 100, 130 failing
                // statements give 100 messages and a closing line for 30.
                if (r.failed <= static_cast<uint64_t>(o.max_reported))
                    report(std::string(e.what()) + " (" + std::to_string(st->number) + ", " +
                           std::to_string(st->line) + ")");
                // A lost connection ends any file, since the remaining statements would fail as
                // well; other errors let the file go on unless stop_on_error is set.
                if (e.ConnectionLost() || o.stop_on_error) {
                    r.stopped = true;
                    break;
                }
            }
            const int percent = reader.Percent();
            if (percent != last_percent && o.progress) o.progress(last_percent = percent);
        }
        if (!r.stopped && reader.fault()) {
            ++r.failed;
            report(reader.fault()->message);
        } else if (!r.stopped && check) {
            // Asked only when the reader came to the end without a fault, so a cancelled or
            // refused file is not also called cut short.
            const std::string why = check->AtEnd(last_delimited);
            if (!why.empty()) {
                ++r.failed;
                report(o.texts[ImportText::kCutShort] + " " + shown + ": " + why);
            }
        }
    } catch (const std::exception& e) {
        // Also catches what the source throws for an oversized statement and what the gate throws.
        ++r.failed;
        r.stopped = true;
        report(e.what());
    }
    if (r.failed > static_cast<uint64_t>(o.max_reported))
        report(MoreErrorsLine(o.texts, r.failed - static_cast<uint64_t>(o.max_reported)));
    if (!r.stopped && o.progress && last_percent != 100) o.progress(100);
    // A cancelled load stays cancelled even if statements failed before it.
    if (r.kind != Kind::kCancelled && (r.failed || r.stopped)) r.kind = Kind::kFailed;
    return r;
}

}  // namespace plug::import
