// Repeated lookups on one large collection, as a session of the host makes
// them: the file index (kept between calls) against the walk of every call.
//
//   bench_locate_repeat [--books N] [--per-folder N] [--lookups N] [--reference-every N]
//                       [--changes N]
//
// The collection (written by standin/sample into a temporary folder, removed
// afterwards) holds single-book files in the naming schemes of the masks (the
// checksum tree, a fixed path that no walk serves, left out) and a few
// multi-book archives. After one warm-up call, the lookups ask for random
// books (one in five not in the collection), single-book and range-archive
// lookups in turn; every 100 lookups a file is added and one removed. Every
// answer of the index is the walk's (checked where the walk runs).
//
// The walk takes a large part of a second per call, so it runs on every
// N-th of the same calls only (--reference-every, default 20): its average is
// the uncached cost per call. Prints the first call's times, the averages,
// the index's memory per file, and last "ratio: X" (the index's average
// repeated lookup over the walk's).
//
// Then (--changes N, default 300) N changes each followed at once by a lookup
// of the book it concerns, in turn: a book file written into a random folder
// (found?), renamed to another book's name (the new one found?), removed (not
// found?). Prints how many the lookups missed, and how many of them listed
// every folder anew (which a removal the index missed costs, since no file
// that is gone is answered; and which the index does now and then to drop the
// dead files that listing a folder again leaves).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "plug/locate/file_index.h"
#include "plug/locate/locate.h"
#include "standin/sample/collection.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace locate = plug::locate;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Answer {
    std::string arc, fbd, book;
    bool operator==(const Answer&) const = default;
};

struct Call {
    bool arc;
    std::string id, md5, file_name, ext;
};

Answer Ask(const Call& c, const std::string& ini) {
    Answer a;
    if (c.arc)
        locate::FindFromArc(c.id, c.file_name, c.ext, ini, a.arc, a.fbd, a.book);
    else
        locate::FindFromLocalFile(c.id, c.md5, c.file_name, ini, a.arc, a.fbd, a.book);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t books = 297000;
    int per_folder = 100;
    int lookups = 1000, reference_every = 20, change_rounds = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const long v = std::stol(argv[i + 1]);
        if (a == "--books") books = v;
        if (a == "--per-folder") per_folder = static_cast<int>(v);
        if (a == "--lookups") lookups = static_cast<int>(v);
        if (a == "--reference-every") reference_every = static_cast<int>(v);
        if (a == "--changes") change_rounds = static_cast<int>(v);
    }
    const auto root =
        std::filesystem::temp_directory_path() /
        ("bench-locate-repeat-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(root);
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    } cleanup{root};
    const std::string coll = root.string() + "/collection/";
    const std::string ini = root.string() + "/library.ini";
    {
        FILE* f = std::fopen(ini.c_str(), "wb");
        std::fprintf(f, "[BookLocation]\r\n1=%s\r\n", coll.c_str());
        std::fclose(f);
    }
    const auto t0 = Clock::now();
    const auto all = sample::MakeCollection({.root = coll,
                                             .single_books = books,
                                             .files_per_folder = per_folder,
                                             .tree_books = false,
                                             .archives = 20,
                                             .per_archive = 100});
    // A user's collection is older than the moment it was written: wait until
    // the folders' stamps are old enough to vouch for them on their own.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    size_t files = 0, folders = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(coll))
        (e.is_directory() ? folders : files)++;
    std::printf("collection: %zu files in %zu folders (written in %.1f s)\n", files, folders,
                Ms(Clock::now() - t0) / 1000);

    std::mt19937 rng(42);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<Call> calls;
    for (int i = 0; i < lookups; ++i) {
        const sample::Book& b = all[pick(all.size())];
        Call c{b.scheme == sample::Scheme::kRange, std::to_string(b.id), b.md5, b.file_name, b.ext};
        if (pick(5) == 0) {  // not in the collection
            c.id = std::to_string(900000000 + i);
            c.md5 = "ffffffffffffffffffffffffffff" + std::to_string(1000 + i);
            c.file_name = "Нет такой книги " + std::to_string(i);
        }
        calls.push_back(c);
    }

    // The first call: the index's walk against the plain walk.
    locate::SetFileIndexEnabled(false);
    auto t = Clock::now();
    const Answer first_ref = Ask(calls[0], ini);
    const double first_walk = Ms(Clock::now() - t);
    locate::SetFileIndexEnabled(true);
    t = Clock::now();
    const Answer first = Ask(calls[0], ini);
    const double first_index = Ms(Clock::now() - t);
    if (!(first == first_ref)) {
        std::fprintf(stderr, "the first answers differ\n");
        return 1;
    }
    std::printf("first call: index %.1f ms, walk %.1f ms\n", first_index, first_walk);

    double index_ms = 0, walk_ms = 0;
    int walks = 0, found = 0, changes = 0;
    std::vector<std::string> added;
    for (int i = 0; i < lookups; ++i) {
        if (i > 0 && i % 100 == 0) {
            // A file added and one removed.
            const std::string extra = coll + "added-" + std::to_string(i) + ".fb2";
            FILE* f = std::fopen(extra.c_str(), "wb");
            std::fputs("book", f);
            std::fclose(f);
            const sample::Book& gone = all[pick(all.size())];
            if (gone.entry.empty()) std::filesystem::remove(gone.path);
            changes += 2;
        }
        t = Clock::now();
        const Answer a = Ask(calls[static_cast<size_t>(i)], ini);
        index_ms += Ms(Clock::now() - t);
        if (!a.book.empty() || !a.arc.empty()) ++found;
        if (i % reference_every == 0) {
            locate::SetFileIndexEnabled(false);
            t = Clock::now();
            const Answer r = Ask(calls[static_cast<size_t>(i)], ini);
            walk_ms += Ms(Clock::now() - t);
            locate::SetFileIndexEnabled(true);
            ++walks;
            if (!(a == r)) {
                std::fprintf(stderr, "call %d: the index answered %s, the walk %s\n", i,
                             a.book.c_str(), r.book.c_str());
                return 1;
            }
        }
    }
    const auto size = locate::MeasureFileIndex();
    const double index_avg = index_ms / lookups, walk_avg = walk_ms / walks;
    std::printf("%d lookups (%d found), %d changes of the collection between them\n", lookups,
                found, changes);
    std::printf("index: %zu files in %zu folders, %.1f bytes per file beyond %.1f bytes of names\n",
                size.files, size.folders,
                static_cast<double>(size.other_bytes) / static_cast<double>(size.files),
                static_cast<double>(size.path_bytes) / static_cast<double>(size.files));
    std::printf(
        "average repeated lookup: index %.3f ms, walk of every call %.1f ms (%d of the same "
        "calls)\n",
        index_avg, walk_avg, walks);

    // Changes each seen (or not) by the lookup right after them.
    std::set<std::string> folder_set;
    for (const auto& b : all)
        if (b.entry.empty()) folder_set.insert(b.path.substr(0, b.path.find_last_of("/\\") + 1));
    const std::vector<std::string> book_folders(folder_set.begin(), folder_set.end());
    auto ask_id = [&](int64_t id) {
        return Ask(Call{false, std::to_string(id), "", "Нет такой книги", "fb2"}, ini).book;
    };
    int missed_added = 0, missed_renamed = 0, missed_removed = 0;
    // Lookups that took more than half the walk (the index listed every
    // folder anew: after a missed removal, or to drop the dead files that
    // each listing of a folder again leaves), after each kind of change.
    int slow[3] = {0, 0, 0};
    auto timed = [&](int kind, int64_t id) {
        const auto start = Clock::now();
        const bool answered = !ask_id(id).empty();
        if (Ms(Clock::now() - start) > walk_avg / 2) ++slow[kind];
        return answered;
    };
    for (int i = 0; i < change_rounds; ++i) {
        const std::string folder = book_folders[pick(book_folders.size())];
        const int64_t id = 800000000 + 2 * i, renamed = id + 1;
        const std::string path = folder + std::to_string(id) + ".fb2";
        const std::string renamed_path = folder + std::to_string(renamed) + ".fb2";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("book", f);
        std::fclose(f);
        if (!timed(0, id)) ++missed_added;
        std::filesystem::rename(path, renamed_path);
        if (!timed(1, renamed)) ++missed_renamed;
        std::filesystem::remove(renamed_path);
        if (timed(2, renamed)) ++missed_removed;
    }
    if (change_rounds > 0)
        std::printf(
            "changes seen by the next lookup: %d files written, %d missed; %d renamed, %d "
            "missed; %d removed, %d answered (lookups that listed every folder anew: %d, %d, "
            "%d)\n",
            change_rounds, missed_added, change_rounds, missed_renamed, change_rounds,
            missed_removed, slow[0], slow[1], slow[2]);
    std::printf("ratio: %.4f\n", index_avg / walk_avg);
    return missed_added + missed_renamed + missed_removed == 0 ? 0 : 1;
}
