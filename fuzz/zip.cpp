// The zip reading of the book lookups on any archive bytes: open, list, match
// and extract, directly and through the four lookups over a collection that
// holds the archive as a single-book archive and as a multi-book one. Names
// read as well-formed text, and nothing is written, changed or removed outside
// the extraction folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "platform/fs.h"
#include "plug/locate/archive.h"
#include "plug/locate/locate.h"

namespace {

namespace lc = plug::locate;

constexpr std::string_view kOut = "deep/a/b/out/";
constexpr size_t kMaxEntries = 32;

// A relative path that stays inside the folder it is appended to.
bool StaysInside(const std::string& rel) {
    if (rel.empty() || rel[0] == '/' || rel.find(':') != std::string::npos) return false;
    size_t from = 0;
    for (;;) {
        size_t slash = rel.find('/', from);
        std::string_view part = std::string_view(rel).substr(from, slash - from);
        if (part == ".." || part == "." || part.empty()) return false;
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

// Opens, lists and extracts each entry as the lookups do; returns the stem of
// the first name (the catalogue's file name of the book it may hold).
std::string ReadArchive(const std::string& path, const std::string& out) {
    std::string stem;
    try {
        lc::ZipReader zip(path);
        const lc::Listing listing = lc::ListNames(zip);
        for (const auto& n : listing.names) FUZZ_CHECK(fuzz::IsUtf8(n), "entry name is no UTF-8");
        const uint64_t n = std::min<uint64_t>(zip.Count(), kMaxEntries);
        for (uint64_t i = 0; i < n; ++i) {
            std::string name = zip.Name(i);
            zip.IsFolderEntry(i);
            if (stem.empty()) stem = name.substr(0, name.rfind('.'));
            const std::string rel = lc::SafeEntryPath(name);
            FUZZ_CHECK(rel.empty() || StaysInside(rel), "an entry path leads out of the folder");
            if (zip.Extract(i, out + "entry")) platform::DeleteFileAt(out + "entry");
        }
    } catch (const lc::ArchiveError&) {
    }
    return stem;
}

// Runs a lookup as the export shims do: an error ends it quietly.
template <typename F>
void Quietly(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Sandbox& box = fuzz::Sandbox::Get();
    box.Clear();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string single = box.Write("lib/123.zip", bytes);
    box.Write("lib/fb2-000100-000200.zip", bytes);
    const std::string ini =
        box.Write("library.ini", "[BookLocation]\r\n1=" + box.Path("lib/") + "\r\n");
    const std::string out = box.Folder(kOut);
    const std::vector<std::string> before = box.Tree();

    const std::string stem = ReadArchive(single, out);
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    std::string arc, fbd, book, got;
    Quietly([&] { lc::FindFromLocalFile("123", md5, stem, ini, arc, fbd, book); });
    FUZZ_CHECK(fuzz::IsUtf8(arc + fbd + book), "a found name is no UTF-8");
    Quietly([&] { lc::FindAndExtractFromLocalFile("123", md5, stem, ini, out, got); });
    FUZZ_CHECK(fuzz::IsUtf8(got), "an extracted name is no UTF-8");
    Quietly([&] { lc::FindFromArc("123", stem, "fb2", ini, arc, fbd, book); });
    Quietly([&] { lc::FindAndExtractFromArc("123", out, stem, "fb2", ini, got); });
    Quietly([&] { lc::FindAndExtractFromArc("123", out, stem, "txt", ini, got); });

    const std::vector<std::string> after = box.Tree();
    for (const auto& p : before)
        FUZZ_CHECK(std::binary_search(after.begin(), after.end(), p), "a file went missing");
    for (const auto& p : after)
        FUZZ_CHECK(std::binary_search(before.begin(), before.end(), p) || p.rfind(kOut, 0) == 0,
                   "a file was written outside the extraction folder");
    FUZZ_CHECK(platform::ReadWholeFile(single) == std::string(bytes), "the archive was changed");
    return 0;
}
