// The set-based scan against the book-by-book reference on randomised
// catalogues and collections: colliding and empty file names, digests shared or
// missing, names with LIKE wildcards, marks without a date or without a book,
// every naming scheme, multi-book archives, three folders and random formats.
#include <random>

#include "platform/fs.h"
#include "platform/text.h"
#include "standin/sample/collection.h"
#include "tests/actual/fixture.h"
#include "tests/actual/reference.h"

namespace actual_test {
namespace {

// Fills a library with random settings, books, marks and files, then checks that the set-based
// scan and the reference scan agree on it. Build draws the books first and gives each one an
// independent chance of a mark and of a file, so marked books without files and unmarked books
// with files both arise. All draws come from one generator seeded per world, so adding, removing
// or reordering a draw changes everything generated after it.
class World {
  public:
    explicit World(unsigned seed) : rng_(seed) {}

    void Build(Library& lib) {
        const std::string coll2 = lib.dir.str() + "more" + platform::kPathDelim;
        const std::string dl = lib.dir.str() + "dl" + platform::kPathDelim;
        // The order matters: Put picks among all three folders, the archives in Files only among
        // the first two.
        folders_ = {lib.coll, coll2, dl};
        for (const auto& f : folders_) platform::ForceDirectories(f);
        std::string formats;
        for (int i = 0; i < 9; ++i) formats += Chance(0.7) ? '1' : '0';
        if (Chance(0.2)) formats = "111111111";
        // Comes last and so wins over the all-on string when both chances hit.
        if (Chance(0.1)) formats = "000000010";
        // The extra folders are passed to the settings only some of the time, while files still
        // land in all three.
        lib.WriteSettings(formats, Chance(0.7) ? dl : "",
                          Chance(0.6) ? std::vector{coll2} : std::vector<std::string>{});
        std::vector<int64_t> ids;
        for (int64_t id = 1; id <= 400; ++id)
            if (Chance(0.4)) ids.push_back(id);
        for (int64_t id : ids) {
            Book b{id,
                   FileName(),
                   Md5(),
                   Pick({"fb2", "fb2", "pdf", "FB2"}),
                   "T" + std::to_string(id),
                   Chance(0.8) ? "Author " + std::to_string(id % 17) : ""};
            lib.AddBook(b);
            if (Chance(0.2))  // a second author, sometimes without a name
                lib.Exec("INSERT IGNORE INTO " + lib.T("svauthor") + " VALUES (" +
                         std::to_string(id) + "," + std::to_string(Int(1, 1000050)) + ")");
            if (Chance(0.5))
                lib.Mark(id, Chance(0.2) ? std::nullopt
                                         : std::optional<std::string>("2024-05-06 07:08:09"));
            if (Chance(0.6)) Files(lib, b);
        }
        // Ids 500 to 504 lie above the highest book id, 400, so these marks can't match a book.
        for (int i = 0; i < 5; ++i) lib.Mark(500 + i);  // marks of books not in the catalogue
        // The whole list is built before Pick chooses, so each round uses up the draws of the
        // unchosen names too.
        for (int i = 0; i < 20; ++i)
            Put(Pick({"noise" + std::to_string(i) + ".txt", std::to_string(Int(401, 900)) + ".fb2",
                      "f.fb2.000001-000100.zip", "usr100-200.zip",
                      "Name" + std::to_string(Int(0, 40)) + ".fb2"}),
                "x");
    }

  private:
    bool Chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng_) < p; }
    // Both ends are included.
    int64_t Int(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
    }
    // The list must not be empty. A repeated entry weighs more: "fb2" listed twice among four
    // comes up half the time.
    std::string Pick(std::vector<std::string> v) {
        return v[size_t(Int(0, int64_t(v.size()) - 1))];
    }
    // Eight stems with 41 numbers make repeats likely among the books, and Name7, name7 and NAME7
    // differ only in case.
    std::string FileName() {
        if (Chance(0.05)) return "";
        std::string n =
            Pick({"Name", "name", "NAME", "Big.Book", "per%cent", "under_score", "it's", "Тест"}) +
            std::to_string(Int(0, 40));
        if (Chance(0.2)) n += ".fb2";
        return n;
    }
    std::string Md5() {
        if (Chance(0.05)) return "";
        static const char* hex = "0123456789abcdef";
        std::string m;
        // A small alphabet for the first digits: some digests share their tails or trees.
        for (int i = 0; i < 32; ++i) m += hex[Int(0, i < 6 ? 3 : 15)];
        if (Chance(0.1)) m = platform::AsciiLower(m).substr(0, 6) + m.substr(6);
        // Capitals make this digest differ from its lowercase form, which Files also uses for
        // names.
        if (Chance(0.1)) m = std::string(6, 'A') + m.substr(6);
        return m;
    }
    void Put(const std::string& rel, const std::string& data) {
        const std::string folder = folders_[size_t(Int(0, 2))];
        const std::string path = folder + rel;
        // rel may itself hold folders, as the digest tree in Files does, so the parent is made
        // first.
        platform::ForceDirectories(platform::ExtractFilePath(path));
        // Half of the .zip names become real archives with one entry; the rest fall through to a
        // plain file that is no archive.
        if (platform::ExtractFileExt(rel) == ".zip" && Chance(0.5)) {
            sample::WriteZip(path, {{.name = data.empty() ? "x" : data, .data = "x"}});
            return;
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fputs(data.c_str(), f);
            std::fclose(f);
        }
    }
    void Files(Library& lib, const Book& b) {
        (void)lib;
        const std::string id = std::to_string(b.id), lower_md5 = platform::AsciiLower(b.md5);
        const std::string d(1, platform::kPathDelim);
        // Each call tries one naming scheme; a scheme that needs a file name or digest the book
        // lacks writes nothing.
        switch (Int(1, 9)) {
            case 1:
                Put(id + Pick({".fb2", ".zip", ".fbd", "x.fb2"}), "");
                break;
            case 2:
                Put(id + Pick({" A - T.fb2", "A.fb2"}), "");
                break;
            case 3:
                Put(Pick({"T.", "A.T."}) + id + Pick({".fb2", ".fb2.zip", ""}), "");
                break;
            case 4:
                if (!b.file_name.empty())
                    Put(Pick({"", "x "}) + b.file_name + Pick({".fb2", ".fb2.zip", ""}), "");
                break;
            case 5:
                if (!b.file_name.empty()) Put(b.file_name, "");
                break;
            case 6:
                if (!b.md5.empty())
                    Put(Pick({b.md5, lower_md5}) + Pick({".fb2", ".fb2.zip", ".zip", "x"}), "");
                break;
            case 7:
                // The length check also keeps substr(6) from throwing on an empty digest. The name
                // keeps the last 26 digits.
                if (b.md5.size() == 32)
                    Put(Pick({"book_", ""}) + lower_md5.substr(6) + Pick({".fb2", ""}), "");
                break;
            case 8:
                // A digest starting with 0123 goes to folder 01, subfolder 23, under its full
                // name.
                if (b.md5.size() == 32)
                    Put(b.md5.substr(0, 2) + d + b.md5.substr(2, 2) + d + b.md5 + ".zip", "");
                break;
            case 9: {
                // Rounds down to the hundred: id 237 gives 200 and 299, so the range reads
                // 000200-000299.
                const int64_t lo = b.id / 100 * 100, hi = lo + 99;
                char range[48];
                std::snprintf(range, sizeof range, "%06lld-%06lld", static_cast<long long>(lo),
                              static_cast<long long>(hi));
                const std::string entry =
                    Pick({id + ".fb2", b.file_name + ".fb2", "_" + b.file_name, id});
                // The id in the folder name keeps archives of books from the same hundred apart.
                // This bypasses Put because the entry name matters here and the download folder is
                // left out.
                const std::string path = folders_[size_t(Int(0, 1))] + "arc" + id + d +
                                         Pick({"fb2-", "f.fb2."}) + range + ".zip";
                platform::ForceDirectories(platform::ExtractFilePath(path));
                sample::WriteZip(path, {{.name = entry.empty() ? "e" : entry, .data = "x"}});
                break;
            }
        }
    }

    std::mt19937 rng_;
    std::vector<std::string> folders_;
};

TEST(Differential, SetBasedScanMatchesTheReference) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        // Names the seed in a failure, so that world can be built again alone.
        SCOPED_TRACE("seed " + std::to_string(seed));
        Library lib;
        World(seed).Build(lib);
        const auto o = lib.Options();
        const ReferenceResult ref = ReferenceScan(lib.conn(), o, lib.ini);
        ScanLog log;
        auto r = lib.Scan(true, true, &log);
        // An unfinished scan ends the whole test, later seeds included; the mismatches below are
        // reported and the loop goes on.
        ASSERT_EQ(r.outcome.kind, plug::run::Outcome::Kind::kDone) << log.All();
        EXPECT_EQ(lib.ActualRows(), ref.rows);
        EXPECT_EQ(r.identified, ref.identified);
        // Vector equality depends on order, so the scan's list is sorted before it is compared
        // with the reference.
        auto unidentified = r.unidentified;
        std::sort(unidentified.begin(), unidentified.end());
        EXPECT_EQ(unidentified, ref.unidentified);
        // Every kind of row turns up in some seed.
        EXPECT_FALSE(ref.rows.empty());
    }
}

}  // namespace
}  // namespace actual_test
