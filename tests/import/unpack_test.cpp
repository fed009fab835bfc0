// Unpacking gzip files: good, multi-member and empty-content files unpack
// whole; empty, truncated, corrupt and otherwise bad ones end in an error
// naming the file, with the previous target left as it was and nothing beside
// it; the same when the first half comes in pieces (as a download hands it over).
#include "plug/import/unpack.h"

#include <gtest/gtest.h>

#include "tests/import/gzip_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using import_test::Gzip;
using testing_support::ReadAll;
using testing_support::TempDir;

// The decoder handed the first half of `src` in pieces of 1000 bytes, as a
// download hands it over, and left to read the rest from the file.
plug::run::Outcome InPieces(const std::string& src, const std::string& dst) {
    const std::string gz = ReadAll(src);
    // The size passed is that of the whole packed file, not of the half fed below.
    plug::import::Gunzipper g(src, dst, static_cast<int64_t>(gz.size()));
    // For 5000 packed bytes the half is 2500, fed as 1000, 1000 and 500. A file of 0 or 1 byte
    // feeds nothing and is left to GunzipRest entirely. A refused piece only ends the feeding: the
    // error comes out of GunzipRest.
    for (size_t at = 0; at < gz.size() / 2; at += 1000)
        if (!g.Feed(gz.data() + at, std::min<size_t>(1000, gz.size() / 2 - at))) break;
    return plug::import::GunzipRest(g, src);
}

size_t FilesIn(const TempDir& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file();
    return n;
}

TEST(Unpack, GoodFilesUnpackWhole) {
    const std::string text = "INSERT INTO t VALUES (1,'Мастер и Маргарита');\n";
    // The odd 17 bytes keep the length from being a multiple of a round buffer size, so the last
    // block is a partial one.
    const std::string big = import_test::NoiseBytes(3 * 1024 * 1024 + 17, 7);
    struct Case {
        const char* what;
        std::string gz, expect;
    } cases[] = {
        {"one member", Gzip(text), text},
        {"three members", Gzip(text) + Gzip("second\n") + Gzip(big), text + "second\n" + big},
        {"empty content", Gzip(""), ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string src = dir.Write("t.sql.gz", c.gz);
        const std::string dst = dir.Write("t.sql", "old dump");
        // -1 tells a callback that was never called from one that reported 0.
        int64_t last_done = -1, last_total = -1;
        auto r = plug::import::GunzipFile(src, dst, [&](int64_t d, int64_t t) {
            last_done = d;
            last_total = t;
        });
        ASSERT_TRUE(r.done()) << c.what << ": " << r.message;
        EXPECT_EQ(ReadAll(dst), c.expect) << c.what;
        // Progress counts packed bytes, and its last call must reach the total, however many
        // members the file has.
        EXPECT_EQ(last_done, static_cast<int64_t>(c.gz.size())) << c.what;
        EXPECT_EQ(last_total, static_cast<int64_t>(c.gz.size())) << c.what;
        // The two are the packed source, which GunzipFile leaves in place, and the target; a
        // temporary file left beside them would make three.
        EXPECT_EQ(FilesIn(dir), 2u) << c.what;

        // The old text is put back, or the second way could pass on what the first one wrote.
        dir.Write("t.sql", "old dump");
        r = InPieces(src, dst);
        ASSERT_TRUE(r.done()) << c.what << " in pieces: " << r.message;
        EXPECT_EQ(ReadAll(dst), c.expect) << c.what << " in pieces";
        EXPECT_EQ(FilesIn(dir), 2u) << c.what << " in pieces";
    }
}

TEST(Unpack, BadFilesKeepTheOldTarget) {
    const std::string good = Gzip(import_test::NoiseBytes(200000, 3));
    // Copies the good file and changes one byte. Gzip ends with a 4-byte CRC and a 4-byte length,
    // so size - 8 hits the CRC and size - 4 the length; XOR with a nonzero value makes sure that
    // the byte really differs.
    auto with = [&](size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    struct Case {
        const char* what;
        std::string gz;
        const char* reason;
    } cases[] = {
        {"empty file", "", "empty"},
        {"not gzip", "-- plain SQL\n", "corrupt"},
        {"truncated", good.substr(0, good.size() / 2), "truncated"},
        {"trailer cut", good.substr(0, good.size() - 3), "truncated"},
        {"bad CRC", with(good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)), "corrupt"},
        {"bad length", with(good.size() - 4, static_cast<char>(good[good.size() - 4] ^ 1)),
         "corrupt"},
        {"corrupt body", with(good.size() / 2, static_cast<char>(good[good.size() / 2] ^ 0x55)),
         "corrupt"},
        {"garbage after the member", good + "<html>", "corrupt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string src = dir.Write("t.sql.gz", c.gz);
        const std::string dst = dir.Write("t.sql", "old dump");
        auto r = plug::import::GunzipFile(src, dst);
        EXPECT_FALSE(r.done()) << c.what;
        EXPECT_NE(r.message.find(src), std::string::npos) << c.what << ": " << r.message;
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.what << ": " << r.message;
        EXPECT_EQ(ReadAll(dst), "old dump") << c.what;
        EXPECT_EQ(FilesIn(dir), 2u) << c.what;

        const auto pieces = InPieces(src, dst);
        EXPECT_TRUE(pieces.failed()) << c.what << " in pieces";
        // Both ways must give the very same message, so a dump that fails while arriving reads no
        // differently from one unpacked from the file.
        EXPECT_EQ(pieces.message, r.message) << c.what << " in pieces";
        EXPECT_EQ(ReadAll(dst), "old dump") << c.what << " in pieces";
        EXPECT_EQ(FilesIn(dir), 2u) << c.what << " in pieces";
    }
}

TEST(Unpack, RefusesToUnpackAFileOverItselfAndStopsOnCancel) {
    TempDir dir;
    const std::string gz = Gzip("data");
    const std::string src = dir.Write("t.sql.gz", gz);
    // The names differ only in letter case and still count as one file, even where the file system
    // would keep them apart.
    auto same = plug::import::GunzipFile(src, dir.str() + "T.SQL.GZ");
    EXPECT_FALSE(same.done());
    EXPECT_EQ(ReadAll(src), gz);

    plug::run::CancelToken cancel;
    cancel.Cancel();
    const std::string dst = dir.Write("t.sql", "old dump");
    // The token is cancelled before the call, so the old target must survive and the outcome must
    // say cancelled.
    auto r = plug::import::GunzipFile(src, dst, {}, &cancel);
    EXPECT_FALSE(r.done());
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(ReadAll(dst), "old dump");
}

}  // namespace
