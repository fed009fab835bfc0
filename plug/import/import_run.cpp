#include "plug/import/import_run.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"
#include "plug/config/settings.h"
#include "plug/import/catalogue_facts.h"
#include "plug/import/conversion.h"
#include "plug/import/dump_check.h"
#include "plug/import/load_plan.h"
#include "plug/import/loader.h"
#include "plug/import/new_books.h"
#include "plug/misc/errors.h"

namespace plug::import {

namespace {

using Text = ImportText;

// Work a worker thread hands to the calling thread, run there in order.
class Mailbox {
  public:
    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
        cv_.notify_one();
    }
    // Runs what has arrived; waits up to `ms` when nothing has.
    void RunArrived(int ms) {
        std::deque<std::function<void()>> arrived;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty() && ms > 0)
                cv_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return !queue_.empty(); });
            arrived.swap(queue_);
        }
        for (auto& work : arrived) work();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

std::string ShowServerDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
    std::string out = buf;
    if (h || mi || s) {
        std::snprintf(buf, sizeof buf, " %d:%02d:%02d", h, mi, s);
        out += buf;
    }
    return out;
}

ImportRun::ImportRun(catalogue::Connection& db, std::string library, std::string ini_name,
                     ImportTexts texts, ImportReport& report, const run::CancelToken& cancel)
    : db_(db),
      library_(std::move(library)),
      ini_name_(std::move(ini_name)),
      texts_(std::move(texts)),
      report_(report),
      cancel_(cancel),
      stage_(report, cancel, texts_) {}

void ImportRun::ReadSettings() {
    try {
        stage_.ReadSettings(platform::IniFile(ini_name_));
    } catch (const std::exception& e) {
        report_.Line(e.what(), true);
    }
}

void ImportRun::ReadCatalogueFacts() {
    report_.CatalogueDate(texts_[Text::kAskingLastArrival]);
    report_.Cancelled();
    const CatalogueFacts facts = import::ReadCatalogueFacts(db_, library_, ini_name_);
    if (!facts.newest_date.empty()) {
        summary_.previous_date = ShowServerDate(facts.newest_date);
        report_.CatalogueDate(texts_[Text::kLastArrival] + ": " + summary_.previous_date);
    } else {
        report_.CatalogueDate(texts_[Text::kNoLastArrival]);
        summary_.previous_date = texts_[Text::kDateUnknown];
    }
    summary_.previous_last_id = facts.previous_last_id;
}

run::Outcome ImportRun::Run(bool download) {
    run::Outcome o;
    bool loaded = false;  // the loading stage ran
    loading_started_ = false;
    try {
        if (download) {
            o = stage_.DownloadDumps();
            if (o.done()) report_.Status("", ImportReport::Tone::kPlain);
        } else {
            stage_.StartLoadOnly();
        }
        if (o.done()) {
            loaded = true;
            o = LoadCatalogue();
        }
        report_.Status("", ImportReport::Tone::kPlain);
        if (o.done()) {
            const auto last = platform::ParseInteger(summary_.previous_last_id);
            if (!last) throw std::runtime_error("PrevBookId: " + summary_.previous_last_id);
            SelectNewBooks(*last);
            // The whole new catalogue, the new-book list included, replaces the old one at once.
            SwapInNewCatalogue(db_, library_, hooks.before);
            FinishAfterSwap();
            ReportSummary();
            return run::Outcome::Done();
        }
        if (o.failed() && loaded) report_.Line(texts_[Text::kImportFailed], true);
    } catch (const std::exception& e) {
        report_.Line(texts_[Text::kUpdateFailed] + " " + e.what(), true);
        o = run::Outcome::Failed(e.what());
    }
    // Nothing of a run that did not succeed replaces the catalogue in place.
    if (loading_started_) DropNewCatalogue();
    return o;
}

void ImportRun::FinishAfterSwap() {
    // The new catalogue is in place: what is left to do cannot undo that, and
    // what it leaves undone (old tables, the news ids) the next run makes good.
    try {
        if (summary_.last_id != summary_.previous_last_id && !summary_.last_id.empty()) {
            platform::IniFile ini(ini_name_);
            settings::WriteNewsBookIds(ini, summary_.last_id, summary_.previous_last_id);
        }
        DropOldCatalogue(db_, library_, hooks.before);
        summary_.books_after = CountBooks(db_, library_);
    } catch (const std::exception& e) {
        report_.Line(texts_[Text::kAfterSwapFailed] + " " + e.what(), true);
    }
}

void ImportRun::DropNewCatalogue() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt > 0 || !db_.IsOpen()) db_.Reopen();  // a lost link is made anew once
            DropLeftovers(db_, library_);
            break;
        } catch (const std::exception&) {
            // The server is gone: the next run drops them first.
        }
    }
    report_.Line(texts_[Text::kCatalogueKept], true);
}

run::Outcome ImportRun::LoadFile(const std::string& path, bool patch, const std::string& dump_table,
                                 bool conversion) {
    Mailbox mail;
    LoadOptions o;
    o.patch_header = patch;
    o.dump_table = dump_table;
    o.stop_on_error = conversion;
    if (conversion && hooks.before) {
        // Called on the worker: the hook only reaches the server.
        o.before = [this](uint64_t) { hooks.before("convert"); };
    }
    o.texts = texts_;
    o.error = [this, &mail](const std::string& m) {
        mail.Post([this, m] { report_.Line(m, true); });
    };
    o.progress = [this, &mail](int p) { mail.Post([this, p] { report_.FileProgress(p); }); };
    LoadResult result;
    bool finished = false;  // set by the worker's last post
    std::thread worker([&] {
        result = LoadScriptFile(db_, path, o);
        mail.Post([&finished] { finished = true; });
    });
    while (!finished) {
        report_.Cancelled();
        mail.RunArrived(10);
    }
    worker.join();
    return result;
}

run::Outcome ImportRun::LoadAliases(const std::string& path) {
    const std::string& sql_folder = stage_.settings().sql_folder;
    const std::string dump = sql_folder + std::string(alias::kAliasDumpName);
    const std::string old = sql_folder + std::string(alias::kAliasDumpOldName);
    // A ".old" left by a run that ended before its put-back is older than the
    // dump just downloaded, which must not be lost under it.
    if (platform::FileExists(dump) && platform::FileExists(old)) platform::DeleteFileAt(old);
    struct PutBack {
        const std::string& sql_folder;
        ~PutBack() { alias::PutBackAliasDump(sql_folder); }
    } put_back{sql_folder};
    report_.Line(alias::PrepareAliasDump(db_, library_, sql_folder, texts_[Text::kPasses],
                                         texts_[Text::kReplacements], kNewAliasTable),
                 false);
    report_.Line(texts_[Text::kImporting] + " " + platform::ExtractFileName(path) + " ...", true);
    return LoadFile(dump, false, {}, false);
}

void ImportRun::PrepareConversion() {
    CheckDumpColumns(db_, library_, texts_);
    CheckBookCount(db_, library_, texts_);
    PrepareNewCatalogue(db_, library_, hooks.before);
}

run::Outcome ImportRun::LoadCatalogue() {
    report_.Cancellable(false);
    summary_.books_before = CountBooksOrZero(db_, library_);
    report_.ShowFileBar(true);
    try {
        const ImportSettings& s = stage_.settings();
        const std::vector<std::string> list =
            LoadList({s.sql_folder, PluginFolder(platform::IniFile(ini_name_)), s.table_files,
                      s.packed_files},
                     texts_);
        for (const auto& f : list) {
            if (!platform::FileExists(f)) throw FileIoError(texts_[Text::kMissingFile] + " " + f);
            if (std::filesystem::file_size(platform::ToPath(f)) == 0) {
                report_.Line(texts_[Text::kEmptyDump], true);
                return run::Outcome::Failed(texts_[Text::kEmptyDump]);
            }
        }
        loading_started_ = true;
        DropLeftovers(db_, library_, hooks.before);
        bool prepared = false;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string& f = list[i];
            // Our scripts convert the loaded dumps into the new catalogue.
            const bool script = s.packed_files[i].empty();
            if (script && !prepared) {
                PrepareConversion();
                prepared = true;
            }
            report_.Line(texts_[Text::kImporting] + " " + platform::ExtractFileName(f) + " ...",
                         true);
            run::Outcome o =
                LoadFile(f, true, script ? std::string() : DumpTableName(s.table_files[i]), script);
            if (!o.done()) return o;
            if (platform::ExtractFileName(f).find("libavtoraliase") != std::string::npos) {
                o = LoadAliases(f);
                if (!o.done()) return o;
            }
            stage_.Step();
            report_.Cancelled();
            report_.Append(texts_[Text::kOk]);
            report_.Cancelled();
        }
        if (!prepared) PrepareConversion();
        report_.Progress(100);
        report_.FileProgress(100);
        report_.Line(texts_[Text::kLoadDone], true);
        const std::string book_table = "svbook" + std::string(kNewSuffix);
        summary_.last_id = LastBookId(db_, library_, book_table);
    } catch (const std::exception& e) {
        // Whatever stops the stage is told and fails it: a half-loaded
        // catalogue is never reported as updated.
        report_.Line(e.what(), true);
        return run::Outcome::Failed(e.what());
    }
    return run::Outcome::Done();
}

void ImportRun::SelectNewBooks(int64_t last_id) {
    summary_.new_books = 0;
    summary_.new_books =
        import::SelectNewBooks(db_, library_, last_id, texts_, report_, kNewSuffix).new_books;
}

void ImportRun::ReportSummary() {
    const ImportSummary& s = summary_;
    auto line = [this](const std::string& text) { report_.Line(text, false); };
    line("");
    line(texts_[Text::kPreviousUpdate] + ": " + s.previous_date);
    line(texts_[Text::kLastUpdate] + ": " + stage_.server_date());
    line("");
    line(texts_[Text::kBooksInLibrary] + ": " + std::to_string(s.books_before));
    line(texts_[Text::kNewBooksAdded] + ": " + std::to_string(s.books_after - s.books_before));
    line(texts_[Text::kAddedToNew] + ": " + std::to_string(s.new_books));
    if (!s.previous_last_id.empty() && s.previous_last_id != s.last_id) {
        const auto prev = platform::ParseInteger(s.previous_last_id);
        line(texts_[Text::kNewIdRange] + ": " +
             (prev ? std::to_string(*prev + 1) : s.previous_last_id + "+1") + "-" + s.last_id);
    }
}

}  // namespace plug::import
